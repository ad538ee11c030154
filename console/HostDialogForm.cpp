// The send-command form: its setup for each command, its reset, and the checks of the operator's input.

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "console/HostDialog.h"
#include "console/PasswordToggle.h"

// Every per-command field and control is first cleared or switched off, then only what the chosen
// row's FormSetup asks for is switched back on. OnFpCancel also calls this to put the form back.
void CHostDialog::OnCommandChanged() {
    ClearCommandPacketView();
    ClearResponseView();
    m_strParamLabel.clear();
    m_editParam->setText({});
    m_strParam.clear();
    m_editTemplatePath->setEnabled(false);
    m_editSecondTemplatePath->setEnabled(false);
    m_btnTemplateFile->setEnabled(false);
    m_btnSecondTemplateFile->setEnabled(false);
    m_btnFpCancel->setEnabled(false);
    m_strPathLabel1.clear();
    m_strTemplatePath1.clear();
    m_strPathLabel2.clear();
    m_strTemplatePath2.clear();
    m_nCommandIndex = m_cmbCommand->currentIndex();
    EnableSend(true);
    // By default the edit is shown and the parameter baud-rate box is hidden; baudRateBox swaps
    // them.
    m_cmbParamBaudRate->hide();
    m_editParam->show();

    const FormSetup& setup = DialogRowAt(m_nCommandIndex).form;
    m_strParamLabel = QString::fromLatin1(setup.paramLabel);
    m_editParam->setEnabled(setup.paramEditEnabled);
    // A device password is not shown on the screen as it is typed, unless the operator asks for it.
    m_passwordToggle->Offer(setup.passwordInput);
    if (setup.baudRateBox) {
        m_editParam->hide();
        m_cmbParamBaudRate->show();
        // It is reset on each change, so an earlier choice is not carried into the next command.
        m_cmbParamBaudRate->setCurrentIndex(BAUD_RATE_BOX_DEFAULT);
    }
    switch (setup.templateRow) {
        case TemplateRow::None:
            break;
        case TemplateRow::SaveRow:
            // Only the caption changes, so the button stays disabled from the reset above.
            m_btnTemplateFile->setText("Save...");
            break;
        case TemplateRow::OpenBoth:
            m_editSecondTemplatePath->setEnabled(true);
            m_btnSecondTemplateFile->setEnabled(true);
            m_btnSecondTemplateFile->setText("Open...");
            // OpenBoth enables the second row, then falls through to enable the first row as well.
            [[fallthrough]];
        case TemplateRow::OpenRow:
            m_editTemplatePath->setEnabled(true);
            m_btnTemplateFile->setEnabled(true);
            m_btnTemplateFile->setText("Open...");
            break;
    }
    m_strPathLabel1 = QString::fromLatin1(setup.pathLabel1);
    m_strPathLabel2 = QString::fromLatin1(setup.pathLabel2);
    UpdateData(false);
}

void CHostDialog::ClearCommandPacketView() {
    m_strCmd.clear();
    m_strCommandDat.clear();
    m_strCommandCks.clear();
    m_strCommandHex.clear();
    // UpdateData(false) pushes the emptied strings into the controls at once.
    UpdateData(false);
}

void CHostDialog::ClearResponseView() {
    m_strRcm.clear();
    m_strRet.clear();
    m_strResponseDat.clear();
    m_strResponseCks.clear();
    m_strResponseHex.clear();
    // The result line is part of the response view, so it is cleared here too.
    m_strResult.clear();
    UpdateData(false);
}

// The form is set to its state with no connection: Connect is on, and Disconnect, Send and the
// inputs are off.
void CHostDialog::ResetForm() {
    m_btnConnect->setEnabled(true);
    m_btnDisconnect->setEnabled(false);
    m_btnFpCancel->setEnabled(false);
    // Index -1 leaves no command chosen, which makes OnSend return early.
    m_cmbCommand->setCurrentIndex(-1);
    m_cmbCommand->setEnabled(false);
    m_strParamLabel.clear();
    m_editParam->setEnabled(false);
    m_strPathLabel1.clear();
    m_strTemplatePath1.clear();
    m_editTemplatePath->setEnabled(false);
    m_strPathLabel2.clear();
    m_strTemplatePath2.clear();
    m_editSecondTemplatePath->setEnabled(false);
    m_btnTemplateFile->setEnabled(false);
    m_btnSecondTemplateFile->setEnabled(false);
    EnableSend(false);
    m_cmbParamBaudRate->hide();
    ClearCommandPacketView();
    ClearResponseView();
    m_btnConnect->setFocus();
    // The enroll flag feeds Input, so it is cleared along with the form.
    m_bEnrollStored = false;
    EnableLed(false);
    UpdateData(false);
}

// The controls come back after a refused command: Send and the command box are on again, and FP
// Cancel is off.
void CHostDialog::RestoreCommandControls() {
    EnableSend(true);
    m_btnFpCancel->setEnabled(false);
    m_btnSend->setFocus();
    m_cmbCommand->setEnabled(true);
    UpdateData(false);
}

void CHostDialog::Refuse(const Refusal& refusal) {
    // The box uses the Error icon only when the refusal asks for it; anything else is shown as a
    // warning.
    ShowMessage(QString::fromStdString(refusal.text), kMessageCaption,
                refusal.icon == RefusalIcon::Error ? MessageIcon::Error : MessageIcon::Warning,
                QString::fromStdString(refusal.detail));
    RestoreCommandControls();
}

bool CHostDialog::Accept(const std::optional<Refusal>& refusal) {
    // No refusal accepts. A refusal is shown, and the controls are restored, before this returns
    // false.
    if (refusal) {
        Refuse(*refusal);
        return false;
    }
    return true;
}

CommandInput CHostDialog::Input() const {
    // The input is a snapshot: the parameter as UTF-32, the baud box's index, the enroll flag, and
    // the first template path in the local file-name encoding.
    return {m_strParam.toStdU32String(), m_cmbParamBaudRate->currentIndex(), m_bEnrollStored,
            QFile::encodeName(m_strTemplatePath1).toStdString()};
}
