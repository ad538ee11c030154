/*
 * Drives one command through its exchange as a small state machine. A run is made from a row, with
 * its input checked at once, or from a raw Single code, or as a lone CancelAnswer. Begin returns
 * the first ExchangeStep, and the caller reports each performed step to Exchanged, which returns
 * the next step or an end. CancelWritten tells the run that an FP CANCEL went out, so later
 * answers are followed only until the cancel's own answer. Show turns each answer into a view,
 * takes any template it carries and sets the shared enroll mark.
 */
#include "command/CommandRun.h"

#include <algorithm>
#include <vector>

#include "base/StringFormat.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"

namespace {

constexpr const char* kInputYourFinger = "Input your finger";

// The word goes first, then the template bytes, as the NumberAndTemplate, FirstOfTwo and
// SecondOfTwo packets expect.
std::vector<std::uint8_t> WordThenTemplate(std::uint16_t word, const TemplateRecord& record) {
    std::vector<std::uint8_t> data = Words({word});
    data.insert(data.end(), record.begin(), record.end());
    return data;
}

// Fourteen bytes, one per character; a character of more than one byte never passes the check.
std::vector<std::uint8_t> PasswordBytes(const std::u32string& password) {
    // Zero-filled, so a shorter password ends in zeros and a longer one is cut at
    // DEVICE_PASSWORD_SIZE; for example, "ab" gives two bytes and twelve zeros.
    std::vector<std::uint8_t> bytes(DEVICE_PASSWORD_SIZE, 0);
    std::transform(password.begin(), password.begin() + std::min<std::size_t>(password.size(), bytes.size()),
                   bytes.begin(), [](char32_t c) { return static_cast<std::uint8_t>(c); });
    return bytes;
}

// Builds into the step's own buffer and picks the send op from the packet kind.
void Build(ExchangeStep& step, PacketKind kind, std::span<const std::uint8_t> data = {}) {
    step.packetSize = BuildPacket(step.packet, kind, step.code, data);
    step.op = kind == PacketKind::Command ? ExchangeOp::SendCommand : ExchangeOp::SendData;
}

}  // namespace

// Every command except those that keep the record clears the shared mark first, so the check sees
// the mark as it will stand. A refusal is only stored here; Begin ends the run with it before
// anything is sent.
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

// A phase counts as accepted when the word at OFFSET_DATA is zero.
bool PhaseAccepted(const PacketBuffer& answer) {
    return answer.Word(OFFSET_DATA) == 0;
}

ExchangeStep CommandPacketStep(std::uint16_t code, std::span<const std::uint8_t> data) {
    ExchangeStep step;
    step.code = code;
    step.phase = 0;
    Build(step, PacketKind::Command, data);
    return step;
}

// A raw code with no row: m_row stays null, so the run has one step and never moves to a next
// phase. A code that uses the finger-capture timeout may be cancelled at once.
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

// Builds no packet of its own; Begin only waits for the answer to FP CANCEL, and the late variant
// first allows one answer to a command that was left waiting.
CommandRun CommandRun::CancelAnswer(bool mayAnswerWaitingCommandFirst) {
    CommandRun run;
    run.m_code = CMD_FP_CANCEL;
    run.m_stage = mayAnswerWaitingCommandFirst ? Stage::LoneCancelLate : Stage::LoneCancel;
    return run;
}

// Covers every stage entered after a cancel is written, plus the lone-cancel runs.
bool CommandRun::Cancelling() const {
    return m_stage == Stage::PhaseUnseen || m_stage == Stage::SeriesUnseen || m_stage == Stage::CancelAnswer ||
           m_stage == Stage::LoneCancel || m_stage == Stage::LoneCancelLate;
}

// Example: verify-downloaded cancels from phase 1 after 200 ms. Phase 0 is not cancellable; phase
// 1 is cancellable and arms the 200 ms; any later phase stays cancellable without re-arming.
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
            // Nothing is built; the step only waits for the data response.
            step.op = ExchangeOp::ReceiveData;
            break;
    }
    return step;
}

