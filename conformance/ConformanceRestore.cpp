// Putting back what the run changed, at its end, after a failure or a stop as well: a capture left waiting
// is cancelled, a password removed, the slots it wrote emptied, the slots it cleared written back, every
// setting set as it was. Then all of it is read back.

#include "base/StringFormat.h"
#include "conformance/ConformanceJudge.h"
#include "conformance/ConformanceRunner.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"

namespace {

using enum CheckId;

}  // namespace

void ConformanceRunner::Restore() {
    EndCheckTime();
    // After a stop, this is all that still goes on the line.
    m_restoring = true;
    if (m_captureLeft && MaySend() && SendCancel()) {
        // The capture may answer the cancel first with its own "Canceled.", as after a cancel in the drive.
        m_captureCancelled = m_captureLeft;
        CommandRun run = CommandRun::CancelAnswer(true);
        Drive(run, CMD_FP_CANCEL);
        m_captureCancelled.reset();
        m_captureLeft.reset();
    }
    if (m_passwordSet && MaySend()) {
        AskRow(CMD_AUTHORIZE_DEVICE_PASSWORD, ConformancePassword());
        m_passwordSet = !Ask(CMD_CLEAR_DEVICE_PASSWORD).Accepted();
    }
    for (const int slot : std::set<int>(m_slotsWritten)) {
        if (MaySend()) {
            EmptyWrittenSlot(Restored, slot);
        }
    }
    for (const auto& [slot, record] : std::map<int, TemplateRecord>(m_slotsCleared)) {
        if (MaySend()) {
            WriteBack(Restored, slot);
        }
    }
    for (std::size_t setting = 0; setting < Settings().size(); ++setting) {
        PutBack(setting);
    }

    std::vector<std::string>& left = m_report.notRestored;
    if (m_captureLeft) {
        left.push_back("a capture the module may still wait in: send FP CANCEL");
    }
    if (m_passwordSet) {
        left.push_back(std::string("the device password ") + ConformancePassword());
    }
    if (m_baudLeft) {
        left.push_back(*m_baudLeft);
    }
    for (const int slot : m_slotsWritten) {
        left.push_back(Format("slot %d, which the run wrote into", slot));
    }
    for (const auto& [slot, record] : m_slotsCleared) {
        left.push_back(Format("slot %d, whose template the run cleared", slot));
    }
    for (std::size_t setting = 0; setting < Settings().size(); ++setting) {
        const Original& original = m_originals[setting];
        if (original.changed) {
            left.push_back(Format("the %s, which was %u", Settings()[setting].name, original.value.value_or(0)));
        }
    }
}

void ConformanceRunner::CheckRestored() {
    if (!Begin(Restored, true)) {
        return;
    }
    for (const std::string& what : m_report.notRestored) {
        Fail(Restored, "not put back: " + what);
    }
    std::string asBefore;
    for (std::size_t setting = 0; setting < Settings().size() && MaySend(); ++setting) {
        const Setting& s = Settings()[setting];
        const Original& original = m_originals[setting];
        if (!original.value || original.changed) {
            continue;
        }
        const Answer readBack = Ask(s.get);
        if (!Usable(Restored, readBack)) {
            continue;
        }
        if (readBack.Accepted() && readBack.Value() == *original.value) {
            asBefore += (asBefore.empty() ? "" : ", ") + Format("%s %u", s.name, *original.value);
        } else {
            Fail(Restored, Format("the %s reads back %u, where it was %u", s.name, readBack.Value(), *original.value));
        }
    }
    for (const auto& [slot, filled] : m_slotsTouched) {
        if (!MaySend()) {
            break;
        }
        const std::optional<bool> now = SlotFilled(Restored, slot);
        if (now && *now != filled) {
            Fail(Restored, Format("slot %d is %s, where it should be %s", slot, *now ? "Not Empty" : "Empty",
                                  filled ? "Not Empty" : "Empty"));
        } else if (now) {
            asBefore += (asBefore.empty() ? "" : ", ") + Format("slot %d %s", slot, filled ? "Not Empty" : "Empty");
        }
    }
    if (Clean(Restored)) {
        if (asBefore.empty()) {
            Skip(Restored, "nothing the run could read back");
        } else {
            Pass(Restored, "as before: " + asBefore);
        }
    }
    m_restoring = false;
}
