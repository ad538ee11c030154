// Commands that wait for a finger: FP CANCEL while idle and during a capture, and with an operator, the
// prompts of an enrol and a verify in their order.

#include <algorithm>

#include "base/StringFormat.h"
#include "command/ResponseView.h"
#include "conformance/ConformanceJudge.h"
#include "conformance/ConformanceRunner.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Line.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "session/StepExchange.h"

namespace {

using enum CheckId;

// The six progress values an Enroll is expected to report before its template number, in order.
// JudgeSeries compares the successful progress values it collects against this list, position by
// position.
constexpr std::uint16_t kEnrollPrompts[] = {PROGRESS_INPUT_FINGER,   PROGRESS_RELEASE_FINGER, PROGRESS_TWO_MORE,
                                            PROGRESS_RELEASE_FINGER, PROGRESS_ONE_MORE,       PROGRESS_RELEASE_FINGER};
// A Verify is expected to report one Release prompt, then the matched template number.
constexpr std::uint16_t kVerifyPrompts[] = {PROGRESS_RELEASE_FINGER};

// Joins the prompt texts with ", ". A value that ProgressText gives no text for shows as "?", so
// an unknown prompt still keeps its place in the list. An empty list reads "no prompt".
std::string PromptList(const std::vector<std::uint16_t>& prompts) {
    std::string list;
    for (const std::uint16_t prompt : prompts) {
        const std::string text = ProgressText(prompt);
        list += (list.empty() ? "" : ", ") + (text.empty() ? std::string("?") : text);
    }
    return list.empty() ? "no prompt" : list;
}

// A packet succeeded when its byte at OFFSET_DATA is zero. The packet must be long enough to hold
// that byte, since nothing here checks its size.
bool Succeeded(const std::vector<std::uint8_t>& packet) {
    return packet[OFFSET_DATA] == 0;
}

std::uint16_t ValueOf(const std::vector<std::uint8_t>& packet) {
    return ReadWord(packet.data(), OFFSET_VALUE);
}

}  // namespace

// The thread waits until the time at, or until the timer is called off. Only if the time passes
// first does it write FP CANCEL, once, and record whether the write went out. The timer is made
// just before Drive, so the moment counts from the capture's command.
CancelTimer::CancelTimer(Connection& connection, ExchangeListener& listener, std::chrono::steady_clock::time_point at) {
    m_thread = std::thread([this, &connection, &listener, at] {
        // Held while the cancel is written: whoever asks whether it was waits for the answer, since the
        // module may answer the cancel before the write has returned.
        std::unique_lock lock(m_mutex);
        // With a predicate, wait_until returns false only when the deadline passes while
        // m_calledOff is still false. A call-off that comes earlier therefore stops the write.
        if (!m_calledOffChanged.wait_until(lock, at, [this] { return m_calledOff; })) {
            m_written = WriteCancel(connection, connection.NormalTimeout(), listener);
        }
    });
}

// Calling off, then joining, means a timer whose moment has not come writes nothing. It also means
// the thread has ended before the connection and listener it holds by reference can go.
CancelTimer::~CancelTimer() {
    {
        std::lock_guard lock(m_mutex);
        m_calledOff = true;
    }
    m_calledOffChanged.notify_all();
    m_thread.join();
}

// Takes the same mutex as the thread, so a caller asking during the write waits until the write's
// result is stored.
bool CancelTimer::Written() {
    std::lock_guard lock(m_mutex);
    return m_written;
}

// Pending bytes are discarded first, so that any answer read afterwards belongs to this cancel.
// The check passes only if the cancel is accepted and QuietAfter finds nothing further on the
// line.
void ConformanceRunner::CheckCancelIdle() {
    if (!Begin(CancelIdle)) {
        return;
    }
    m_connection.Line().Discard();
    if (!SendCancel()) {
        return;
    }
    CommandRun run = CommandRun::CancelAnswer();
    const Answer answer = Drive(run, CMD_FP_CANCEL);
    if (!Usable(CancelIdle, answer)) {
        return;
    }
    if (!answer.Accepted()) {
        Fail(CancelIdle, CommandLabel(CMD_FP_CANCEL) + ": refused with " + ErrorLabel(answer.Value()) + ": " +
                             PacketBytes(answer.packets.back()));
    } else if (const std::optional<std::string> more = QuietAfter(CMD_FP_CANCEL)) {
        Fail(CancelIdle, *more);
    } else {
        Pass(CancelIdle, CommandLabel(CMD_FP_CANCEL) + ": RET 0000, and nothing more");
    }
}