// A receive-only step for the given code; no packet is built.
ExchangeStep CommandRun::FurtherAnswer(std::uint16_t code, bool cancellable) const {
    ExchangeStep step;
    step.code = code;
    step.op = ExchangeOp::ReceiveResponse;
    step.cancellable = cancellable;
    return step;
}

// A single code keeps its own setting, and a row's series may be cancelled once the run has
// reached the cancel phase.
bool CommandRun::SeriesCancellable() const {
    if (m_single) {
        return m_single->cancellable;
    }
    return m_row->cancel && m_phase >= m_row->cancel->fromPhase;
}

RunAdvance CommandRun::Await(Stage stage, const ExchangeStep& step) {
    m_stage = stage;
    RunAdvance advance;
    advance.next = step;
    return advance;
}

RunAdvance CommandRun::End(RunEnd end) {
    m_stage = Stage::Over;
    RunAdvance advance;
    advance.end = end;
    return advance;
}

// The templates are stored even on refusal, and a refused run ends as ModuleFailed without any
// step.
RunAdvance CommandRun::Begin(const TemplateRecord& first, const TemplateRecord& second) {
    m_first = first;
    m_second = second;
    if (m_refusal) {
        return End(RunEnd::ModuleFailed);
    }
    if (m_stage == Stage::LoneCancel || m_stage == Stage::LoneCancelLate) {
        return Await(m_stage, FurtherAnswer(CMD_FP_CANCEL, false));
    }
    m_phase = 0;
    return Await(Stage::Phase, m_single ? *m_single : PhaseStepAt(0));
}

// Only a run waiting in Phase or Series records the cancel; other stages are left as they are, so
// a second call changes nothing.
void CommandRun::CancelWritten() {
    if (m_stage == Stage::Phase) {
        m_stage = Stage::PhaseUnseen;
    } else if (m_stage == Stage::Series) {
        m_stage = Stage::SeriesUnseen;
    }
}

// NotBegun and Over have nothing to wait for; a report in either ends the run as LineFailed.
RunAdvance CommandRun::Exchanged(bool succeeded, const PacketBuffer& buffer) {
    switch (m_stage) {
        case Stage::NotBegun:
        case Stage::Over:
            break;
        case Stage::Phase:
        case Stage::Series:
            return succeeded ? Answered(buffer) : End(RunEnd::LineFailed);
        case Stage::PhaseUnseen:
        case Stage::SeriesUnseen:
            return succeeded ? FollowedUnseen(buffer) : End(RunEnd::LineFailed);
        case Stage::CancelAnswer:
            // The cancel's answer ends the run as Cancelled, whatever outcome it reports.
            return succeeded ? Show(CMD_FP_CANCEL, buffer, false, RunEnd::Cancelled) : End(RunEnd::LineFailed);
        case Stage::LoneCancelLate:
            // A module still busy with a command another program left waiting answers that one first.
            if (!succeeded && buffer.CheckResponse(PREFIX_RESPONSE, buffer.Code())) {
                return Await(Stage::LoneCancel, FurtherAnswer(CMD_FP_CANCEL, false));
            }
            [[fallthrough]];
        case Stage::LoneCancel:
            return succeeded ? Show(CMD_FP_CANCEL, buffer, false) : End(RunEnd::LineFailed);
    }
    return End(RunEnd::LineFailed);
}

CommandRun::Follows CommandRun::AfterAnswer(const PacketBuffer& buffer) const {
    // A next phase exists only for a row in a Phase stage, so Single runs and series answers go
    // straight to GoesOn.
    const bool intermediate = (m_stage == Stage::Phase || m_stage == Stage::PhaseUnseen) && m_row != nullptr &&
                              m_phase + 1 < m_row->phases.size();
    if (intermediate && PhaseAccepted(buffer)) {
        return Follows::NextPhase;
    }
    // The outcome is the byte at OFFSET_DATA, and the value is the word at OFFSET_VALUE.
    if (GoesOn(SeriesOf(m_code), buffer[OFFSET_DATA], buffer.Word(OFFSET_VALUE))) {
        return Follows::FurtherAnswer;
    }
    return Follows::Nothing;
}

