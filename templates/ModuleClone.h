#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/ModuleIdentity.h"
#include "templates/BackupManifest.h"
#include "templates/ReplacedTemplates.h"
#include "templates/TemplateClone.h"
#include "templates/TransferListener.h"

// A clone from one module into others, with its rules: each must answer the connection test (at once: a
// probe's short time-out) and say who it is before anything is read from it or written into it; then the
// source's templates are read once, and go into the same slots of each target as CloneIntoTarget copies
// them.

struct CloneRequest {
    std::vector<int> slots;  // ascending
    bool overwrite = false;
    std::string keepIn;   // where a folder is made for the templates an overwrite or a mirror takes out
    ModuleOrigin target;  // for the kept templates' manifest
    bool mirror = false;  // the target's slots among `slots` that the source leaves empty are emptied too
};

enum class CloneSide { Source, Target };

// How a module met the connection test that comes first.
enum class CloneReach {
    Answered,
    Stopped,     // the work was stopped before the test
    LineFailed,  // no answer: the line failed
    Refused,     // the module answered with a failure
};

class CloneListener : public TransferListener {
public:
    // Both modules are known and the copy begins, though their security levels differ: a template matches
    // differently in the target.
    virtual void SecurityLevelsDiffer(int source, int target) {
        static_cast<void>(source);
        static_cast<void>(target);
    }
};

struct ModuleClone {
    std::optional<CloneSide> unreached;  // the first module that did not answer: nothing was copied
    CloneReach reach = CloneReach::Answered;
    std::optional<CloneSide> unidentified;  // the first whose identity could not be read: nothing was copied
    CommandOutcome identityFailure;
    CloneOutcome cloned;
    KeptReplaced kept;
};

// The source, reached, identified and read once for every target.
struct ClonedSource {
    CloneReach reach = CloneReach::Answered;
    bool identified = false;
    CommandOutcome identityFailure;
    ModuleIdentity identity;
    CloneSource read;
};
ClonedSource ReadSourceModule(const ModuleLine& from, std::span<const int> among);

// One target, reached and identified, then written from a source that was (`unreached` and `unidentified`
// name only the target).
ModuleClone CloneIntoModule(const ClonedSource& source, const ModuleLine& to, const CloneRequest& request,
                            CloneListener& listener);

// From one module into another.
ModuleClone CloneModules(const ModuleLine& from, const ModuleLine& to, const CloneRequest& request,
                         CloneListener& listener);
