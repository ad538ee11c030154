#include "command/CommandRun.h"

#include <algorithm>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"

namespace {

constexpr const char* kInputYourFinger = "Input your finger";

std::vector<std::uint8_t> WordThenTemplate(std::uint16_t word, const TemplateRecord& record) {
    std::vector<std::uint8_t> data = Words({word});
    data.insert(data.end(), record.begin(), record.end());
    return data;
}

// Fourteen bytes, one per character; a character of more than one byte never passes the check.
std::vector<std::uint8_t> PasswordBytes(const std::u32string& password) {
    std::vector<std::uint8_t> bytes(DEVICE_PASSWORD_SIZE, 0);
    std::transform(password.begin(), password.begin() + std::min<std::size_t>(password.size(), bytes.size()),
                   bytes.begin(), [](char32_t c) { return static_cast<std::uint8_t>(c); });
    return bytes;
}

void Build(ExchangeStep& step, PacketKind kind, std::span<const std::uint8_t> data = {}) {
    step.packetSize = BuildPacket(step.packet, kind, step.code, data);
    step.op = kind == PacketKind::Command ? ExchangeOp::SendCommand : ExchangeOp::SendData;
}

}  // namespace

CommandRun::CommandRun(const CommandRow& row, const CommandInput& input, bool& enrollMark)
    : m_row(&row), m_code(row.code), m_input(input), m_enrollMark(&enrollMark) {
    if (!row.keepsEnrollRecord) {
        enrollMark = false;
    }
    m_input.enrollStored = enrollMark;
    if (row.check != nullptr) {
        m_refusal = row.check(m_input);
    }
}

ExchangeStep CommandPacketStep(std::uint16_t code, std::span<const std::uint8_t> data) {
    ExchangeStep step;
    step.code = code;
    step.phase = 0;
    Build(step, PacketKind::Command, data);
    return step;
}

CommandRun CommandRun::Single(std::uint16_t code, std::span<const std::uint8_t> data) {
    CommandRun run;
    run.m_code = code;
    ExchangeStep step = CommandPacketStep(code, data);
    step.cancellable = UsesFingerCaptureTimeout(code);
    if (step.cancellable) {
        step.armCancel = std::chrono::milliseconds(0);
    }
    run.m_single = step;
    return run;
}

CommandRun CommandRun::CancelAnswer(bool mayAnswerWaitingCommandFirst) {
    CommandRun run;
    run.m_code = CMD_FP_CANCEL;
    run.m_cancel = CancelState::AwaitingAnswer;
    run.m_mayAnswerWaitingFirst = mayAnswerWaitingCommandFirst;
    return run;
}

ExchangeStep CommandRun::PhaseStepAt(std::size_t phase) const {
    ExchangeStep step;
    step.code = m_code;
    step.phase = phase;
    step.phaseStep = m_row->phases[phase];
    step.intermediate = phase + 1 < m_row->phases.size();
    if (m_row->promptAtPhase == phase) {
        step.prompt = kInputYourFinger;
    }
    if (m_row->cancel) {
        step.cancellable = phase >= m_row->cancel->fromPhase;
        if (phase == m_row->cancel->fromPhase) {
            step.armCancel = m_row->cancel->delay;
        }
    }
    switch (step.phaseStep) {
        case PhaseStep::Request:
            if (m_row->parameter == Parameter::None) {
                Build(step, PacketKind::Command);
            } else if (m_row->parameter == Parameter::Password) {
                Build(step, PacketKind::Command, PasswordBytes(m_input.param));
            } else {
                Build(step, PacketKind::Command, Words({RequestValue(*m_row, m_input)}));
            }
            break;
        case PhaseStep::AnnounceTemplate:
            Build(step, PacketKind::Command, Words({TEMPLATE_SIZE}));
            break;
        case PhaseStep::Template:
            Build(step, PacketKind::CommandData, m_first);
            break;
        case PhaseStep::NumberAndTemplate:
            Build(step, PacketKind::CommandData, WordThenTemplate(RequestValue(*m_row, m_input), m_first));
            break;
        case PhaseStep::FirstOfTwo:
            Build(step, PacketKind::CommandData, WordThenTemplate(1, m_first));
            break;
        case PhaseStep::SecondOfTwo:
            Build(step, PacketKind::CommandData, WordThenTemplate(2, m_second));
            break;
        case PhaseStep::ReceiveData:
            step.op = ExchangeOp::ReceiveData;
            break;
    }
    return step;
}

