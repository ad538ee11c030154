// The two file buttons and the ".fpt" files behind them.

#include <QFile>
#include <QLineEdit>

#include "console/HostDialog.h"

namespace {

const QString kTemplateFilter = "Template File(*.fpt)";
const QString kAllFilesFilter = "All Files (*.*)";

enum class FileButtonAction { None, Save, Load };

FileButtonAction ActionFor(int commandIndex) {
    switch (commandIndex) {
        case 11:  // Read Template
        case 26:  // Get Enroll Data
        case 27:  // Get Feature Data of Captured FP
            return FileButtonAction::Save;
        case 12:  // Write Template
        case 28:  // Verify Downloaded Feature with Captured FP
        case 29:  // Identify Downloaded Feature with Captured FP
            return FileButtonAction::Load;
        default:
            return FileButtonAction::None;
    }
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

void CHostDialog::OnTemplateFileButton() {
    UpdateData(true);
    const FileButtonAction action = ActionFor(m_nCommandIndex);
    if (action == FileButtonAction::None) {
        return;
    }
    FileDialogRequest request;
    request.save = action == FileButtonAction::Save;
    request.filters = {kTemplateFilter};
    request.defaultSuffix = "fpt";
    const std::optional<QString> chosen = m_prompts.ChooseFile(request);
    if (!chosen) {
        return;
    }
    if (!chosen->isEmpty()) {
        m_strTemplatePath1 = *chosen;
        UpdateData(false);
    }
    if (action == FileButtonAction::Save) {
        SaveTemplateFile();
    } else if (m_nCommandIndex == 12 && !chosen->isEmpty()) {
        m_editParam->setEnabled(true);
        m_editParam->setFocus();
    }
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
    const std::optional<QString> chosen = m_prompts.ChooseFile(request);
    if (chosen && !chosen->isEmpty()) {
        m_strTemplatePath2 = *chosen;
        UpdateData(false);
    }
}

bool CHostDialog::LoadTemplate(const QString& path, TemplateBytes& record) {
    switch (LoadTemplateRecord(LocalPath(path), record)) {
        case TemplateLoad::Loaded:
            return true;
        case TemplateLoad::CannotOpen:
            ShowMessage("Fail to open the template file !", kMessageCaption, MessageIcon::Warning);
            return false;
        case TemplateLoad::WrongSize:
        case TemplateLoad::Invalid:
            ShowMessage("Invalid template data !", kMessageCaption, MessageIcon::Warning);
            return false;
    }
    return false;
}

bool CHostDialog::LoadTemplateFile() {
    if (m_strTemplatePath1.isEmpty()) {
        ShowMessage("Please select the template file! ", kMessageCaption, MessageIcon::Warning);
        m_editParam->setText({});
        return false;
    }
    return LoadTemplate(m_strTemplatePath1, m_byTemplate);
}

bool CHostDialog::LoadSecondTemplateFile() {
    if (m_strTemplatePath2.isEmpty()) {
        ShowMessage("Please select the second template file ! ", kMessageCaption, MessageIcon::Warning);
        return false;
    }
    return LoadTemplate(m_strTemplatePath2, m_bySecondTemplate);
}
