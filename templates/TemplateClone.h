#pragma once

#include <span>
#include <vector>

#include "templates/TemplateBackup.h"
#include "templates/TemplateRestore.h"

// Every template of one module into the same slots of another, both connections open at once: each slot
// is read from the source and written into the target as a restore writes it (kept, replaced, verified).

class CloneSink : public RestoreSink {
public:
    // The source's slots to copy are known.
    virtual void Found(const std::vector<int>& slots) { static_cast<void>(slots); }
};

enum class CloneStop {
    None,
    SourceModule,  // the source refused a query
    SourceLine,    // the source's line failed
    TargetLine,    // the target's line failed
};

struct CloneOutcome {
    std::vector<SlotWrite> writes;  // one for each slot tried, in order
    std::vector<int> untried;       // the source's slots after the one it stopped at, in order
    CloneStop stop = CloneStop::None;
    CommandOutcome failure;  // the command that stopped it
    std::optional<int> stoppedAt;
};

CloneOutcome CloneTemplates(const ModuleLine& from, const ModuleLine& to, std::span<const int> among, bool overwrite,
                            CloneSink& sink);
