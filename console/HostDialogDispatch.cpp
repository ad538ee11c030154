// S E N D, FP CANCEL and the LED button.

#include <chrono>

#include <QComboBox>
#include <QPushButton>

#include "console/HostDialog.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "serial/Serial.h"

std::uint8_t g_bLedOnNext = 1;

namespace {

// How long a closing window waits for the module to confirm a cancel: long enough for its answers,
// short enough that closing still feels immediate.
constexpr std::chrono::milliseconds kClosingCancelWait{500};

}  // namespace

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

bool CHostDialog::SendWordCommand(std::uint16_t code, std::uint16_t value) {
    if (!PacketBufferFree()) {
        return false;
    }
    m_btnDisconnect->setEnabled(false);
    BuildInPacketBuffer(PacketKind::Command, code, Words({value}));
    ShowCommandPacket();
    m_wCmdCode = code;
    StartExchange();
    return true;
}

void CHostDialog::OnFpCancel() {
    m_btnFpCancel->setEnabled(false);
    OnCommandChanged();
    CancelCapture();
}

bool CHostDialog::WriteCancelPacket(std::uint32_t timeoutMs) {
    // The cancel packet has storage of its own: a waiting worker may be filling PacketBuffer.
    std::array<std::uint8_t, PACKET_BUFFER_SIZE> cancel{};
    BuildPacket(cancel, PacketKind::Command, CMD_FP_CANCEL);
    ShowCommandPacket(cancel.data());
    if (m_serial.Write(cancel.data(), FIXED_PACKET_SIZE, nullptr, nullptr, timeoutMs) != ERROR_SUCCESS) {
        return false;
    }
    m_packetLog.Add(CapturePacket(PacketDirection::Sent, std::span(cancel.data(), FIXED_PACKET_SIZE)));
    return true;
}

void CHostDialog::CancelCapture() {
    m_btnDisconnect->setEnabled(false);
    if (!WriteCancelPacket(NORMAL_TIMEOUT_MS)) {
        // The interrupted exchange runs to its own end and is reported as usual.
        ShowMessage(TEXT_SEND_FAILED, CAPTION_COMMUNICATION_ERROR, MessageIcon::Warning);
        return;
    }
    if (m_exchangeWorker.Busy()) {
        // The module answers the pending command first; its completion starts the cancel's receive.
        m_bCancelPending = true;
        ApplyExchangeGate();
        return;
    }
    StartCancelReceive();
}

void CHostDialog::CancelCaptureBeforeClosing() {
    if (!m_exchangeWorker.Busy() || m_bCancelPending || !UsesFingerCaptureTimeout(m_wCmdCode)) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kClosingCancelWait;
    if (!WriteCancelPacket(static_cast<std::uint32_t>(kClosingCancelWait.count()))) {
        return;
    }
    m_bCancelPending = true;
    // The answers are taken here, for the window will handle no more events: the interrupted command's,
    // then the cancel's own, as long as the brief wait lasts. Whatever is still on its way then is
    // abandoned with the worker.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !m_exchangeWorker.WaitForCompletion(left)) {
            return;
        }
        ExchangeWorker::Mail mail = m_exchangeWorker.TakeMail();
        for (const LoggedPacket& packet : mail.packets) {
            m_packetLog.Add(packet);
        }
        for (const ExchangeCompletion& completion : mail.completions) {
            if (!m_exchangeWorker.IsCurrent(completion.ticket)) {
                continue;
            }
            m_exchangeWorker.Join();
            if (!completion.success || !m_bCancelPending) {
                return;  // the line failed, or the cancel's own response has come
            }
            ContinueAfterCancel();
        }
    }
}

void CHostDialog::StartCancelReceive() {
    if (!PacketBufferFree()) {
        return;
    }
    // The worker only receives: the cancel packet is already on the line.
    BuildInPacketBuffer(PacketKind::Command, CMD_FP_CANCEL);
    m_wCmdCode = CMD_FP_CANCEL;
    StartExchange();
}

void CHostDialog::OnLedButton() {
    if (!SendWordCommand(CMD_SLED_CONTROL, g_bLedOnNext)) {
        return;
    }
    if (g_bLedOnNext == 1) {
        g_bLedOnNext = 0;
        m_btnLed->setText("SLED Off");
    } else {
        g_bLedOnNext = 1;
        m_btnLed->setText("SLED On");
    }
    m_btnDisconnect->setEnabled(true);
}
