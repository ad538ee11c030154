#pragma once

#include <optional>
#include <span>
#include <vector>

#include "templates/TemplateBackup.h"
#include "templates/TemplateRestore.h"

// Every template of one module into the same slots of others: the source's slots are read once, then
// each target is written as a restore writes (kept, replaced, verified), and with a mirror the target's
// slots that the source leaves empty are emptied too, each template kept before its slot is cleared.

class CloneSink : public RestoreSink {
public:
    // The slots to copy (or, with a mirror, to clear) are known.
    virtual void Found(const std::vector<int>& slots) { static_cast<void>(slots); }
};

enum class CloneStop {
    None,
    SourceModule,  // the source refused a query
    SourceLine,    // the source's line failed
    TargetLine,    // the target's line failed
    TargetModule,  // the target refused a query: a mirror's search for the slots it holds
};

// What was read of the source, once for every target.
struct CloneSource {
    std::vector<int> found;               // the slots among those asked that hold a template, ascending
    std::vector<SlotTemplate> templates;  // each read whole and sound, ascending
    std::vector<SlotWrite> unread;        // the slots that cannot be copied, and why: refused, a bad checksum
    CloneStop stop = CloneStop::None;     // SourceModule: the search failed, nothing was found
    CommandOutcome failure;               // the command that stopped it
    std::optional<int> stoppedAt;         // SourceLine: the slot whose read met the failed line
};

CloneSource ReadCloneSource(const ModuleLine& from, std::span<const int> among);

struct CloneOutcome {
    std::vector<SlotWrite> writes;  // one for each slot tried, in order; then each slot a mirror cleared
    std::vector<int> untried;       // the source's slots after the one it stopped at, in order
    CloneStop stop = CloneStop::None;
    CommandOutcome failure;  // the command that stopped it
    std::optional<int> stoppedAt;
};

struct CloneInto {
    std::span<const int> among;  // the slots asked for, ascending: what a mirror may clear
    bool overwrite = false;
    bool mirror = false;  // also clear the target's slots among `among` that the source leaves empty
};

// The source's templates into one target. A mirror clears only after every template went in.
CloneOutcome CloneIntoTarget(const CloneSource& source, const ModuleLine& to, const CloneInto& how, CloneSink& sink);

// Both at once: the source read, then the target written.
CloneOutcome CloneTemplates(const ModuleLine& from, const ModuleLine& to, std::span<const int> among, bool overwrite,
                            CloneSink& sink);
