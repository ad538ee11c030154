#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "session/ModuleCommand.h"

// Reading a module's templates out: which slots hold one, then each of those read. The module is only
// asked, never changed.

struct EnrolledSlots {
    std::vector<int> slots;  // ascending
    bool complete = false;
    CommandOutcome failed;  // the query that stopped the search, when not complete
};

// The slots among `among` (ascending) that hold a template. The module's count of templates ends the
// search once all are found, and its first empty slot says that every slot below it is full; the other
// slots are asked one by one with Get Template Status.
EnrolledSlots FindEnrolledSlots(const ModuleLine& line, std::span<const int> among);

// Where the templates go as they are read.
class BackupSink {
public:
    virtual ~BackupSink() = default;
    // The slots to read are known.
    virtual void Found(const std::vector<int>& slots) { static_cast<void>(slots); }
    // A template was read; false stops the backup there (it could not be kept).
    virtual bool Read(int slot, const TemplateRecord& record) = 0;
};

enum class BackupEnd {
    Complete,
    ModuleFailed,  // the module refused a query or a read
    LineFailed,    // the line failed (unplugged, no answer, a broken packet), or the work was stopped
    Stopped,       // the sink stopped it
};

struct BackupOutcome {
    BackupEnd end = BackupEnd::Complete;
    std::vector<int> enrolled;     // the slots found, as far as the search went
    std::size_t read = 0;          // how many of them were read and kept
    std::optional<int> stoppedAt;  // the slot it was at when it stopped
    CommandOutcome failed;         // the command that stopped it
};

BackupOutcome BackupTemplates(const ModuleLine& line, std::span<const int> among, BackupSink& sink);

// Read Template of one slot.
CommandOutcome ReadSlotTemplate(const ModuleLine& line, int slot);
