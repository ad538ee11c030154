/*
 * Copies one module's templates into another in two phases. ReadCloneSource reads the source once
 * into a CloneSource, and CloneIntoTarget replays it into a target in slot order, reporting copied
 * and uncopyable slots alike to the sink. A mirror then clears the target's extra slots, keeping
 * each template first. A failed line on either side stops the work at its slot, and the source's
 * slots after it are listed as untried.
 */
#include "templates/TemplateClone.h"

#include <algorithm>

#include "protocol/CommandSet.h"

namespace {

CloneOutcome StoppedAt(CloneOutcome outcome, CloneStop stop, CommandOutcome failure, int slot,
                       const std::vector<int>& found) {
    outcome.stop = stop;
    outcome.failure = std::move(failure);
    outcome.stoppedAt = slot;
    // upper_bound needs found to be ascending: with found {2,5,9} and a stop at 5, untried is {9}.
    outcome.untried.assign(std::upper_bound(found.begin(), found.end(), slot), found.end());
    return outcome;
}

// Whichever of the two comes first in slot order: a template to write, or a slot that cannot be copied.
class SourceSlots {
public:
    explicit SourceSlots(const CloneSource& source) : m_source(source) {}
    bool Done() const { return m_template == m_source.templates.size() && m_unread == m_source.unread.size(); }
    // The next slot's template; nothing when the next slot cannot be copied (Unread says why).
    const SlotTemplate* Next() {
        const bool unreadFirst =
            m_unread < m_source.unread.size() && (m_template == m_source.templates.size() ||
                                                  m_source.unread[m_unread].slot < m_source.templates[m_template].slot);
        // A null return does not advance, so the caller must call Unread next or the loop never
        // moves.
        return unreadFirst ? nullptr : &m_source.templates[m_template++];
    }
    const SlotWrite& Unread() { return m_source.unread[m_unread++]; }

private:
    const CloneSource& m_source;
    std::size_t m_template = 0;
    std::size_t m_unread = 0;
};

// With a mirror, the target's slots the source leaves empty: each read, kept by the sink, then cleared.
CloneOutcome ClearWhatTheSourceLacks(const CloneSource& source, const ModuleLine& to, std::span<const int> among,
                                     CloneSink& sink, CloneOutcome outcome) {
    const EnrolledSlots held = FindEnrolledSlots(to, among);
    if (!held.complete) {
        outcome.stop = held.failed.LineFailed() ? CloneStop::TargetLine : CloneStop::TargetModule;
        outcome.failure = held.failed;
        return outcome;
    }
    std::vector<int> extra;
    // set_difference needs both lists ascending. source.found includes the slots the source could
    // not read, so those slots are never cleared.
    std::set_difference(held.slots.begin(), held.slots.end(), source.found.begin(), source.found.end(),
                        std::back_inserter(extra));
    // The sink's Found is called a second time here, now with the slots to clear.
    sink.Found(extra);
    for (const int slot : extra) {
        SlotWrite clear{slot, SlotWriteStatus::Failed, {}};
        CommandOutcome read = RunModuleCommand(to, CMD_READ_TEMPLATE, slot);
        CommandOutcome cleared;
        if (read.LineFailed()) {
            clear.reason = read.Reason();
            // Keeping the failed read as cleared lets the line check below stop the work.
            cleared = std::move(read);
        } else if (!read.Succeeded() || !read.received) {
            clear.reason = "its template could not be read, so it was not cleared: " + read.Reason();
        } else if (!sink.KeepReplaced(slot, *read.received)) {
            clear.reason = "its template could not be kept, so it was not cleared";
        } else {
            cleared = RunModuleCommand(to, CMD_CLEAR_TEMPLATE, slot, {}, true);
            clear.status = cleared.Succeeded() ? SlotWriteStatus::Cleared : SlotWriteStatus::Failed;
            clear.reason = cleared.Succeeded() ? std::string() : cleared.Reason() + "; its template is kept";
        }
        outcome.writes.push_back(clear);
        sink.Written(clear);
        // Only a failed line stops the clearing; a refused read, keep or clear moves on to the
        // next slot.
        if (cleared.LineFailed()) {
            return StoppedAt(std::move(outcome), CloneStop::TargetLine, std::move(cleared), slot, extra);
        }
    }
    return outcome;
}

}  // namespace

