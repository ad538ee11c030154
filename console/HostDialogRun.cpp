// Running a command: the dialog carries out what the command run says comes next, each advance followed
// as the drive loop follows it. Steps before the worker's phase run here on the dialog's thread (the
// window waits), the rest on the worker.

#include <QPushButton>

#include "console/HostDialog.h"
#include "session/DriveRun.h"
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

void CHostDialog::Advance(const RunAdvance& advance) {
    Advance(advance, m_runDisplay);
}

void CHostDialog::Advance(const RunAdvance& advance, RunListener& listener) {
    RunAdvance now = advance;
    for (const ExchangeStep* step = FollowAdvance(now, listener); step != nullptr;
         step = FollowAdvance(now, listener)) {
        if (RunsOnWorker(*step)) {
            if (step->phase && m_run->FromCommandList()) {
                // The worker takes over: the template files stay as they are until the command has ended.
                m_btnTemplateFile->setEnabled(false);
                m_btnSecondTemplateFile->setEnabled(false);
            }
            StartExchange(*step);
            return;
        }
        bool exchanged = false;
        {
            const LineWait wait(*this);
            exchanged = RunExchangeStep(m_connection, *step, m_transportBoxes);
        }
        if (!exchanged) {
            // The exchange has shown its own message, if it had one.
            OnDisconnect();
            return;
        }
        now = m_run->Exchanged(true, m_connection.Buffer());
    }
    m_run.reset();
    ApplyExchangeGate();
}

void CHostDialog::RunDisplay::StepBegins(const ExchangeStep& step) {
    if (step.armCancel && step.armCancel->count() == 0) {
        m_dialog.m_btnFpCancel->setEnabled(true);
    }
    if (step.prompt != nullptr) {
        m_dialog.m_strResult = step.prompt;
    }
    m_dialog.ShowStepPacket(step);
    m_dialog.m_wCmdCode = step.code;
}

void CHostDialog::RunDisplay::Answered(const ResponseView& view, const std::optional<TemplateRecord>& received,
                                       bool /*goesOn*/) {
    m_dialog.ShowResponse(view, received);
}
