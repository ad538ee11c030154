// Running a command: the dialog carries out what the command run says comes next. Steps before the
// worker's phase run here on the dialog's thread (the window waits), the rest on the worker.

#include <QPushButton>

#include "console/HostDialog.h"
#include "session/StepExchange.h"

void CHostDialog::RunCommand(CommandRun run, std::optional<std::size_t> workerFromPhase) {
    if (!ExchangeFree()) {
        return;
    }
    if (DialogRowAt(m_nCommandIndex).disconnectOffBeforeFiles) {
        m_btnDisconnect->setEnabled(false);
    }
    if (!LoadTemplatesFor(run)) {
        return;
    }
    m_btnDisconnect->setEnabled(false);
    if (run.ReceivesTemplate()) {
        m_byTemplate.fill(0);
    }
    m_workerFromPhase = workerFromPhase;
    m_run = std::move(run);
    Advance(m_run->Begin(m_byTemplate, m_bySecondTemplate));
}

bool CHostDialog::RunsOnWorker(const ExchangeStep& step) const {
    // A command's further answers, and the cancel's, always come through the worker.
    return !step.phase || (m_workerFromPhase && *step.phase >= *m_workerFromPhase);
}

void CHostDialog::Advance(RunAdvance advance) {
    for (;;) {
        if (advance.shown) {
            ShowResponse(*advance.shown, advance.received);
        }
        if (!advance.next) {
            m_run.reset();
            ApplyExchangeGate();
            return;
        }
        const ExchangeStep& step = *advance.next;
        if (step.armCancel && step.armCancel->count() == 0) {
            m_btnFpCancel->setEnabled(true);
        }
        if (step.prompt != nullptr) {
            m_strResult = step.prompt;
        }
        ShowStepPacket(step);
        m_wCmdCode = step.code;
        if (RunsOnWorker(step)) {
            if (step.phase && m_run->FromCommandList()) {
                // The worker takes over: the template files stay as they are until the command has ended.
                m_btnTemplateFile->setEnabled(false);
                m_btnSecondTemplateFile->setEnabled(false);
            }
            StartExchange(step);
            return;
        }
        bool exchanged = false;
        {
            const LineWait wait(*this);
            exchanged = RunExchangeStep(m_connection, step, m_transportBoxes);
        }
        advance = m_run->Exchanged(exchanged, m_connection.Buffer());
        if (!exchanged) {
            // The exchange has shown its own message, if it had one.
            OnDisconnect();
            return;
        }
    }
}
