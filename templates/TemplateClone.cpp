#include "templates/TemplateClone.h"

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
            outcome.stop = CloneStop::SourceLine;
            outcome.failure = std::move(read);
            outcome.stoppedAt = slot;
            return outcome;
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
                outcome.stop = CloneStop::TargetLine;
                outcome.failure = std::move(one.lineFailure);
                outcome.stoppedAt = slot;
                return outcome;
            }
        }
        outcome.writes.push_back(write);
        sink.Written(write);
    }
    return outcome;
}
