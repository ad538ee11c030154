#include "console/Prompts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

#include "console/PromptBox.h"

namespace {

// Icons and types told by the name alone. Qt's own provider reads a file to tell its type, and reading some
// files never ends (/proc/kmsg as root): a folder holding one would stop the dialog for good.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) {
            return QFileIconProvider::type(info);
        }
        return m_types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).comment();
    }

private:
    QMimeDatabase m_types;
};

}  // namespace

void QtPrompts::MessageBox(const QString& text, const QString& caption, MessageIcon icon, const QString& detail) {
    PromptBox box(text, caption, icon, detail);
    box.exec();
}

void QtPrompts::MessageBeep(Beep kind) {
    if (kind != Beep::None) {
        QApplication::beep();
    }
}

std::optional<QString> QtPrompts::ChooseFile(const FileDialogRequest& request) {
    // Qt's own dialog, so that its listing is ours to make safe. It starts listing as it is made, with Qt's
    // provider: made in the root folder (never one Qt remembers by itself), it has the provider above before
    // it goes where the request says.
    NameOnlyIconProvider icons;
    QFileDialog dialog(QApplication::activeWindow(), QString(), QDir::rootPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setIconProvider(&icons);
    dialog.setDirectory(request.startFolder.isEmpty() ? QDir::currentPath() : request.startFolder);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A name that does not exist yet is accepted, even where several files may be chosen; whoever reads
    // the file reports a missing one.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (request.allowMultiple) {
        for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
            if (view->objectName() == "listView" || view->objectName() == "treeView") {
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
            }
        }
    }
    // Qt reads a filter's files from the parentheses at the end of its text, where "*.*" would list only
    // names with a dot: the pattern goes there, and the dialog shows the text before it.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList nameFilters;
    for (const FileFilter& filter : request.filters) {
        nameFilters << QString("%1 (%2)").arg(filter.text, filter.pattern);
    }
    dialog.setNameFilters(nameFilters);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    // Several files are reported by their folder.
    return chosen.size() == 1 ? chosen.front() : QFileInfo(chosen.front()).absolutePath();
}