// Example: phase 0 of a write, answered with word 0, moves to phase 1 and builds its data packet.
RunAdvance CommandRun::Answered(const PacketBuffer& buffer) {
    switch (AfterAnswer(buffer)) {
        case Follows::NextPhase:
            ++m_phase;
            return Await(Stage::Phase, PhaseStepAt(m_phase));
        case Follows::FurtherAnswer:
            return Show(m_code, buffer, true);
        case Follows::Nothing:
            break;
    }
    return Show(m_code, buffer, false);
}

RunAdvance CommandRun::FollowedUnseen(const PacketBuffer& buffer) {
    switch (AfterAnswer(buffer)) {
        case Follows::NextPhase:
            // The data packet that follows an accepted command comes unasked; a packet of the host's is not
            // sent any more.
            if (m_row->phases[m_phase + 1] == PhaseStep::ReceiveData) {
                ++m_phase;
                ExchangeStep step = PhaseStepAt(m_phase);
                // The data is still taken after the cancel, but it is no longer cancellable and
                // carries no arming.
                step.cancellable = false;
                step.armCancel.reset();
                return Await(Stage::PhaseUnseen, step);
            }
            // Any other next phase is not sent; the run waits for the cancel's answer instead.
            break;
        case Follows::FurtherAnswer:
            // Further answers of the series are still read, now without a cancel.
            return Await(Stage::SeriesUnseen, FurtherAnswer(m_code, false));
        case Follows::Nothing:
            break;
    }
    return Await(Stage::CancelAnswer, FurtherAnswer(CMD_FP_CANCEL, false));
}

// Only a read's data response is compared; for example, slot 5 asked and value 7 in the response
// means another slot's template.
bool CommandRun::AnswersAnotherSlot(std::uint16_t code, const PacketBuffer& buffer) const {
    return code == CMD_READ_TEMPLATE && m_row != nullptr && buffer.Prefix() == PREFIX_RESPONSE_DATA &&
           buffer.Word(OFFSET_VALUE) != RequestValue(*m_row, m_input);
}

// A template of another slot than was asked for (the late answer to a command another program gave up on)
// is no answer to this one: nothing of it is taken.
void CommandRun::RefuseAnotherSlot(ResponseView& view, std::uint16_t slot) const {
    view.result =
        Format("Result : Fail\r\nThe template came for slot %u, not for slot %u", slot, RequestValue(*m_row, m_input));
    view.beep = Beep::Failure;
    view.templateOffset.reset();
    view.templatePath = false;
    view.templateFile = false;
}

// When end is given it overrides the outcome, as for the cancel's answer.
RunAdvance CommandRun::Show(std::uint16_t code, const PacketBuffer& buffer, bool goesOn, std::optional<RunEnd> end) {
    RunAdvance advance;
    advance.shown = InterpretResponse(code, buffer.data());
    const ResponseView& view = *advance.shown;
    // An answer that reports enrollment stored sets the shared mark, which later runs read in
    // their constructor.
    if (view.enrollStored && m_enrollMark != nullptr) {
        *m_enrollMark = true;
    }
    // A refused template is not copied, so received stays empty and a read ends as ModuleFailed
    // below.
    if (view.templateOffset && AnswersAnotherSlot(code, buffer)) {
        RefuseAnotherSlot(*advance.shown, buffer.Word(OFFSET_VALUE));
    } else if (view.templateOffset) {
        TemplateRecord record{};
        // Copies a whole record from the offset the interpretation names.
        std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(*view.templateOffset), record.size(), record.begin());
        advance.received = record;
    }
    if (goesOn) {
        // A series answer keeps the run open; the next step waits for the same code, cancellable
        // as SeriesCancellable says.
        m_stage = Stage::Series;
        advance.next = FurtherAnswer(code, SeriesCancellable());
        return advance;
    }
    // The module reports success, and an answer that is to carry a template carries one.
    const bool succeeded = buffer[OFFSET_DATA] == 0 && (advance.received || !CarriesTemplate(code));
    m_stage = Stage::Over;
    advance.end = end.value_or(succeeded ? RunEnd::Succeeded : RunEnd::ModuleFailed);
    return advance;
}