ExchangeStep CommandRun::FurtherAnswer(std::uint16_t code) const {
    ExchangeStep step;
    step.code = code;
    // Only "Get Feature Data of Captured FP" goes on with a data packet.
    step.op = code == CMD_GET_FEATURE_DATA_OF_CAPTURED_FP ? ExchangeOp::ReceiveData : ExchangeOp::ReceiveResponse;
    step.cancellable = m_cancel == CancelState::None && m_pending && m_pending->cancellable;
    return step;
}

RunAdvance CommandRun::Begin(const TemplateRecord& first, const TemplateRecord& second) {
    m_first = first;
    m_second = second;
    RunAdvance advance;
    if (m_refusal) {
        return End(RunEnd::ModuleFailed);
    }
    if (m_cancel == CancelState::AwaitingAnswer) {
        m_pending = FurtherAnswer(CMD_FP_CANCEL);
    } else {
        m_pending = m_single ? *m_single : PhaseStepAt(0);
    }
    advance.next = m_pending;
    return advance;
}

RunAdvance CommandRun::End(RunEnd end) {
    m_over = true;
    m_pending.reset();
    RunAdvance advance;
    advance.end = end;
    return advance;
}

void CommandRun::CancelWritten() {
    if (!m_over && m_cancel == CancelState::None) {
        m_cancel = CancelState::FollowingCommand;
    }
}

RunAdvance CommandRun::Exchanged(bool succeeded, const PacketBuffer& buffer) {
    if (m_over || !m_pending) {
        return End(RunEnd::LineFailed);
    }
    if (!succeeded) {
        // A module still busy with a command another program left waiting answers that one first.
        if (m_cancel == CancelState::AwaitingAnswer && m_mayAnswerWaitingFirst &&
            buffer.CheckResponse(PREFIX_RESPONSE, buffer.Code())) {
            m_mayAnswerWaitingFirst = false;
            RunAdvance advance;
            advance.next = m_pending;
            return advance;
        }
        return End(RunEnd::LineFailed);
    }
    const ExchangeStep answered = *m_pending;
    if (m_cancel != CancelState::None) {
        return AfterCancel(answered, buffer);
    }
    // An accepted phase lets the command go on; a refusal ends it with its answer.
    if (answered.intermediate && buffer.Word(OFFSET_DATA) == 0) {
        RunAdvance advance;
        m_pending = PhaseStepAt(*answered.phase + 1);
        advance.next = m_pending;
        return advance;
    }
    return Show(m_code, buffer);
}

RunAdvance CommandRun::Show(std::uint16_t code, const PacketBuffer& buffer) {
    RunAdvance advance;
    advance.shown = InterpretResponse(code, buffer.data());
    const ResponseView& view = *advance.shown;
    if (view.enrollStored && m_enrollMark != nullptr) {
        *m_enrollMark = true;
    }
    if (view.templateOffset) {
        TemplateRecord record{};
        std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(*view.templateOffset), record.size(), record.begin());
        advance.received = record;
    }
    if (view.next == NextStep::ReceiveMore) {
        m_pending = FurtherAnswer(code);
        advance.next = m_pending;
        return advance;
    }
    const bool succeeded = buffer[OFFSET_DATA] == 0 && view.beep != Beep::Failure;
    RunAdvance ended = End(succeeded ? RunEnd::Succeeded : RunEnd::ModuleFailed);
    ended.shown = std::move(advance.shown);
    ended.received = advance.received;
    return ended;
}

RunAdvance CommandRun::AfterCancel(const ExchangeStep& answered, const PacketBuffer& buffer) {
    if (m_cancel == CancelState::AwaitingAnswer) {
        RunAdvance ended = Show(CMD_FP_CANCEL, buffer);
        if (m_code != CMD_FP_CANCEL) {
            ended.end = RunEnd::Cancelled;  // a command was cancelled; a cancel on its own has its own verdict
        }
        return ended;
    }
    // The module may have had more to say before it saw the cancel: a phase's answer with the data still to
    // come, or a prompt of a series. Whatever it is, it is the command's, and not shown.
    RunAdvance advance;
    if (answered.intermediate && buffer.Word(OFFSET_DATA) == 0 &&
        m_row->phases[*answered.phase + 1] == PhaseStep::ReceiveData) {
        m_pending = PhaseStepAt(*answered.phase + 1);
        m_pending->cancellable = false;
        m_pending->armCancel.reset();
    } else if (!answered.intermediate && InterpretResponse(m_code, buffer.data()).next == NextStep::ReceiveMore) {
        m_pending = FurtherAnswer(m_code);
    } else {
        m_cancel = CancelState::AwaitingAnswer;
        m_pending = FurtherAnswer(CMD_FP_CANCEL);
    }
    advance.next = m_pending;
    return advance;
}
