// S E N D, FP CANCEL and the LED button.

#include <QComboBox>
#include <QPushButton>

#include "console/HostDialog.h"
#include "protocol/CommandSet.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"
#include "session/StepExchange.h"

std::uint8_t g_bLedOnNext = 1;

namespace {

// How long a closing window waits for the module to confirm a cancel: long enough for its answers,
// short enough that closing still feels immediate.
constexpr std::uint32_t kClosingCancelWaitMs = 500;

}  // namespace

void CHostDialog::OnSend() {
    // Without a chosen command there is nothing to send, and never while an exchange runs.
    if (m_cmbCommand->currentIndex() < 0 || m_exchangeWorker.Busy() || m_run) {
        return;
    }
    UpdateData(true);
    EnableSend(false);
    m_cmbCommand->setEnabled(false);
    UpdateData(false);
    ClearCommandPacketView();
    ClearResponseView();
    m_strParam = QString::fromStdU32String(TrimmedParameter(m_strParam.toStdU32String()));
    CommandRun run(CommandRowAt(m_nCommandIndex), Input(), m_bEnrollStored);
    if (!Accept(run.Refused()) || !AcceptOnThisLine(CommandRowAt(m_nCommandIndex))) {
        return;
    }
    RunCommand(std::move(run), DialogRowAt(m_nCommandIndex).workerFromPhase);
}

bool CHostDialog::SendWordCommand(std::uint16_t code, std::uint16_t value) {
    if (!ExchangeFree() || m_run) {
        return false;
    }
    m_btnDisconnect->setEnabled(false);
    m_workerFromPhase = 0;
    m_run = CommandRun::Single(code, Words({value}));
    Advance(m_run->Begin());
    return true;
}

void CHostDialog::OnFpCancel() {
    m_btnFpCancel->setEnabled(false);
    OnCommandChanged();
    CancelCapture();
}

void CHostDialog::CancelCapture() {
    m_btnDisconnect->setEnabled(false);
    ShowCommandPacket(Connection::CancelPacket().data());
    if (!WriteCancel(m_connection, m_connection.NormalTimeout(), m_transportBoxes)) {
        // The interrupted exchange runs to its own end and is reported as usual.
        ShowMessage(TEXT_SEND_FAILED, CAPTION_COMMUNICATION_ERROR, MessageIcon::Warning);
        return;
    }
    if (m_exchangeWorker.Busy() && m_run) {
        // The module answers the pending command first; the run then receives the cancel's own answer.
        m_run->CancelWritten();
        ApplyExchangeGate();
        return;
    }
    m_workerFromPhase = 0;
    m_run = CommandRun::CancelAnswer();
    Advance(m_run->Begin());
}

void CHostDialog::CancelCaptureBeforeClosing() {
    if (!m_exchangeWorker.Busy() || !m_run || m_run->Cancelling() || !m_cancelArmed) {
        return;
    }
    // A cancel must not overtake a data packet the module has yet to take: it waits for its arming, as the
    // FP CANCEL button does (half a second at most), unless the exchange ends first.
    while (!m_cancelArmed->Passed() && !m_exchangeWorker.WaitForCompletion(*m_cancelArmed)) {
    }
    if (!WriteCancel(m_connection, kClosingCancelWaitMs, m_transportBoxes)) {
        return;
    }
    m_run->CancelWritten();
    // The answers are taken here, unshown, for the window will handle no more events: the interrupted
    // command's, then the cancel's own, as long as the brief wait lasts. Whatever is still on its way then
    // is abandoned with the worker.
    RunListener unshown;
    const Deadline closing = Deadline::After(kClosingCancelWaitMs);
    while (m_run && !m_run->Over() && m_exchangeWorker.WaitForCompletion(closing)) {
        ExchangeWorker::Mail mail = m_exchangeWorker.TakeMail();
        for (const LoggedPacket& packet : mail.packets) {
            m_packetLog.Add(packet);
        }
        for (const ExchangeCompletion& completion : mail.completions) {
            if (!m_exchangeWorker.IsCurrent(completion.ticket)) {
                continue;
            }
            m_exchangeWorker.Join();
            // Followed as any advance is, shown to no one; the run ends when the line fails or the cancel's
            // own response has come.
            Advance(m_run->Exchanged(completion.success, m_connection.Buffer()), unshown);
        }
    }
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
