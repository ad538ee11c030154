// Starting the worker, taking its completion back, and keeping buttons that would start a second
// exchange disabled while one runs.

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "console/HostDialog.h"
#include "host/ResponseView.h"
#include "protocol/PacketFrame.h"

void CHostDialog::StartExchange() {
    m_hangupWatch.Stop();
    if (m_exchangeWorker.Start(m_wCmdCode) == 0) {
        ShowMessage("Fail to create thread!", kMessageCaption, MessageIcon::Warning);
        OnDisconnect();
        return;
    }
    ApplyExchangeGate();
}

void CHostDialog::OnExchangeDone(const ExchangeCompletion& completion) {
    if (!m_exchangeWorker.IsCurrent(completion.ticket)) {
        return;  // from a worker that was stopped: nothing it left behind is valid
    }
    m_exchangeWorker.Join();
    ApplyExchangeGate();
    for (const TransportMessage& message : completion.messages) {
        ShowMessage(QString::fromStdString(message.text), QString::fromStdString(message.caption),
                    MessageIcon::Warning);
    }
    if (!completion.success) {
        m_bCancelPending = false;
        m_btnDisconnect->setEnabled(true);
        ShowMessage(kExchangeFailed, kMessageCaption, MessageIcon::Warning);
        OnDisconnect();
        return;
    }
    if (m_bCancelPending) {
        ContinueAfterCancel();
        return;
    }
    ShowResponse(PacketCode());
    UpdateData(false);
}

void CHostDialog::ContinueAfterCancel() {
    // The interrupted command's own answers are not shown. Its series is followed to its end (the
    // module may have sent a prompt before it saw the cancel); then the cancel's response comes.
    if (InterpretResponse(PacketCode(), PacketBuffer.data()).next == NextStep::ReceiveMore) {
        StartExchange();
        return;
    }
    m_bCancelPending = false;
    StartCancelReceive();
}

void CHostDialog::EnableSend(bool enabled) {
    m_bSendWanted = enabled;
    ApplyExchangeGate();
}

void CHostDialog::EnableLed(bool enabled) {
    m_bLedWanted = enabled;
    ApplyExchangeGate();
}

void CHostDialog::ApplyExchangeGate() {
    const bool exchangeRunning = m_exchangeWorker.Busy() || m_bCancelPending;
    m_btnSend->setEnabled(m_bSendWanted && !exchangeRunning && m_cmbCommand->currentIndex() >= 0);
    m_btnLed->setEnabled(m_bLedWanted && !exchangeRunning);
    if (!exchangeRunning) {
        WatchIdleLine();
    }
}

void CHostDialog::ArmCancelLater(int delayMs) {
    // FP CANCEL comes once the worker has had time to put its data packet on the line, and only if
    // that exchange still waits.
    const std::uint64_t ticket = m_exchangeWorker.Ticket();
    QTimer::singleShot(delayMs, this, [this, ticket] {
        if (m_exchangeWorker.IsCurrent(ticket) && m_exchangeWorker.Busy()) {
            m_btnFpCancel->setEnabled(true);
        }
    });
}
