// The run itself: the order of the checks, how each command goes over the line, and how every packet that
// comes back is judged, whatever check sent its command.

#include <algorithm>
#include <system_error>

#include "base/StringFormat.h"
#include "command/CommandRows.h"
#include "command/PacketText.h"
#include "conformance/ConformanceJudge.h"
#include "conformance/ConformanceRunner.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "session/DriveRun.h"
#include "session/StepExchange.h"

namespace {

using enum CheckId;
using Clock = std::chrono::steady_clock;

// A check that says the same thing many times shows this many of its lines.
constexpr std::size_t kLinesShown = 8;
// An answer that should be the last: how long the line must then stay quiet.
constexpr std::uint32_t kQuietMs = 100;

// Widens each char to one char32_t without decoding, so the text reaches CommandInput character by
// character.
std::u32string Typed(const std::string& text) {
    return {text.begin(), text.end()};
}

// Ranks verdicts so that Report's stable sort puts the worst item first and makes it the check's
// verdict: Fail before Warn before Pass before Skip.
int Severity(Verdict verdict) {
    switch (verdict) {
        case Verdict::Fail:
            return 0;
        case Verdict::Warn:
            return 1;
        case Verdict::Pass:
            return 2;
        case Verdict::Skip:
            return 3;
    }
    // A verdict outside the switch ranks with Skip.
    return 3;
}

// "12 responses right; their LEN: 2 (x10), 4 (x2)".
std::string LenTally(const std::map<std::uint16_t, int>& lens, const char* one, const char* many) {
    // total sums the counts over every LEN, so Counted uses the singular only when exactly one
    // packet came overall.
    int total = 0;
    std::string tally;
    for (const auto& [len, count] : lens) {
        total += count;
        tally += (tally.empty() ? "" : ", ") + Format("%u (x%d)", len, count);
    }
    return Counted(total, one, many) + " right; their LEN: " + tally;
}

}  // namespace

// Only the last packet is read. With no packet, or one too short for the word, the result is 0,
// which is why Accepted and Refused also require Judgeable.
std::uint16_t Answer::Word(std::size_t offset) const {
    if (packets.empty() || packets.back().size() < offset + 2) {
        return 0;
    }
    return ReadWord(packets.back().data(), offset);
}

std::uint16_t Answer::Value() const {
    return Word(OFFSET_VALUE);
}

// Both Accepted and Refused require Judgeable, so an answer that cannot be judged is neither, and
// RET's low byte alone decides between them.
bool Answer::Accepted() const {
    return Judgeable() && (Word(OFFSET_DATA) & 0xFF) == 0;
}

bool Answer::Refused() const {
    return Judgeable() && (Word(OFFSET_DATA) & 0xFF) != 0;
}

// Every packet goes to the outer listener first. Only received bytes are kept, under the mutex,
// for Judge to take.
void PacketTap::Packet(const LoggedPacket& packet) {
    m_outer.Packet(packet);
    if (packet.direction == PacketDirection::Received) {
        std::lock_guard lock(m_mutex);
        m_received.push_back(packet.bytes);
    }
}

// The swap empties the store in one locked step. ExchangeBegins and QuietAfter discard the result,
// using the call only to drop packets.
std::vector<std::vector<std::uint8_t>> PacketTap::TakeReceived() {
    std::lock_guard lock(m_mutex);
    std::vector<std::vector<std::uint8_t>> taken;
    taken.swap(m_received);
    return taken;
}

// m_originals gets one entry per setting, so Restore and CheckRestored index it with the same
// numbers as Settings().
ConformanceRunner::ConformanceRunner(Connection& connection, TimedLine& line, const ConformanceOptions& options,
                                     ExchangeListener& listener, const ConformanceSay& say, ConformanceGate* gate)
    : m_connection(connection),
      m_line(line),
      m_options(options),
      m_tap(listener),
      m_say(say),
      m_gate(gate),
      m_originals(Settings().size()) {}

