#pragma once

#include <optional>
#include <vector>

#include "cli/ConformanceCommand.h"
#include "cli/CtlCommands.h"
#include "cli/CtlOptions.h"
#include "cli/RunFile.h"
#include "cli/TemplateCommands.h"

class CtlOutput;
class InterruptWatch;
class OutputSink;

// What a command line asks for, read and checked before any port is opened.
struct CtlWork {
    CtlRequest request;                             // one command
    std::optional<RunOptions> run;                  // or a run file
    std::vector<RunLine> lines;                     // its commands
    std::optional<TemplateRequest> templates;       // or a backup, a restore, a clone
    std::optional<ConformanceRequest> conformance;  // or a conformance run
    bool scan = false;                              // or a scan of the ports
};

// quillonctl's work on its modules: the command, the run file, a backup or a restore on one module, or on
// every module given at once, each on a line and a thread of its own (its output marked with its port, the
// modules' exit codes at the end); a conformance run on one module; a clone over two; a scan of the ports.
// The simulated modules of --simulate are started here. Its exit code.
int RunOnModules(const CtlOptions& options, const CtlWork& work, InterruptWatch& watch, CtlOutput& output,
                 OutputSink& sink);
