// The six commands that move a template: their first phases run here on the dialog's thread, the last
// (where the module first waits for a finger) on the worker.

#include <QPushButton>

#include "console/HostDialog.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"

namespace {

constexpr int kVerifyCancelDelayMs = 200;
constexpr int kIdentifyCancelDelayMs = 500;

void BuildWordCommand(std::uint16_t code, std::uint16_t word) {
    InitPacket(code, true);
    SetPacketLen(2);
    SetPacketWord(OFFSET_DATA, word);
    SetChecksum(true);
}

// A command data packet of LEN 500: a leading word, then the template.
void BuildTemplateDataPacket(std::uint16_t code, std::uint16_t word, const TemplateBytes& record) {
    InitPacket(code, false);
    SetPacketLen(TEMPLATE_SIZE + 2);
    SetPacketWord(OFFSET_DATA, word);
    std::copy(record.begin(), record.end(), PacketBuffer.begin() + OFFSET_DATA + 2);
    SetChecksum(false);
}

}  // namespace

bool CHostDialog::PhaseSucceeded(bool exchanged, std::uint16_t code) {
    if (!exchanged) {
        OnDisconnect();
        return false;
    }
    if (GetPacketWord(OFFSET_DATA) != 0) {
        ShowResponse(code);
        return false;
    }
    return true;
}

void CHostDialog::ReadTemplateRecord(std::uint16_t code) {
    m_wCmdCode = code;
    if (!PhaseSucceeded(m_exchange.SendCommandPacket(code), code)) {
        return;
    }
    if (!m_exchange.ReceiveDataPacket(code)) {
        OnDisconnect();
        return;
    }
    ShowResponse(code);
}

void CHostDialog::OnReadTemplate() {
    if (!ValidateTemplateNo()) {
        RestoreCommandControls();
        return;
    }
    const int number = CrtAtoi(m_strParam.toStdString());
    m_byTemplate.fill(0);
    BuildWordCommand(CMD_READ_TEMPLATE, static_cast<std::uint16_t>(number));
    ShowCommandPacket();
    ReadTemplateRecord(CMD_READ_TEMPLATE);
}

void CHostDialog::OnWriteTemplate() {
    UpdateData(true);
    // Pulled again, the parameter is trimmed as for every other command.
    m_strParam = m_strParam.trimmed();
    if (!Check(CheckWriteTemplatePath(m_strTemplatePath1.toStdString()))) {
        return;
    }
    if (!ValidateTemplateNo() || !LoadTemplateFile()) {
        RestoreCommandControls();
        return;
    }
    const auto number = static_cast<std::uint16_t>(CrtAtoi(m_strParam.toStdString()));
    m_btnDisconnect->setEnabled(false);
    BuildWordCommand(CMD_WRITE_TEMPLATE, TEMPLATE_SIZE);
    ShowCommandPacket();
    UpdateData(false);
    if (!PhaseSucceeded(m_exchange.SendCommandPacket(CMD_WRITE_TEMPLATE), CMD_WRITE_TEMPLATE)) {
        return;
    }
    BuildTemplateDataPacket(CMD_WRITE_TEMPLATE, number, m_byTemplate);
    ShowDataPacket();
    m_strCommandDat = QString::asprintf("%04x", number);
    UpdateData(false);
    if (!m_exchange.SendDataPacket(CMD_WRITE_TEMPLATE)) {
        OnDisconnect();
        return;
    }
    ShowResponse(CMD_WRITE_TEMPLATE);
}

void CHostDialog::OnGetEnrollData() {
    if (!Check(CheckEnrollStored(m_bEnrollStored))) {
        return;
    }
    m_byTemplate.fill(0);
    InitPacket(CMD_GET_ENROLL_DATA, true);
    SetChecksum(true);
    ShowCommandPacket();
    ReadTemplateRecord(CMD_GET_ENROLL_DATA);
}

void CHostDialog::OnGetFeatureData() {
    m_btnDisconnect->setEnabled(false);
    m_btnFpCancel->setEnabled(true);
    m_byTemplate.fill(0);
    InitPacket(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, true);
    SetChecksum(true);
    ShowCommandPacket();
    m_strResult = "Input your finger";
    UpdateData(false);
    update();
    m_wCmdCode = CMD_GET_FEATURE_DATA_OF_CAPTURED_FP;
    if (!PhaseSucceeded(m_exchange.SendCommandPacket(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP),
                        CMD_GET_FEATURE_DATA_OF_CAPTURED_FP)) {
        return;
    }
    // The buffer holds the response, so the worker goes on to receive the feature data.
    StartExchange();
}

void CHostDialog::OnVerifyDownloadedFeature() {
    m_btnDisconnect->setEnabled(false);
    if (!LoadTemplateFile()) {
        RestoreCommandControls();
        return;
    }
    BuildWordCommand(CMD_VERIFY_DOWNLOADED_FEATURE, TEMPLATE_SIZE);
    ShowCommandPacket();
    m_wCmdCode = CMD_VERIFY_DOWNLOADED_FEATURE;
    if (!PhaseSucceeded(m_exchange.SendCommandPacket(CMD_VERIFY_DOWNLOADED_FEATURE), CMD_VERIFY_DOWNLOADED_FEATURE)) {
        return;
    }
    m_strResult = "Input your finger";
    UpdateData(false);
    update();
    m_btnTemplateFile->setEnabled(false);
    InitPacket(CMD_VERIFY_DOWNLOADED_FEATURE, false);
    SetPacketLen(TEMPLATE_SIZE);
    std::copy(m_byTemplate.begin(), m_byTemplate.end(), PacketBuffer.begin() + OFFSET_DATA);
    SetChecksum(false);
    ShowDataPacket();
    StartExchange();
    ArmCancelLater(kVerifyCancelDelayMs);
}

void CHostDialog::OnIdentifyDownloadedFeature() {
    if (!LoadTemplateFile() || !LoadSecondTemplateFile()) {
        RestoreCommandControls();
        return;
    }
    m_btnDisconnect->setEnabled(false);
    m_btnTemplateFile->setEnabled(false);
    m_btnSecondTemplateFile->setEnabled(false);
    BuildWordCommand(CMD_IDENTIFY_DOWNLOADED_FEATURE, TEMPLATE_SIZE);
    ShowCommandPacket();
    m_wCmdCode = CMD_IDENTIFY_DOWNLOADED_FEATURE;
    if (!PhaseSucceeded(m_exchange.SendCommandPacket(CMD_IDENTIFY_DOWNLOADED_FEATURE),
                        CMD_IDENTIFY_DOWNLOADED_FEATURE)) {
        return;
    }
    m_strResult = "Input your finger";
    UpdateData(false);
    update();
    BuildTemplateDataPacket(CMD_IDENTIFY_DOWNLOADED_FEATURE, 1, m_byTemplate);
    ShowDataPacket();
    update();
    // A refusal of the first template ends the command: the second is never sent.
    if (!PhaseSucceeded(m_exchange.SendDataPacket(CMD_IDENTIFY_DOWNLOADED_FEATURE), CMD_IDENTIFY_DOWNLOADED_FEATURE)) {
        return;
    }
    BuildTemplateDataPacket(CMD_IDENTIFY_DOWNLOADED_FEATURE, 2, m_bySecondTemplate);
    ShowDataPacket();
    StartExchange();
    ArmCancelLater(kIdentifyCancelDelayMs);
}