ConformanceReport RunConformance(Connection& connection, TimedLine& line, const ConformanceOptions& options,
                                 ExchangeListener& listener, const ConformanceSay& say, ConformanceGate* gate) {
    ConformanceRunner runner(connection, line, options, listener, say, gate);
    return runner.Run();
}

// The order is required. No module ends the run at once. Restore fills m_report.notRestored, which
// CheckRestored reports. SummariseObservers comes after every command, since it totals the
// counters that Judge kept over the whole run.
ConformanceReport ConformanceRunner::Run() {
    CheckTestConnection();
    if (m_report.noModule) {
        return Report();
    }
    CheckQueries();
    CheckTemplateAgreement();
    CheckTemplateRoundTrip();
    for (std::size_t setting = 0; setting < Settings().size(); ++setting) {
        CheckSetGet(setting);
    }
    CheckRefuseTemplateNumber();
    for (std::size_t setting = 0; setting < Settings().size(); ++setting) {
        CheckRefusals(setting);
    }
    CheckCancelIdle();
    CheckCancelCapture();
    CheckFingerSeries();
    CheckLatency();
    // What may lose a template or lock the module, once everything else has been seen.
    CheckDeleteEnrolled();
    CheckDevicePassword();
    CheckBaudRate();
    CheckClearAll();
    Restore();
    CheckRestored();
    // Last: a module in standby or in its loader may not answer again.
    CheckAcknowledged(Standby, CMD_ENTER_STANDBY_MODE);
    CheckAcknowledged(IspMode, CMD_ENTER_ISP_MODE);
    SummariseObservers();
    return Report();
}

// Adds the time since Begin to the current check and clears m_current, so a check begun more than
// once adds up its time.
void ConformanceRunner::EndCheckTime() {
    if (m_current) {
        m_records[static_cast<std::size_t>(*m_current)].took += Clock::now() - m_currentSince;
        m_current.reset();
    }
}

// The reasons not to run are tested in order, and the first that applies sets notRun. Only when
// none applies does the check become current and return true. evenAfterStop lets a check such as
// Restored run after a stop.
bool ConformanceRunner::Begin(CheckId id, bool evenAfterStop) {
    EndCheckTime();
    const Clock::time_point now = Clock::now();
    Record& record = m_records[static_cast<std::size_t>(id)];
    const CheckNeeds needs = CheckOf(id).needs;
    if (needs == CheckNeeds::Finger && !m_options.finger) {
        record.notRun = "not run: needs --finger, an operator who places a finger when asked";
    } else if (needs == CheckNeeds::Destructive && !m_options.destructive) {
        record.notRun = "not run: needs --destructive";
    } else if (id == DevicePassword && m_connection.Password()) {
        // It would set a password of its own over the operator's, then clear it.
        record.notRun = "not run: the module has a device password of its own";
    } else if (m_lineGone) {
        record.notRun = "not run: the line is gone";
    } else if (m_stopped && !evenAfterStop) {
        record.notRun = "not run: the run was stopped";
    } else {
        m_current = id;
        m_currentSince = now;
        return true;
    }
    return false;
}

void ConformanceRunner::Note(CheckId id, Verdict verdict, std::string text) {
    m_records[static_cast<std::size_t>(id)].items.push_back({verdict, std::move(text)});
}

// all_of over no items is true, so a check with nothing noted yet counts as clean.
bool ConformanceRunner::Clean(CheckId id) const {
    const std::vector<Item>& items = m_records[static_cast<std::size_t>(id)].items;
    return std::all_of(items.begin(), items.end(), [](const Item& item) { return item.verdict == Verdict::Pass; });
}

