// Starting the worker, taking its completion back, and keeping buttons that would start a second
// exchange disabled while one runs.

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "console/HostDialog.h"
#include "session/DriveRun.h"

void CHostDialog::StartExchange(const ExchangeStep& step) {
    m_hangupWatch.Stop();
    if (m_exchangeWorker.Start(step) == 0) {
        ShowMessage("Fail to create thread!", kMessageCaption, MessageIcon::Warning);
        OnDisconnect();
        return;
    }
    m_cancelArmed = CancellableFrom(step, m_run && m_run->Cancelling());
    if (m_cancelArmed && step.armCancel && step.armCancel->count() > 0) {
        ArmCancelLater(*step.armCancel);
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
    if (!completion.success || !m_run) {
        m_run.reset();
        m_btnDisconnect->setEnabled(true);
        ShowMessage(kExchangeFailed, kMessageCaption, MessageIcon::Warning);
        OnDisconnect();
        return;
    }
    Advance(m_run->Exchanged(true, m_connection.Buffer()));
    UpdateData(false);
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
    const bool exchangeRunning = m_exchangeWorker.Busy() || (m_run && m_run->Cancelling());
    m_btnSend->setEnabled(m_bSendWanted && !exchangeRunning && m_cmbCommand->currentIndex() >= 0);
    m_btnLed->setEnabled(m_bLedWanted && !exchangeRunning);
    if (!exchangeRunning) {
        WatchIdleLine();
    }
}

void CHostDialog::ArmCancelLater(std::chrono::milliseconds delay) {
    // FP CANCEL comes once the worker has had time to put its data packet on the line, and only if
    // that exchange still waits.
    const std::uint64_t ticket = m_exchangeWorker.Ticket();
    QTimer::singleShot(delay, this, [this, ticket] {
        if (m_exchangeWorker.IsCurrent(ticket) && m_exchangeWorker.Busy()) {
            m_btnFpCancel->setEnabled(true);
        }
    });
}
