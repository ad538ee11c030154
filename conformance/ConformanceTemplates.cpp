// The template slots: what the queries say of them agrees, a template goes out and comes back the same,
// template numbers out of range are refused; with leave, an enrolled slot is cleared (and written back) and
// every slot is cleared. A slot the run writes is empty before, and emptied after.

#include <algorithm>

#include "base/StringFormat.h"
#include "conformance/ConformanceJudge.h"
#include "conformance/ConformanceRunner.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"

namespace {

using enum CheckId;

// How many slots below the first empty one are asked about (and above it, for an enrolled one).
constexpr int kSlotsAsked = 64;

// Slot numbers go to AskRow as the text an operator types for the command.
std::string Slot(int slot) {
    return std::to_string(slot);
}

}  // namespace

// A status of 1 is filled and any other accepted value empty; a refusal fails the check and gives
// none, as does an answer Usable rejects.
std::optional<bool> ConformanceRunner::SlotFilled(CheckId id, int slot) {
    const Answer answer = AskRow(CMD_GET_TEMPLATE_STATUS, Slot(slot));
    if (!Usable(id, answer)) {
        return std::nullopt;
    }
    if (!answer.Accepted()) {
        Fail(id, Format("Get Template Status %d: refused with ", slot) + ErrorLabel(answer.Value()));
        return std::nullopt;
    }
    return answer.Value() == 1;
}

std::optional<TemplateRecord> ConformanceRunner::ReadSlot(CheckId id, int slot) {
    const Answer answer = AskRow(CMD_READ_TEMPLATE, Slot(slot));
    if (!Usable(id, answer)) {
        return std::nullopt;
    }
    // An accepted answer that brought no template record fails too, with the error label of its
    // value.
    if (!answer.Accepted() || !answer.received) {
        Fail(id, Format("Read Template %d: refused with ", slot) + ErrorLabel(answer.Value()));
        return std::nullopt;
    }
    return answer.received;
}

// Only a status read back as empty removes the slot from m_slotsWritten; any other outcome leaves
// it there to be emptied again.
bool ConformanceRunner::EmptyWrittenSlot(CheckId id, int slot) {
    const Answer clear = AskRow(CMD_CLEAR_TEMPLATE, Slot(slot));
    if (!Usable(id, clear)) {
        return false;
    }
    // Already empty: the write it follows did not take.
    if (!clear.Accepted() && (clear.Value() & 0xFF) != ERR_TEMPLATE_ALREADY_EMPTY) {
        Fail(id, Format("Clear Template %d: refused with ", slot) + ErrorLabel(clear.Value()));
        return false;
    }
    // Asked even after an ERR_TEMPLATE_ALREADY_EMPTY refusal, since only the status shows the slot
    // is empty.
    const std::optional<bool> filled = SlotFilled(id, slot);
    if (filled && *filled) {
        Fail(id, Format("Get Template Status %d after Clear Template: Not Empty", slot));
    }
    if (filled && !*filled) {
        m_slotsWritten.erase(slot);
        return true;
    }
    return false;
}

bool ConformanceRunner::WriteBack(CheckId id, int slot) {
    // The slot must be in m_slotsCleared: its saved template is the one written.
    const auto cleared = m_slotsCleared.find(slot);
    const Answer write = AskRow(CMD_WRITE_TEMPLATE, Slot(slot), cleared->second);
    if (!Usable(id, write)) {
        return false;
    }
    // Already there: the clear it follows did not take.
    if (!write.Accepted() && (write.Value() & 0xFF) != ERR_TEMPLATE_ALREADY_EXISTS) {
        Fail(id,
             Format("Write Template %d (writing back its template): refused with ", slot) + ErrorLabel(write.Value()));
        return false;
    }
    // Written back, or found already there, it leaves the map, so nothing more is written back for
    // it.
    m_slotsCleared.erase(cleared);
    return true;
}

