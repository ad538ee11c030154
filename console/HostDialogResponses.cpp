// What the operator is shown for each response, and whether the command goes on.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "console/HostDialog.h"

// Each optional in the view changes its control or field only when it holds a value, so an unset
// one leaves the earlier state standing.
void CHostDialog::ShowResponse(const ResponseView& view, const std::optional<TemplateRecord>& received) {
    ClearResponseView();
    m_strRcm = QString::fromStdString(view.rcm);
    m_strRet = QString::fromStdString(view.ret);
    m_strResponseDat = QString::fromStdString(view.dat);
    m_strResponseCks = QString::fromStdString(view.cks);

    // Each pair ties a control to an optional in the view; the references point into view, so the
    // array is used only within this call.
    const std::pair<const std::optional<bool>&, QWidget*> enables[] = {
        {view.disconnect, m_btnDisconnect},     {view.templatePath, m_editTemplatePath},
        {view.templateFile, m_btnTemplateFile}, {view.secondTemplateFile, m_btnSecondTemplateFile},
        {view.fpCancel, m_btnFpCancel},
    };
    for (const auto& [enabled, control] : enables) {
        if (enabled) {
            control->setEnabled(*enabled);
        }
    }
    if (received) {
        m_byTemplate = *received;
    }
    if (view.securityLevel) {
        m_strSecurityLevel = QString::fromStdString(*view.securityLevel);
    }
    if (view.fingerTimeOut) {
        m_strFingerTimeOut = QString::fromStdString(*view.fingerTimeOut);
    }
    if (view.beep != Beep::None) {
        m_prompts.MessageBeep(view.beep);
    }
    m_strResult = QString::fromStdString(view.result);
    m_strResponseHex = QString::fromStdString(view.dump);

    // While more answers are due, Send, the command list and FP CANCEL keep the states the run
    // gave them.
    if (view.next == NextStep::ReceiveMore) {
        UpdateData(false);  // the run goes on with the next answer
        return;
    }
    // Only when the command has ended are Send and the command list enabled again and FP CANCEL
    // disabled, with focus on Send for the next command.
    EnableSend(true);
    m_cmbCommand->setEnabled(true);
    m_btnFpCancel->setEnabled(false);
    m_btnSend->setFocus();
    UpdateData(false);
}
