/*
 * Finds a module's filled slots with as few queries as its template count and first empty slot
 * allow, then reads each found slot and hands its record to a sink. Any failed command stops the
 * work and is returned, and BackupEnd tells a failed line apart from a refusing module.
 */
#include "templates/TemplateBackup.h"

#include <algorithm>

#include "protocol/CommandSet.h"
#include "protocol/ResultCodes.h"

namespace {

BackupEnd EndOf(const CommandOutcome& outcome) {
    return outcome.LineFailed() ? BackupEnd::LineFailed : BackupEnd::ModuleFailed;
}

}  // namespace

EnrolledSlots FindEnrolledSlots(const ModuleLine& line, std::span<const int> among) {
    EnrolledSlots found;
    CommandOutcome count = RunModuleCommand(line, CMD_GET_ENROLL_COUNT);
    if (!count.Succeeded()) {
        found.failed = std::move(count);
        return found;
    }
    const int enrolled = count.Value();
    int firstEmpty = 1;
    // With nothing enrolled, firstEmpty stays 1 and known stays 0, so the loop below ends at its
    // first slot without a query.
    if (enrolled > 0) {
        CommandOutcome empty = RunModuleCommand(line, CMD_GET_EMPTY_ID);
        const int value = empty.Value();
        if (empty.Succeeded()) {
            // A first empty slot out of range, or with more full slots below it than the module counts,
            // tells nothing either.
            firstEmpty = value >= 1 && value <= MAX_TEMPLATE_NO && value - 1 <= enrolled ? value : 1;
        } else if (empty.end == RunEnd::ModuleFailed && (value & 0xFF) == ERR_NO_EMPTY_TEMPLATE) {
            firstEmpty = MAX_TEMPLATE_NO + 1;
        } else if (empty.LineFailed()) {
            found.failed = std::move(empty);
            return found;
        }
        // Any other refusal only tells nothing: every slot is asked.
    }
    // known counts every full slot below firstEmpty, asked or not, since the count covers the
    // whole module. With 5 enrolled and first empty 4, slots 1 to 3 are full and only two more are
    // sought above slot 3.
    int known = std::max(firstEmpty - 1, 0);
    for (const int slot : among) {
        if (slot < firstEmpty) {
            found.slots.push_back(slot);
            continue;
        }
        // Once all counted templates are found, no later slot can hold one.
        if (known >= enrolled) {
            break;
        }
        CommandOutcome status = RunModuleCommand(line, CMD_GET_TEMPLATE_STATUS, slot);
        if (!status.Succeeded()) {
            found.failed = std::move(status);
            return found;
        }
        if (status.Value() == 1) {
            found.slots.push_back(slot);
            ++known;
        }
    }
    found.complete = true;
    return found;
}

CommandOutcome ReadSlotTemplate(const ModuleLine& line, int slot) {
    return RunModuleCommand(line, CMD_READ_TEMPLATE, slot);
}

BackupOutcome BackupTemplates(const ModuleLine& line, std::span<const int> among, BackupSink& sink) {
    BackupOutcome outcome;
    EnrolledSlots found = FindEnrolledSlots(line, among);
    outcome.enrolled = std::move(found.slots);
    if (!found.complete) {
        outcome.end = EndOf(found.failed);
        outcome.failed = std::move(found.failed);
        return outcome;
    }
    sink.Found(outcome.enrolled);
    for (const int slot : outcome.enrolled) {
        CommandOutcome read = ReadSlotTemplate(line, slot);
        // A read that succeeds but brings no record counts as a failure.
        if (!read.Succeeded() || !read.received) {
            outcome.end = EndOf(read);
            outcome.stoppedAt = slot;
            outcome.failed = std::move(read);
            return outcome;
        }
        if (!sink.Read(slot, *read.received)) {
            outcome.end = BackupEnd::Stopped;
            outcome.stoppedAt = slot;
            return outcome;
        }
        ++outcome.read;
    }
    return outcome;
}