void ConformanceRunner::CheckCancelCapture() {
    if (!Begin(CancelCapture)) {
        return;
    }
    // Asked now rather than taken from earlier: a line that an earlier failure left to settle is settled by
    // this exchange, so that the capture's command goes out at once and the cancel's moment counts from it.
    const Answer count = Ask(CMD_GET_ENROLL_COUNT);
    if (!Usable(CancelCapture, count)) {
        return;
    }
    // With no template enrolled, Identify Free ends before the cancel's moment, so the cancel
    // could not land during a capture.
    if (!count.Accepted() || count.Value() == 0) {
        Skip(CancelCapture, "no template is enrolled: Identify Free would end at once");
        return;
    }
    Answer answer;
    {
        // The timer lives only in this block. Its destructor joins the thread before the answer is
        // judged, whether or not the cancel was written.
        CancelTimer timer(m_connection, m_tap, std::chrono::steady_clock::now() + m_options.cancelAfter);
        CommandRun run = CommandRun::Single(CMD_IDENTIFY_FREE, {});
        answer = Drive(run, CMD_IDENTIFY_FREE, {}, &timer);
    }
    if (!Usable(CancelCapture, answer)) {
        return;
    }
    std::vector<const std::vector<std::uint8_t>*> captures;
    std::vector<const std::vector<std::uint8_t>*> cancels;
    // Packets are sorted by the command code they carry: those of FP CANCEL are the cancel's
    // answers, and all others belong to the capture.
    for (const std::vector<std::uint8_t>& packet : answer.packets) {
        (ReadWord(packet.data(), OFFSET_CODE) == CMD_FP_CANCEL ? cancels : captures).push_back(&packet);
    }
    const std::string label = CommandLabel(CMD_IDENTIFY_FREE);
    if (cancels.empty()) {
        const std::vector<std::uint8_t>& last = *captures.back();
        Fail(CancelCapture, label + ": ended before FP CANCEL, with " +
                                (Succeeded(last) ? Format("%u", ValueOf(last)) : ErrorLabel(ValueOf(last))));
        return;
    }
    const std::vector<std::uint8_t>& ended = *captures.back();
    const std::vector<std::uint8_t>& cancel = *cancels.front();
    // Only the low byte of a failure's value is compared, because the error code sits there. A
    // success counts as wrong here too, since the capture should have been cut short.
    if (Succeeded(ended) || (ValueOf(ended) & 0xFF) != ERR_CANCELED) {
        Fail(CancelCapture, label + ": its last answer before the cancel's is " +
                                (Succeeded(ended) ? Format("%u", ValueOf(ended)) : ErrorLabel(ValueOf(ended))) +
                                ", not " + ErrorLabel(ERR_CANCELED) + ": " + PacketBytes(ended));
    }
    if (!Succeeded(cancel)) {
        Fail(CancelCapture, CommandLabel(CMD_FP_CANCEL) + ": refused with " + ErrorLabel(ValueOf(cancel)));
    }
    // Both failures above may be recorded together. Only when neither was recorded does the line
    // get its quiet test and the check pass.
    if (Clean(CancelCapture)) {
        if (const std::optional<std::string> more = QuietAfter(CMD_FP_CANCEL)) {
            Fail(CancelCapture, *more);
        } else {
            Pass(CancelCapture, label + ": " + Counted(static_cast<int>(captures.size()), "answer", "answers") +
                                    ", the last " + ErrorLabel(ERR_CANCELED) + "; then " + CommandLabel(CMD_FP_CANCEL) +
                                    ": RET 0000, and nothing more");
        }
    }
}

