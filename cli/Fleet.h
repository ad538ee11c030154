#pragma once

#include "cli/CtlCommands.h"
#include "cli/CtlOptions.h"

class PacketLogFile;

// quillonctl's work on its modules: the command, the run file, a backup or a restore on one module, or
// on every module given at once, each on a line and a thread of its own (its output prefixed by its
// port, a summary at the end); a clone over two; a scan of the ports. Its exit code.
int RunOnModules(const CtlOptions& options, const CtlRequest& request, PacketLogFile* log);