void ConformanceRunner::CheckTemplateAgreement() {
    if (!Begin(TemplateAgreement)) {
        return;
    }
    const Answer count = Ask(CMD_GET_ENROLL_COUNT);
    const Answer empty = Ask(CMD_GET_EMPTY_ID);
    // Usability of the count is taken apart from the condition below, so both answers get their
    // notes even when the empty ID is not usable.
    const bool countUsable = Usable(TemplateAgreement, count);
    if (!Usable(TemplateAgreement, empty) || !countUsable) {
        return;
    }
    if (!count.Accepted()) {
        Fail(TemplateAgreement, "Get Enroll Count: refused with " + ErrorLabel(count.Value()));
        return;
    }
    const int enrolled = count.Value();
    // Refused means judgeable with a failure; a successful Get Empty ID skips this branch.
    if (empty.Refused()) {
        // No slot is empty: every one is enrolled.
        if ((empty.Value() & 0xFF) != ERR_NO_EMPTY_TEMPLATE) {
            Fail(TemplateAgreement, "Get Empty ID: refused with " + ErrorLabel(empty.Value()));
        } else if (enrolled != MAX_TEMPLATE_NO) {
            Fail(TemplateAgreement,
                 "Get Empty ID: " + ErrorLabel(empty.Value()) + Format(", Get Enroll Count %d", enrolled));
        } else {
            Pass(TemplateAgreement,
                 "Get Empty ID: " + ErrorLabel(empty.Value()) + Format(", Get Enroll Count %d", enrolled));
            // Slot 1 serves as the enrolled slot here; m_emptySlot stays none, so the round trip
            // skips.
            m_enrolledSlot = 1;
        }
        return;
    }
    const int firstEmpty = empty.Value();
    m_emptySlot = firstEmpty;
    // Slots 1 to firstEmpty-1 are all filled, so the count must be at least firstEmpty-1: first
    // empty 10 with a count of 7 fails, a count of 9 or more does not.
    if (enrolled < firstEmpty - 1) {
        Fail(TemplateAgreement, Format("Get Enroll Count %d, but Get Empty ID %d: slots 1-%d are filled", enrolled,
                                       firstEmpty, firstEmpty - 1));
    }
    const std::optional<bool> atEmpty = SlotFilled(TemplateAgreement, firstEmpty);
    if (atEmpty && *atEmpty) {
        Fail(TemplateAgreement,
             Format("Get Empty ID %d, but Get Template Status %d: Not Empty", firstEmpty, firstEmpty));
    }
    // Every slot below the first empty one is filled.
    const int from = std::max(1, firstEmpty - kSlotsAsked);
    for (int slot = from; slot < firstEmpty && CanSend(); ++slot) {
        const std::optional<bool> filled = SlotFilled(TemplateAgreement, slot);
        if (filled && !*filled) {
            Fail(TemplateAgreement, Format("Get Empty ID %d, but Get Template Status %d: Empty", firstEmpty, slot));
        }
        // The lowest filled slot found becomes the one later checks read and clear.
        if (filled && *filled && !m_enrolledSlot) {
            m_enrolledSlot = slot;
        }
    }
    if (Clean(TemplateAgreement)) {
        // With first empty 1 the range is empty and only slot 1's status is reported.
        std::string statuses = from < firstEmpty ? Format("slots %d-%d Not Empty, ", from, firstEmpty - 1) : "";
        Pass(TemplateAgreement,
             Format("Get Enroll Count %d, Get Empty ID %d; Get Template Status: ", enrolled, firstEmpty) + statuses +
                 Format("slot %d Empty", firstEmpty));
    }
    // An enrolled slot above the first empty one, for the checks that read one.
    for (int slot = firstEmpty + 1;
         !m_enrolledSlot && enrolled > 0 && slot <= std::min(firstEmpty + kSlotsAsked, MAX_TEMPLATE_NO) && CanSend();
         ++slot) {
        // Searched only while no enrolled slot is known and the count says one exists, up to
        // kSlotsAsked above the first empty slot and never past MAX_TEMPLATE_NO; a status that
        // could not be learnt counts as empty.
        if (SlotFilled(TemplateAgreement, slot).value_or(false)) {
            m_enrolledSlot = slot;
        }
    }
}

