#include "templates/TemplateClone.h"

#include <algorithm>

namespace {

CloneOutcome StoppedAt(CloneOutcome outcome, CloneStop stop, CommandOutcome failure, int slot,
                       const std::vector<int>& found) {
    outcome.stop = stop;
    outcome.failure = std::move(failure);
    outcome.stoppedAt = slot;
    outcome.untried.assign(std::upper_bound(found.begin(), found.end(), slot), found.end());
    return outcome;
}

}  // namespace

CloneOutcome CloneTemplates(const ModuleLine& from, const ModuleLine& to, std::span<const int> among, bool overwrite,
                            CloneSink& sink) {
    CloneOutcome outcome;
    EnrolledSlots found = FindEnrolledSlots(from, among);
    if (!found.complete) {
        outcome.stop = found.failed.LineFailed() ? CloneStop::SourceLine : CloneStop::SourceModule;
        outcome.failure = std::move(found.failed);
        return outcome;
    }
    sink.Found(found.slots);
    for (const int slot : found.slots) {
        CommandOutcome read = ReadSlotTemplate(from, slot);
        if (read.LineFailed()) {
            // Nothing was written into the target's slot: it is as it was.
            const SlotWrite unread{slot, SlotWriteStatus::Failed, "the source's line failed: " + read.Reason()};
            outcome.writes.push_back(unread);
            sink.Written(unread);
            return StoppedAt(std::move(outcome), CloneStop::SourceLine, std::move(read), slot, found.slots);
        }
        SlotWrite write{slot, SlotWriteStatus::Failed, {}};
        if (!read.Succeeded() || !read.received) {
            write.reason = "the source refused to read it: " + read.Reason();
        } else if (!HasValidChecksum(*read.received)) {
            // A record that fails its own checksum is not copied, as a restore refuses such a file.
            write.reason = "the source's template fails its checksum";
        } else {
            SlotWriteOutcome one = WriteSlotTemplate(to, {slot, *read.received}, overwrite, sink);
            write = one.write;
            if (one.lineFailed) {
                outcome.writes.push_back(write);
                sink.Written(write);
                return StoppedAt(std::move(outcome), CloneStop::TargetLine, std::move(one.lineFailure), slot,
                                 found.slots);
            }
        }
        outcome.writes.push_back(write);
        sink.Written(write);
    }
    return outcome;
}
