#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/commands/Subcommand.h"
#include "cli/commands/Subcommands.h"
#include "cli/commands/TemplateCommands.h"
#include "cli/commands/TemplateReport.h"
#include "templates/FolderRestore.h"

namespace {

int Restore(FleetModule& module, const TemplateRequest& request) {
    const Result<BackupManifest> manifest = LoadManifest(request.folder);
    if (!manifest) {
        module.output.Failure(manifest.Reason());
        return kExitFile;
    }
    if (!manifest->complete) {
        Warn(module.output, "warning: the backup in " + request.folder + " is incomplete: it stopped at slot " +
                                std::to_string(manifest->stoppedAt.value_or(0)));
    }
    const ModuleOrigin origin{module.target.name, module.target.path, module.baud};
    const std::string kept = ReplacedFolder(request.keepIn.empty() ? request.folder : request.keepIn, origin.port);
    TransferProgress progress(module, kept);
    const FolderRestore restore =
        RestoreFromFolder(module.Line(), *manifest,
                          {request.folder, request.slots, request.offset, request.overwrite, kept, origin}, progress);
    if (!restore.identified) {
        return QueryFailed(module, restore.failed);
    }
    int exitCode = TellKept(module.output, restore.kept, kExitSuccess);
    if (restore.lineFailed) {
        exitCode = module.session.LineFailed();
    }
    return Report(module.output, "restore", restore.slots, exitCode);
}

}  // namespace

int RunRestoreCommand(const Invocation& invocation) {
    const Result<TemplateRequest> request = ParseTemplateRequest(invocation.words);
    if (!request) {
        invocation.output.Failure(request.Reason() + "\n" + UsageLine("restore"));
        return kExitUsage;
    }
    return OnEachModule(invocation, {.unit = "slots", .onOneToo = true},
                        [&request](FleetModule& module) { return Restore(module, *request); });
}