// When an answer cannot be judged, the first matching reason becomes a Skip item. An answer
// faulted by FrameAnswered falls through to the later reasons, since the frame-answered fault is
// already noted under that check.
bool ConformanceRunner::Usable(CheckId id, const Answer& answer) {
    // A command that a stop cancelled, or cut off between two of its answers, says nothing of the module.
    const bool cancelledByAStop = m_stopped && (answer.end == RunEnd::Cancelled || answer.end == RunEnd::Running);
    if (answer.Judgeable() && !cancelledByAStop) {
        return true;
    }
    std::string why;
    if (answer.faultedBy && *answer.faultedBy != FrameAnswered) {
        why = std::string("its answer fails ") + CheckOf(*answer.faultedBy).name;
    } else if (m_lineGone) {
        why = "the line is gone";
    } else if (cancelledByAStop) {
        why = "the run was stopped during it";
    } else if (m_stopped && !answer.faultedBy) {
        why = "the run was stopped";
    } else {
        why = "no answer (frame-answered)";
    }
    Skip(id, CommandLabel(answer.code) + " not judged: " + why);
    return false;
}

Answer ConformanceRunner::Ask(std::uint16_t code, std::initializer_list<std::uint16_t> words) {
    CommandRun run = CommandRun::Single(code, Words(words));
    return Drive(run, code);
}

// Runs only when the connection holds a password, and its answer is not checked.
void ConformanceRunner::Reauthorize() {
    if (m_connection.Password()) {
        CommandRun run = CommandRun::Single(CMD_AUTHORIZE_DEVICE_PASSWORD, *m_connection.Password());
        Drive(run, CMD_AUTHORIZE_DEVICE_PASSWORD);
    }
}

Answer ConformanceRunner::AskRow(std::uint16_t code, const std::string& param, const TemplateRecord& record,
                                 bool sayPrompts) {
    CommandInput input;
    input.param = Typed(param);
    // A template the run sends comes from the module, not from a file; the row only asks that one was chosen.
    input.templatePath = "module";
    CommandRun run(*CommandRowOf(code), input, m_enrollMark);
    return Drive(run, code, record, nullptr, sayPrompts);
}

// When MaySend refuses, the answer carries only its code and no packets, so Judgeable-based tests
// treat it as unanswered.
Answer ConformanceRunner::Drive(CommandRun& run, std::uint16_t code, const TemplateRecord& record, CancelTimer* timer,
                                bool sayPrompts) {
    Answer answer;
    answer.code = code;
    if (!MaySend()) {
        return answer;
    }
    JudgedLine judged(*this, answer, timer, sayPrompts);
    const DriveOutcome outcome = DriveRun(run, run.Begin(record), judged.Line(), judged, m_restoring);
    // A stop before the run finished returns without end or received, and a cancellable step is
    // left in m_captureLeft for Restore to cancel.
    if (outcome.stoppedBefore) {
        // A stop between two answers of a capture: the module may wait for a finger still.
        if (outcome.stoppedBefore->cancellable) {
            m_captureLeft = outcome.stoppedBefore->code;
        }
        return answer;
    }
    answer.end = outcome.end;
    answer.received = outcome.received;
    return answer;
}

// m_restoring is passed as finishing, so the gate can let restoring exchanges through after a
// stop.
bool ConformanceRunner::Step(const ExchangeStep& step, Answer& answer) {
    JudgedLine judged(*this, answer);
    return judged.Enter({.finishing = m_restoring}) && ExchangeInGate(step, judged.Line(), judged);
}

// With no gate, entry always succeeds. A refused entry marks the whole run stopped.
bool ConformanceRunner::JudgedLine::Enter(const GateEntry& entry) {
    if (m_runner.m_gate == nullptr || m_runner.m_gate->Enter(entry)) {
        return true;
    }
    m_runner.m_stopped = true;
    return false;
}

// The flag is cleared first, so a cancel the gate wrote during an earlier exchange is not counted
// again.
void ConformanceRunner::JudgedLine::Leave() {
    m_gateCancelled = false;
    if (m_runner.m_gate != nullptr) {
        m_runner.m_gate->Leave();
        m_gateCancelled = m_runner.m_gate->TakeCancelWritten();
    }
}