void ConformanceRunner::CheckTemplateRoundTrip() {
    if (!Begin(TemplateRoundTrip)) {
        return;
    }
    // Both slots come from CheckTemplateAgreement, which must run first.
    if (!m_enrolledSlot || !m_emptySlot) {
        Skip(TemplateRoundTrip, !m_enrolledSlot ? "no enrolled slot was found to read" : "no empty slot to write into");
        return;
    }
    const int from = *m_enrolledSlot;
    const int to = *m_emptySlot;
    const std::optional<TemplateRecord> record = ReadSlot(TemplateRoundTrip, from);
    if (!record) {
        return;
    }
    const std::optional<bool> taken = SlotFilled(TemplateRoundTrip, to);
    // None means the status could not be learnt and SlotFilled already noted why; only a filled
    // slot gets its own skip.
    if (!taken || *taken) {
        if (taken) {
            Skip(TemplateRoundTrip, Format("slot %d is not empty: nothing is written", to));
        }
        return;
    }
    // Recorded before the write goes out, so a slot whose write answer is lost is still emptied;
    // false in m_slotsTouched means it should end empty.
    m_slotsWritten.insert(to);
    m_slotsTouched[to] = false;
    const Answer write = AskRow(CMD_WRITE_TEMPLATE, Slot(to), *record);
    if (Usable(TemplateRoundTrip, write) && !write.Accepted()) {
        Fail(TemplateRoundTrip, Format("Write Template %d: refused with ", to) + ErrorLabel(write.Value()));
    } else if (write.Accepted()) {
        const std::optional<bool> filled = SlotFilled(TemplateRoundTrip, to);
        if (filled && !*filled) {
            Fail(TemplateRoundTrip, Format("Get Template Status %d after Write Template: Empty", to));
        }
        const std::optional<TemplateRecord> back = ReadSlot(TemplateRoundTrip, to);
        // The whole record read back must equal the one read from the enrolled slot.
        if (back && *back != *record) {
            Fail(TemplateRoundTrip, Format("Read Template %d: not the template written from slot %d", to, from));
        }
    }
    // Emptied whatever came of the write; the pass also needs every earlier note of the check to
    // be a pass.
    const bool emptied = EmptyWrittenSlot(TemplateRoundTrip, to);
    if (emptied && Clean(TemplateRoundTrip)) {
        Pass(TemplateRoundTrip, Format("slot %d read; written into empty slot %d, Not Empty; read back the same %u "
                                       "bytes; cleared, Empty",
                                       from, to, TEMPLATE_SIZE));
    }
}

void ConformanceRunner::CheckRefuseTemplateNumber() {
    if (!Begin(RefuseTemplateNumber)) {
        return;
    }
    // One below the lowest template number and one above the highest.
    for (const int slot : {0, MAX_TEMPLATE_NO + 1}) {
        const auto word = static_cast<std::uint16_t>(slot);
        JudgeRefusal(RefuseTemplateNumber, Format("Get Template Status %d", slot), Ask(CMD_GET_TEMPLATE_STATUS, {word}),
                     ERR_INVALID_TEMPLATE_NO);
        Answer read = Ask(CMD_READ_TEMPLATE, {word});
        if (read.Accepted()) {
            // Its data packet follows, and must not be taken for the next command's answer.
            ExchangeStep data;
            data.code = CMD_READ_TEMPLATE;
            data.op = ExchangeOp::ReceiveData;
            Step(data, read);
        }
        // Judged only after any data packet of an accepted read was taken off the line.
        JudgeRefusal(RefuseTemplateNumber, Format("Read Template %d", slot), read, ERR_INVALID_TEMPLATE_NO);
    }
}

