// The two file buttons and the ".fpt" files behind them.

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include "console/HostDialog.h"
#include "templates/TemplateFile.h"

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
    const ModalPrompt prompt(*this);
    return m_prompts.ChooseFile(request);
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
    RememberFolderOf(m_strTemplatePath1);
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
    if (!Accept(TemplateLoadRefusal(LoadTemplateRecord(LocalPath(path), record)))) {
        return false;
    }
    RememberFolderOf(path);
    return true;
}

// The next file dialog opens where a file was last saved or read: a folder only visited, or one where a
// save failed, is no place to start the next one (it may be /proc).
void CHostDialog::RememberFolderOf(const QString& file) {
    m_strLastFolder = QFileInfo(file).absolutePath();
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
    return (!run.SendsFirstTemplate() || LoadTemplateFile()) &&
           (!run.SendsSecondTemplate() || LoadSecondTemplateFile());
}