// A cancel counts as written whether the gate wrote it or the timer did.
bool ConformanceRunner::JudgedLine::TakeCancelWritten() {
    return m_gateCancelled || (m_timer != nullptr && m_timer->Written());
}

void ConformanceRunner::JudgedLine::StepBegins(const ExchangeStep& step) {
    if (m_sayPrompts && step.prompt != nullptr) {
        m_runner.m_say(step.prompt);
    }
}

// Only an answer that lets the exchange go on is spoken, and only when prompts are being said.
void ConformanceRunner::JudgedLine::Answered(const ResponseView& view,
                                             const std::optional<TemplateRecord>& /*received*/, bool goesOn) {
    if (m_sayPrompts && goesOn) {
        m_runner.m_say(view.result);
    }
}

// Drains the line's timings and the tap, so that Judge sees only this exchange's bytes.
void ConformanceRunner::JudgedLine::ExchangeBegins(const ExchangeStep& /*step*/) {
    m_runner.m_line.TakeActivity();  // nothing from before counts for this exchange
    m_runner.m_tap.TakeReceived();
}

// Only the first exchange to see the gate stopped sets m_stopped and may record a capture left
// waiting. Every exchange is then judged with the activity taken here.
void ConformanceRunner::JudgedLine::ExchangeEnded(const ExchangeStep& step, bool exchanged) {
    ConformanceGate* gate = m_runner.m_gate;
    if (gate != nullptr && gate->Stopped() && !m_runner.m_stopped) {
        m_runner.m_stopped = true;
        // The stop ended a finger wait that was not cancelled yet.
        if (!exchanged && step.cancellable && !m_gateCancelled) {
            m_runner.m_captureLeft = step.code;
        }
    }
    m_runner.Judge(step, exchanged, m_runner.m_line.TakeActivity(), m_answer);
}

// sent is taken from the first write of the answer's first step only. firstByte keeps the earliest
// successful read over all steps, and lastByte keeps the latest.
void ConformanceRunner::Judge(const ExchangeStep& step, bool exchanged, const TimedLine::Activity& activity,
                              Answer& answer) {
    const bool data = step.op == ExchangeOp::SendData || step.op == ExchangeOp::ReceiveData;
    NoteGaps(step.code, activity);
    if (!answer.sent && !activity.writesEnded.empty()) {
        answer.sent = activity.writesEnded.front();
    }
    for (const TimedLine::ReadTiming& read : activity.reads) {
        if (read.outcome == LineOutcome::Ok && read.count > 0) {
            answer.firstByte = answer.firstByte.value_or(read.firstByte);
            answer.lastByte = read.lastByte;
        }
    }
    const std::vector<std::vector<std::uint8_t>> received = m_tap.TakeReceived();
    // No bytes after a completed exchange need no fault. No bytes when the exchange did not
    // complete goes to NothingCame.
    if (received.empty()) {
        if (!exchanged) {
            NothingCame(step, activity, answer);
        }
        return;
    }
    const CheckId frame = data ? FrameData : FrameResponse;
    bool captureAnswered = false;
    for (const std::vector<std::uint8_t>& bytes : received) {
        answer.packets.push_back(bytes);
        // What a packet answers is its own RCM once its frame is right: after a cancel, that may be 0130.
        // The cancel of a capture a stop left waiting may meet the capture's own answer first.
        const std::uint16_t code = AnswerOfCancelledCapture(step, bytes) ? *m_captureCancelled : step.code;
        captureAnswered = captureAnswered || code != step.code;
        const std::string where = CommandLabel(code) + ": ";
        // A packet whose frame fails gets no further checks and is not tallied.
        const auto frameProblem = data ? DataFrameProblem(code, bytes) : ResponseFrameProblem(code, bytes);
        if (frameProblem) {
            Fault(answer, frame, where + *frameProblem + ": " + PacketBytes(bytes));
            continue;
        }
        ++m_answered;
        // A response's LEN word is tallied too, though SummariseObservers reports those LENs as
        // not judged.
        ++(data ? m_dataLens : m_responseLens)[ReadWord(bytes.data(), OFFSET_LEN)];
        if (const auto problem = ValueProblem(code, bytes)) {
            Fault(answer, ResultValues, where + *problem + ": " + PacketBytes(bytes));
        } else if (bytes[OFFSET_DATA] == 0) {
            ++m_successes;
        }
        if (const auto problem = ErrorCodeProblem(bytes)) {
            Fault(answer, ResultErrors, where + *problem + ": " + PacketBytes(bytes));
        } else if (bytes[OFFSET_DATA] != 0) {
            ++m_failures;
        }
        if (const auto record = CarriedTemplate(code, bytes)) {
            if (HasValidChecksum(*record)) {
                ++m_templates;
            } else {
                Fault(answer, FrameTemplate,
                      where + "the template's own checksum " + Hex4(ReadWord(record->data(), TEMPLATE_DATA_SIZE)) +
                          ", but its 496 bytes sum to " + Hex4(TemplateChecksum(*record)));
            }
        }
    }
    // Packets came, yet the exchange did not complete. That is charged to FrameAnswered, unless a
    // packet already failed a frame check or was the cancelled capture's own answer.
    if (!exchanged && !answer.faultedBy && !captureAnswered) {
        Fault(answer, FrameAnswered,
              CommandLabel(step.code) + ": its answer was not taken: " + PacketBytes(received.back()));
    }
}