CloneSource ReadCloneSource(const ModuleLine& from, std::span<const int> among) {
    CloneSource source;
    EnrolledSlots found = FindEnrolledSlots(from, among);
    if (!found.complete) {
        source.stop = found.failed.LineFailed() ? CloneStop::SourceLine : CloneStop::SourceModule;
        source.failure = std::move(found.failed);
        return source;
    }
    // found is set before any read, so it lists every filled slot even when a read stops the loop.
    source.found = found.slots;
    for (const int slot : found.slots) {
        CommandOutcome read = ReadSlotTemplate(from, slot);
        if (read.LineFailed()) {
            // Nothing is written into the targets' slot: it is as it was.
            source.unread.push_back({slot, SlotWriteStatus::Failed, "the source's line failed: " + read.Reason()});
            source.stop = CloneStop::SourceLine;
            source.failure = std::move(read);
            source.stoppedAt = slot;
            return source;
        }
        // A refusal or a missing record only marks the slot as uncopyable, and reading goes on.
        if (!read.Succeeded() || !read.received) {
            source.unread.push_back({slot, SlotWriteStatus::Failed, "the source refused to read it: " + read.Reason()});
        } else if (!HasValidChecksum(*read.received)) {
            // A record that fails its own checksum is not copied, as a restore refuses such a file.
            source.unread.push_back({slot, SlotWriteStatus::Failed, "the source's template fails its checksum"});
        } else {
            source.templates.push_back({slot, *read.received});
        }
    }
    return source;
}

CloneOutcome CloneIntoTarget(const CloneSource& source, const ModuleLine& to, const CloneInto& how, CloneSink& sink) {
    CloneOutcome outcome;
    // Nothing goes to the target when the search itself failed: SourceModule, or SourceLine with
    // no stopping slot.
    if (source.stop == CloneStop::SourceModule || (source.stop == CloneStop::SourceLine && !source.stoppedAt)) {
        outcome.stop = source.stop;
        outcome.failure = source.failure;
        return outcome;
    }
    std::vector<int> slots;
    for (const SlotTemplate& item : source.templates) {
        slots.push_back(item.slot);
    }
    for (const SlotWrite& unread : source.unread) {
        // Each uncopyable slot is inserted at its place, so the sink is told every slot in
        // ascending order.
        slots.insert(std::upper_bound(slots.begin(), slots.end(), unread.slot), unread.slot);
    }
    sink.Found(slots);
    SourceSlots next(source);
    while (!next.Done()) {
        const SlotTemplate* item = next.Next();
        if (item == nullptr) {
            const SlotWrite& unread = next.Unread();
            outcome.writes.push_back(unread);
            sink.Written(unread);
            // The slot whose read met the failed line is the last entry of unread, since reading
            // stopped there.
            if (source.stoppedAt == unread.slot) {
                return StoppedAt(std::move(outcome), CloneStop::SourceLine, source.failure, unread.slot, source.found);
            }
            continue;
        }
        SlotWriteOutcome one = WriteSlotTemplate(to, *item, how.overwrite, sink);
        outcome.writes.push_back(one.write);
        sink.Written(one.write);
        if (one.lineFailed) {
            return StoppedAt(std::move(outcome), CloneStop::TargetLine, std::move(one.lineFailure), item->slot,
                             source.found);
        }
    }
    // The mirror runs only when every slot above was handled, since each stop returns earlier.
    return how.mirror ? ClearWhatTheSourceLacks(source, to, how.among, sink, std::move(outcome)) : outcome;
}

CloneOutcome CloneTemplates(const ModuleLine& from, const ModuleLine& to, std::span<const int> among, bool overwrite,
                            CloneSink& sink) {
    // Mirroring is never asked for here.
    return CloneIntoTarget(ReadCloneSource(from, among), to, {among, overwrite, false}, sink);
}
