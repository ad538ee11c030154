#include "console/Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

void QtPrompts::MessageBox(const QString& text, const QString& caption, MessageIcon icon, const QString& detail) {
    QMessageBox box(icon == MessageIcon::Error     ? QMessageBox::Critical
                    : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                   : QMessageBox::NoIcon,
                    caption, text, QMessageBox::Ok);
    if (!detail.isEmpty()) {
        box.setInformativeText(detail);
    }
    box.exec();
}

void QtPrompts::MessageBeep(Beep kind) {
    if (kind != Beep::None) {
        QApplication::beep();
    }
}

std::optional<QString> QtPrompts::ChooseFile(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A name that does not exist yet is accepted; whoever reads the file reports a missing one.
    dialog.setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    // Qt reads a filter's files from the parentheses at the end of its text, where "*.*" would list only
    // names with a dot: the pattern goes there, and the dialog shows the text before it.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList nameFilters;
    for (const FileFilter& filter : request.filters) {
        nameFilters << QString("%1 (%2)").arg(filter.text, filter.pattern);
    }
    dialog.setNameFilters(nameFilters);
    if (!request.startFolder.isEmpty()) {
        dialog.setDirectory(request.startFolder);
    }
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    // Several files are reported by their folder.
    return chosen.size() == 1 ? chosen.front() : QFileInfo(chosen.front()).absolutePath();
}