// True only while the answer to an FP CANCEL is being received after a stop left a capture
// waiting, and the packet's RCM is that capture's code.
bool ConformanceRunner::AnswerOfCancelledCapture(const ExchangeStep& step, std::span<const std::uint8_t> bytes) const {
    return m_captureCancelled && step.code == CMD_FP_CANCEL && step.op == ExchangeOp::ReceiveResponse &&
           bytes.size() >= OFFSET_CODE + 2 && ReadWord(bytes.data(), OFFSET_CODE) == *m_captureCancelled;
}

// The first faulting check stays in faultedBy, so Usable names the earliest rule the answer broke.
void ConformanceRunner::Fault(Answer& answer, CheckId id, const std::string& text) {
    Fail(id, text);
    answer.faultedBy = answer.faultedBy.value_or(id);
}

// Reads are examined in turn. No read at all means the command was never written and the line is
// treated as gone. A time-out is a missing answer. Any other outcome is a line failure reported
// with its OS error text.
void ConformanceRunner::NothingCame(const ExchangeStep& step, const TimedLine::Activity& activity, Answer& answer) {
    const std::string what = CommandLabel(step.code);
    if (m_stopped) {
        return;  // the stop ended the wait
    }
    if (activity.reads.empty()) {
        m_lineGone = true;
        Fault(answer, FrameAnswered, what + ": the command could not be written");
        return;
    }
    const TimedLine::ReadTiming& read = activity.reads.back();
    if (read.outcome == LineOutcome::TimedOut) {
        Fault(answer, FrameAnswered,
              what + Format(": no answer within %u ms", m_connection.ReceiveTimeoutFor(step.code)));
        return;
    }
    m_lineGone = true;
    Fault(answer, FrameAnswered,
          what + Format(": the line failed after %u bytes of the answer (", read.count) +
              std::generic_category().message(read.osError) + ")");
}

// The cancel is bracketed by the gate like an exchange. TakeActivity then drops its timings so
// that the next Judge does not see them. A failed write marks the line gone.
bool ConformanceRunner::SendCancel() {
    if (m_gate != nullptr && !m_gate->Enter({.finishing = m_restoring})) {
        m_stopped = true;
        return false;
    }
    const bool written = WriteCancel(m_connection, m_connection.NormalTimeout(), m_tap);
    if (m_gate != nullptr) {
        m_gate->Leave();
        m_stopped = m_stopped || m_gate->Stopped();
    }
    m_line.TakeActivity();
    if (!written) {
        m_lineGone = true;
        Fail(FrameAnswered, CommandLabel(CMD_FP_CANCEL) + ": the command could not be written");
    }
    return written;
}

