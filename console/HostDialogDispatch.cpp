// S E N D, FP CANCEL and the LED button.

#include <QComboBox>
#include <QPushButton>

#include "console/HostDialog.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "serial/Serial.h"

std::uint8_t g_bLedOnNext = 1;

void CHostDialog::OnSend() {
    // Without a chosen command there is nothing to send, and never while an exchange runs.
    if (m_cmbCommand->currentIndex() < 0 || m_exchangeWorker.Busy()) {
        return;
    }
    UpdateData(true);
    EnableSend(false);
    m_cmbCommand->setEnabled(false);
    UpdateData(false);
    ClearCommandPacketView();
    ClearResponseView();
    m_strParam = QString::fromStdU32String(TrimmedParameter(m_strParam.toStdU32String()));
    const CommandRow& row = CommandRowAt(m_nCommandIndex);
    if (!row.keepsEnrollRecord) {
        m_bEnrollStored = false;
    }
    if (row.check != nullptr && !Accept(row.check(Input()))) {
        return;
    }
    RunCommand(row);
}

void CHostDialog::SendWordCommand(std::uint16_t code, std::uint16_t value) {
    m_btnDisconnect->setEnabled(false);
    BuildInPacketBuffer(PacketKind::Command, code, Words({value}));
    ShowCommandPacket();
    m_wCmdCode = code;
    StartExchange();
}

void CHostDialog::OnFpCancel() {
    m_btnFpCancel->setEnabled(false);
    OnCommandChanged();
    CancelCapture();
}

void CHostDialog::CancelCapture() {
    // The cancel packet has storage of its own: a waiting worker may be filling PacketBuffer.
    std::array<std::uint8_t, PACKET_BUFFER_SIZE> cancel{};
    BuildPacket(cancel, PacketKind::Command, CMD_FP_CANCEL);
    m_btnDisconnect->setEnabled(false);
    ShowCommandPacket(cancel.data());

    if (m_serial.Write(cancel.data(), FIXED_PACKET_SIZE, nullptr, nullptr, NORMAL_TIMEOUT_MS) != ERROR_SUCCESS) {
        // The interrupted exchange runs to its own end and is reported as usual.
        ShowMessage(TEXT_SEND_FAILED, CAPTION_COMMUNICATION_ERROR, MessageIcon::Warning);
        return;
    }
    m_packetLog.Add(CapturePacket(PacketDirection::Sent, std::span(cancel.data(), FIXED_PACKET_SIZE)));
    if (m_exchangeWorker.Busy()) {
        // The module answers the pending command first; its completion starts the cancel's receive.
        m_bCancelPending = true;
        ApplyExchangeGate();
        return;
    }
    StartCancelReceive();
}

void CHostDialog::StartCancelReceive() {
    // The worker only receives: the cancel packet is already on the line.
    BuildInPacketBuffer(PacketKind::Command, CMD_FP_CANCEL);
    m_wCmdCode = CMD_FP_CANCEL;
    StartExchange();
}

void CHostDialog::OnLedButton() {
    SendWordCommand(CMD_SLED_CONTROL, g_bLedOnNext);
    if (g_bLedOnNext == 1) {
        g_bLedOnNext = 0;
        m_btnLed->setText("SLED Off");
    } else {
        g_bLedOnNext = 1;
        m_btnLed->setText("SLED On");
    }
    m_btnDisconnect->setEnabled(true);
}