// Successful progress values become the prompt list, and the verdict is taken from the first case
// that holds. Example: an enrol answering Input, Release, Two More, then an error is in order as
// far as it went, so it warns. The same three prompts ending in a success fail, because a success
// needs all six.
void ConformanceRunner::JudgeSeries(CheckId id, const Answer& answer, std::span<const std::uint16_t> expected,
                                    int slot) {
    if (!Usable(id, answer)) {
        return;
    }
    // A capture of bad quality is taken again: it is no prompt, and not in the order.
    std::vector<std::uint16_t> prompts;
    for (const std::vector<std::uint8_t>& packet : answer.packets) {
        if (Succeeded(packet) && IsProgressValue(ValueOf(packet))) {
            prompts.push_back(ValueOf(packet));
        }
    }
    const std::vector<std::uint8_t>& last = answer.packets.back();
    const bool succeeded = Succeeded(last);
    const std::vector<std::uint16_t> wanted(expected.begin(), expected.end());
    // A prefix of the wanted order counts as in order here. The full count is demanded further
    // down, and only of a success.
    const bool inOrder = prompts.size() <= wanted.size() && std::equal(prompts.begin(), prompts.end(), wanted.begin());
    const std::string said = CommandLabel(answer.code) + Format(" %d: ", slot) + PromptList(prompts);
    // A success whose last value is still a prompt ended without a template number.
    if (succeeded && IsProgressValue(ValueOf(last))) {
        Fail(id, said + ", and no result");
    } else if (!inOrder || (succeeded && prompts.size() != wanted.size())) {
        Fail(id, said + ", where " + PromptList(wanted) + " is the order");
    } else if (!succeeded) {
        // In order as far as it went; what ended it may be the operator's finger as much as the module.
        Warn(id, said + ", then " + ErrorLabel(ValueOf(last)));
    } else if (ValueOf(last) != slot) {
        Fail(id, said + Format(", then template %u", ValueOf(last)));
    } else {
        Pass(id, said + Format(", then template %u", ValueOf(last)));
    }
}

// Verify runs only after an enrol in this call returned the slot's number. Cleanup runs whether or
// not either check did, as long as the line can still send.
void ConformanceRunner::CheckFingerSeries() {
    const bool enrol = Begin(FingerEnroll);
    const std::size_t duplication = SettingIndex(CMD_SET_DUPLICATION_CHECK);
    bool enrolled = false;
    if (enrol && !m_emptySlot) {
        Skip(FingerEnroll, "no empty slot to enrol into");
    } else if (enrol && !m_originals[duplication].value) {
        Skip(FingerEnroll, "the duplication check could not be read: an enrolled finger would be refused");
    } else if (enrol) {
        const int slot = *m_emptySlot;
        // The operator's finger may be enrolled already: it is taken again with the duplication check off.
        const bool switchedOff = *m_originals[duplication].value == 0 || SetSetting(duplication, 0).Accepted();
        const std::optional<bool> filled = SlotFilled(FingerEnroll, slot);
        if (!switchedOff) {
            Skip(FingerEnroll, "the duplication check could not be switched off");
        } else if (filled && !*filled) {
            // The slot is recorded as written before the enrol is sent, so it is emptied again
            // even if the enrol stops halfway.
            m_slotsWritten.insert(slot);
            m_slotsTouched[slot] = false;
            m_say(Format("finger-enroll: place a finger on the sensor when the module asks (slot %d)", slot));
            const Answer answer = AskRow(CMD_ENROLL, std::to_string(slot), {}, true);
            JudgeSeries(FingerEnroll, answer, kEnrollPrompts, slot);
            // Enrolled only if the final answer was accepted with exactly this slot's number.
            enrolled = answer.Accepted() && answer.Value() == slot;
        }
    }
    if (Begin(FingerVerify)) {
        if (enrolled) {
            const int slot = *m_emptySlot;
            m_say(Format("finger-verify: place the same finger on the sensor when asked (slot %d)", slot));
            JudgeSeries(FingerVerify, AskRow(CMD_VERIFY, std::to_string(slot), {}, true), kVerifyPrompts, slot);
        } else {
            Skip(FingerVerify, "no finger was enrolled to verify");
        }
    }
    // After a stop, the end of the run puts these back.
    if (CanSend() && m_emptySlot && m_slotsWritten.contains(*m_emptySlot)) {
        EmptyWrittenSlot(FingerEnroll, *m_emptySlot);
    }
    if (CanSend()) {
        PutBack(duplication);
    }
}
