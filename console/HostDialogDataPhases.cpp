// A command's exchange, phase by phase: the phases before the worker's run here on the dialog's thread
// (the window waits), the rest on the worker.

#include <QPushButton>

#include "console/HostDialog.h"
#include "protocol/PacketFrame.h"

void CHostDialog::RunCommand(const CommandRow& row) {
    if (!PacketBufferFree()) {
        return;
    }
    if (row.disconnectOffBeforeFiles) {
        m_btnDisconnect->setEnabled(false);
    }
    if (!LoadTemplatesFor(row)) {
        return;
    }
    m_btnDisconnect->setEnabled(false);
    if (ReceivesTemplate(row)) {
        m_byTemplate.fill(0);
    }
    if (row.cancel == CancelArming::AtSend) {
        m_btnFpCancel->setEnabled(true);
    }
    const CommandInput input = Input();
    for (std::size_t index = 0; index < row.phases.size(); ++index) {
        const Phase& phase = row.phases[index];
        if (static_cast<int>(index) == row.promptAtPhase) {
            m_strResult = "Input your finger";
        }
        BuildPhasePacket(phase.step, row, input, m_byTemplate, m_bySecondTemplate);
        ShowPhasePacket(row, phase.step, input);
        m_wCmdCode = row.code;
        if (phase.onWorker) {
            m_btnTemplateFile->setEnabled(false);
            m_btnSecondTemplateFile->setEnabled(false);
            StartExchange();
            if (row.cancel == CancelArming::AfterHandOver) {
                ArmCancelLater(row.cancelDelayMs);
            }
            return;
        }
        if (!RunPhaseHere(phase.step, row.code)) {
            OnDisconnect();
            return;
        }
        // A refusal by the module ends the command with its response.
        if (index + 1 < row.phases.size() && GetPacketWord(OFFSET_DATA) != 0) {
            break;
        }
    }
    ShowResponse(row.code);
}

bool CHostDialog::RunPhaseHere(PhaseStep step, std::uint16_t code) {
    const LineWait wait(*this);
    return RunPhase(m_exchange, step, code);
}
