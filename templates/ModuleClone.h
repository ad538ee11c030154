#pragma once

#include <optional>
#include <string>
#include <vector>

#include "templates/BackupManifest.h"
#include "templates/ReplacedTemplates.h"
#include "templates/TemplateClone.h"
#include "templates/TransferListener.h"

// A clone from one module into another, with its rules: both must answer the connection test (at once: a
// probe's short time-out) before anything is read or written, and both must say who they are; then every
// template of the source goes into the same slot of the target, as CloneTemplates copies it.

struct CloneRequest {
    std::vector<int> slots;  // ascending
    bool overwrite = false;
    std::string keepIn;   // where a folder is made for the templates an overwrite replaces
    ModuleOrigin target;  // for the kept templates' manifest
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

ModuleClone CloneModules(const ModuleLine& from, const ModuleLine& to, const CloneRequest& request,
                         CloneListener& listener);