void ConformanceRunner::CheckDeleteEnrolled() {
    if (!Begin(DeleteEnrolled)) {
        return;
    }
    if (!m_enrolledSlot) {
        Skip(DeleteEnrolled, "no enrolled slot was found");
        return;
    }
    const int slot = *m_enrolledSlot;
    const std::optional<TemplateRecord> record = ReadSlot(DeleteEnrolled, slot);
    if (!record) {
        return;
    }
    // Saved and marked to end filled before the clear is sent, so the template can be written back
    // even when the clear's answer is lost.
    m_slotsCleared[slot] = *record;
    m_slotsTouched[slot] = true;
    const Answer clear = AskRow(CMD_CLEAR_TEMPLATE, Slot(slot));
    if (Usable(DeleteEnrolled, clear)) {
        // Status is asked only after an accepted clear.
        const std::optional<bool> filled = clear.Accepted() ? SlotFilled(DeleteEnrolled, slot) : std::nullopt;
        if (!clear.Accepted()) {
            Fail(DeleteEnrolled, Format("Clear Template %d: refused with ", slot) + ErrorLabel(clear.Value()));
        } else if (clear.Value() != slot) {
            Fail(DeleteEnrolled, Format("Clear Template %d: answered template number %u", slot, clear.Value()));
        } else if (filled && *filled) {
            Fail(DeleteEnrolled, Format("Get Template Status %d after Clear Template: Not Empty", slot));
        } else if (filled) {
            Pass(DeleteEnrolled, Format("slot %d read; Clear Template %d: template %d; then Empty", slot, slot, slot));
        }
        if (clear.Accepted()) {
            // A second clear of the same slot must be refused with ERR_TEMPLATE_ALREADY_EMPTY.
            JudgeRefusal(DeleteEnrolled, Format("Clear Template %d again", slot),
                         AskRow(CMD_CLEAR_TEMPLATE, Slot(slot)), ERR_TEMPLATE_ALREADY_EMPTY);
        }
    }
    // Tried even when the clear was refused or could not be judged; an ERR_TEMPLATE_ALREADY_EXISTS
    // refusal then counts as written back.
    if (WriteBack(DeleteEnrolled, slot)) {
        const std::optional<bool> filled = SlotFilled(DeleteEnrolled, slot);
        if (filled && *filled) {
            Pass(DeleteEnrolled, Format("its template written back: Not Empty"));
        } else if (filled) {
            Fail(DeleteEnrolled, Format("Get Template Status %d after writing it back: Empty", slot));
        }
    }
}

void ConformanceRunner::CheckClearAll() {
    if (!Begin(ClearAll)) {
        return;
    }
    const Answer count = Ask(CMD_GET_ENROLL_COUNT);
    if (!Usable(ClearAll, count)) {
        return;
    }
    if (!count.Accepted()) {
        Fail(ClearAll, "Get Enroll Count: refused with " + ErrorLabel(count.Value()));
        return;
    }
    const Answer clear = Ask(CMD_CLEAR_ALL_TEMPLATE);
    if (!Usable(ClearAll, clear)) {
        return;
    }
    // With nothing enrolled, the clear must be refused with ERR_ALL_TEMPLATES_EMPTY, and nothing
    // after it is asked.
    if (count.Value() == 0) {
        JudgeRefusal(ClearAll, "Clear All Template with nothing enrolled", clear, ERR_ALL_TEMPLATES_EMPTY);
        return;
    }
    if (!clear.Accepted()) {
        Fail(ClearAll, "Clear All Template: refused with " + ErrorLabel(clear.Value()));
        return;
    }
    // Whatever was enrolled is gone now, and nothing is to be written back.
    m_slotsCleared.clear();
    // Every slot the run wrote or cleared, the one written back included, is now expected to end
    // empty.
    for (auto& [slot, filled] : m_slotsTouched) {
        filled = false;
    }
    // An accepted clear answers how many it cleared, which must equal the count asked just before.
    if (clear.Value() != count.Value()) {
        Fail(ClearAll,
             Format("Clear All Template: %u cleared, where Get Enroll Count said %u", clear.Value(), count.Value()));
    }
    const Answer after = Ask(CMD_GET_ENROLL_COUNT);
    if (Usable(ClearAll, after) && !(after.Accepted() && after.Value() == 0)) {
        Fail(ClearAll, Format("Get Enroll Count after Clear All Template: %u", after.Value()));
    }
    const Answer empty = Ask(CMD_GET_EMPTY_ID);
    // After clearing all, the first empty slot must be slot 1.
    if (Usable(ClearAll, empty) && !(empty.Accepted() && empty.Value() == 1)) {
        Fail(ClearAll, Format("Get Empty ID after Clear All Template: %u", empty.Value()));
    }
    if (Clean(ClearAll)) {
        Pass(ClearAll,
             Format("Clear All Template: %u cleared; then Get Enroll Count 0, Get Empty ID 1", clear.Value()));
    }
    // Asked whatever the notes above, since a second clear of an empty module must be refused.
    JudgeRefusal(ClearAll, "Clear All Template again", Ask(CMD_CLEAR_ALL_TEMPLATE), ERR_ALL_TEMPLATES_EMPTY);
}
