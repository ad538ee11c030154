// The two file buttons and the ".fpt" files behind them.

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include "console/HostDialog.h"
#include "host/TemplateFile.h"

namespace {

const FileFilter kTemplateFilter{"Template File(*.fpt)", "*.fpt"};
const FileFilter kAllFilesFilter{"All Files (*.*)", "*"};

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

void CHostDialog::OnTemplateFileButton() {
    UpdateData(true);
    const FileButton action = DialogRowAt(m_nCommandIndex).fileButton;
    if (action == FileButton::None) {
        return;
    }
    FileDialogRequest request;
    request.save = action == FileButton::Save;
    request.filters = {kTemplateFilter};
    request.defaultSuffix = "fpt";
    const std::optional<QString> chosen = ChooseFile(request);
    if (!chosen) {
        return;
    }
    if (!chosen->isEmpty()) {
        m_strTemplatePath1 = *chosen;
        UpdateData(false);
    }
    if (action == FileButton::Save) {
        SaveTemplateFile();
    } else if (action == FileButton::OpenThenNumber && !chosen->isEmpty()) {
        m_editParam->setEnabled(true);
        m_editParam->setFocus();
    }
}

std::optional<QString> CHostDialog::ChooseFile(FileDialogRequest request) {
    request.startFolder = m_strLastFolder;
    std::optional<QString> chosen;
    {
        const ModalPrompt prompt(*this);
        chosen = m_prompts.ChooseFile(request);
    }
    if (chosen && !chosen->isEmpty()) {
        // Several files are reported by their folder, which is then where the operator was.
        const QFileInfo file(*chosen);
        m_strLastFolder = file.isDir() ? file.absoluteFilePath() : file.absolutePath();
    }
    return chosen;
}

void CHostDialog::SaveTemplateFile() {
    if (m_strTemplatePath1.isEmpty()) {
        return;
    }
    // A save that fails, wholly or in part, says so and leaves any earlier file as it was.
    if (!SaveTemplateRecord(LocalPath(m_strTemplatePath1), m_byTemplate)) {
        ShowMessage("Fail to save template file", kMessageCaption, MessageIcon::Error);
        return;
    }
    ShowMessage("Success to save template file", kMessageCaption, MessageIcon::None);
}

void CHostDialog::OnSecondTemplateFileButton() {
    UpdateData(true);
    FileDialogRequest request;
    request.filters = {kTemplateFilter, kAllFilesFilter};
    request.defaultSuffix = "fpt";
    request.allowMultiple = true;
    const std::optional<QString> chosen = ChooseFile(request);
    if (chosen && !chosen->isEmpty()) {
        m_strTemplatePath2 = *chosen;
        UpdateData(false);
    }
}

bool CHostDialog::LoadTemplate(const QString& path, TemplateRecord& record) {
    return Accept(TemplateLoadRefusal(LoadTemplateRecord(LocalPath(path), record)));
}

bool CHostDialog::LoadTemplateFile() {
    if (m_strTemplatePath1.isEmpty()) {
        m_editParam->setText({});
        Refuse({"Please select the template file! ", RefusalIcon::Warning, {}});
        return false;
    }
    return LoadTemplate(m_strTemplatePath1, m_byTemplate);
}

bool CHostDialog::LoadSecondTemplateFile() {
    if (m_strTemplatePath2.isEmpty()) {
        Refuse({"Please select the second template file ! ", RefusalIcon::Warning, {}});
        return false;
    }
    return LoadTemplate(m_strTemplatePath2, m_bySecondTemplate);
}

bool CHostDialog::LoadTemplatesFor(const CommandRun& run) {
    return (!run.SendsFirstTemplate() || LoadTemplateFile()) && (!run.SendsSecondTemplate() || LoadSecondTemplateFile());
}