// Reads up to one fixed packet within kQuietMs. Any bytes found go through the tap as a captured
// packet so the listener logs them, then are taken back so no later Judge counts them.
std::optional<std::string> ConformanceRunner::QuietAfter(std::uint16_t code) {
    if (m_gate != nullptr && !m_gate->Enter({.finishing = m_restoring})) {
        m_stopped = true;
        return std::nullopt;
    }
    std::array<std::uint8_t, FIXED_PACKET_SIZE> extra{};
    // Nothing coming is what is hoped for: only what did come counts here.
    const std::size_t count = m_line.Read(extra, kQuietMs).count;
    if (m_gate != nullptr) {
        m_gate->Leave();
        m_stopped = m_stopped || m_gate->Stopped();
    }
    m_line.TakeActivity();
    if (count == 0) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> bytes(extra.data(), count);
    m_tap.Packet(CapturePacket(PacketDirection::Received, bytes, "after the last answer"));
    m_tap.TakeReceived();
    return Format("%zu bytes more came after the answer to ", count) + CommandLabel(code) + ": " + PacketBytes(bytes);
}

// A Pass or Skip is added only to checks that have nothing but passes, and each becomes a Skip
// when its counter is zero.
void ConformanceRunner::SummariseObservers() {
    if (Clean(FrameAnswered)) {
        Pass(FrameAnswered, Counted(m_answered, "answer", "answers") + ", each before its time-out");
    }
    if (Clean(FrameResponse)) {
        Pass(FrameResponse, LenTally(m_responseLens, "response", "responses") + " (not judged)");
    }
    if (m_dataLens.empty() && Clean(FrameData)) {
        Skip(FrameData, "no data packet came");
    } else if (Clean(FrameData)) {
        Pass(FrameData, LenTally(m_dataLens, "data packet", "data packets"));
    }
    if (m_templates == 0 && Clean(FrameTemplate)) {
        Skip(FrameTemplate, "no template came");
    } else if (Clean(FrameTemplate)) {
        Pass(FrameTemplate, Counted(m_templates, "template", "templates") + ", each passing its own checksum");
    }
    if (m_successes == 0 && Clean(ResultValues)) {
        Skip(ResultValues, "no success came");
    } else if (Clean(ResultValues)) {
        Pass(ResultValues, Counted(m_successes, "success", "successes") + ", each value in range");
    }
    if (m_failures == 0 && Clean(ResultErrors)) {
        Skip(ResultErrors, "no failure came");
    } else if (Clean(ResultErrors)) {
        Pass(ResultErrors, Counted(m_failures, "failure", "failures") + ", each with a known error code");
    }
    SummariseGaps();
}

// A check with no items is a Skip, with its notRun text or a default. Otherwise its worst item
// sets the verdict, and at most kLinesShown lines are kept. With 11 items, for example, 8 lines
// are shown, then "... and 3 more".
ConformanceReport ConformanceRunner::Report() {
    EndCheckTime();
    for (const ConformanceCheck& check : ConformanceChecks()) {
        const Record& record = m_records[static_cast<std::size_t>(check.id)];
        CheckOutcome& outcome = m_report.Of(check.id);
        outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(record.took);
        if (record.items.empty()) {
            outcome.verdict = Verdict::Skip;
            outcome.evidence = {record.notRun.value_or(m_report.noModule ? "not run: no module answered" : "not run")};
            continue;
        }
        std::vector<Item> items = record.items;
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return Severity(a.verdict) < Severity(b.verdict); });
        outcome.verdict = items.front().verdict;
        for (std::size_t i = 0; i < items.size() && i < kLinesShown; ++i) {
            outcome.evidence.push_back(items[i].text);
        }
        if (items.size() > kLinesShown) {
            outcome.evidence.push_back(Format("... and %zu more", items.size() - kLinesShown));
        }
    }
    m_report.stopped = m_stopped;
    return m_report;
}
