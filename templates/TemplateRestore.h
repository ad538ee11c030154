#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/ModuleCommand.h"

// Writing templates into a module's slots, each read back and compared. A slot that holds a template is
// left alone unless overwriting is asked for; the module refuses a write to a full slot, so overwriting
// clears it first, after its template was read and kept, and writes that template back if the new one
// is refused: no failure leaves a slot empty that held a template.

struct SlotTemplate {
    int slot = 0;
    TemplateRecord record{};
};

enum class SlotWriteStatus {
    Written,       // the slot was empty and now holds the template
    Replaced,      // the slot's template was kept, then replaced
    AlreadyThere,  // the slot already held this very template
    Skipped,       // the slot holds another template; overwriting was not asked for
    Failed,        // the module refused (or the old template could not be kept): the slot is as it was
    RolledBack,    // the new template was refused; the old one is back in the slot
    LeftEmpty,     // the slot was cleared and holds neither template now; the old one is kept
    VerifyFailed,  // what was read back differs from what was written
    Cleared,       // a mirror emptied the slot, which the source leaves empty; its template was kept first
};

struct SlotWrite {
    int slot = 0;
    SlotWriteStatus status = SlotWriteStatus::Failed;
    std::string reason;  // the module's result text, or what went wrong; empty when written
};

// Whether the slot now holds the template it was to hold.
bool WriteSucceeded(SlotWriteStatus status);
// "written", "replaced", "already there", ...
const char* SlotWriteStatusName(SlotWriteStatus status);

// One row of what a restore or a clone did: the slot, where its template came from, how it went.
struct SlotReport {
    int slot = 0;
    std::string from;     // the file, or the source module's port
    std::string outcome;  // "written", "refused", "not tried", ...
    std::string reason;
    bool succeeded = false;
};
SlotReport ReportOf(const SlotWrite& write, std::string from);

class RestoreSink {
public:
    virtual ~RestoreSink() = default;
    // The template a slot held is about to be replaced: keep it. False: it could not be kept, and the slot
    // is left as it is.
    virtual bool KeepReplaced(int slot, const TemplateRecord& old) = 0;
    // A slot is done with, whatever became of it.
    virtual void Written(const SlotWrite& write) { static_cast<void>(write); }
};

// One slot written (or not) as above. When the line fails the write stops where it was: the outcome then
// says the line failed, and `write` what is known of the slot.
struct SlotWriteOutcome {
    SlotWrite write;
    CommandOutcome lineFailure;  // the command that met the failed line
    bool lineFailed = false;
};
SlotWriteOutcome WriteSlotTemplate(const ModuleLine& line, const SlotTemplate& item, bool overwrite, RestoreSink& sink);

struct RestoreOutcome {
    std::vector<SlotWrite> writes;  // one for each slot tried, in order
    bool lineFailed = false;        // the line failed at stoppedAt: the slots after it were not tried
    CommandOutcome lineFailure;
    std::optional<int> stoppedAt;
};

// Each template into its slot, one after another.
RestoreOutcome RestoreTemplates(const ModuleLine& line, std::span<const SlotTemplate> templates, bool overwrite,
                                RestoreSink& sink);
