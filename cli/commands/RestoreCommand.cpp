/*
 * Restores template slots from a backup folder onto each module. RunRestoreCommand parses the
 * command line once into a TemplateRequest, and OnEachModule then calls Restore for every module
 * with that same request. Restore loads the backup's manifest and lets Refusal stop on slots the
 * backup lacks or on an incomplete backup. It then hands the folder, slots, offset, overwrite
 * choice, keep folder and module origin to RestoreFromFolder, along with a progress meter. The
 * FolderRestore it gets back decides the exit code: any mismatch fails the whole restore, a failed
 * identification goes to QueryFailed, and otherwise the kept files and any line failure shape the
 * code that Report prints.
 */
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/commands/Subcommand.h"
#include "cli/commands/Subcommands.h"
#include "cli/commands/TemplateCommands.h"
#include "cli/commands/TemplateReport.h"
#include "templates/FolderRestore.h"
#include "templates/SlotList.h"

namespace {

// A backup that is not what restore may take as it is: said, with its exit code; nothing when it may go on.
std::optional<int> Refusal(FleetModule& module, const TemplateRequest& request, const BackupManifest& manifest) {
    // With "all" there is nothing to compare. An explicit slot list is checked against the
    // manifest before completeness is, so a slot the backup never held is a usage error even in a
    // complete backup.
    if (request.slotsText != "all") {
        if (const std::vector<int> missing = SlotsNotInBackup(manifest, request.slots); !missing.empty()) {
            module.output.Failure("--slots names slots the backup in " + request.folder +
                                  " does not hold: " + SlotListText(missing));
            return kExitUsage;
        }
    }
    // An empty text means the manifest accounts for every file of the backup.
    const std::string incomplete = IncompleteBackupText(request.folder, manifest);
    if (incomplete.empty()) {
        return std::nullopt;
    }
    // An incomplete backup stops here with the module-failure code unless --allow-incomplete was
    // given; with it, the gap is only warned of and the restore goes on.
    if (!request.allowIncomplete) {
        module.output.Failure(incomplete + "; nothing was restored (--allow-incomplete restores what it holds)");
        return kExitModuleFailure;
    }
    Warn(module.output, "warning: " + incomplete);
    return std::nullopt;
}

int Restore(FleetModule& module, const TemplateRequest& request) {
    const Result<BackupManifest> manifest = LoadManifest(request.folder);
    if (!manifest) {
        module.output.Failure(manifest.Reason());
        return kExitFile;
    }
    if (const std::optional<int> refused = Refusal(module, request, *manifest)) {
        return *refused;
    }
    const ModuleOrigin origin{module.target.name, module.target.path, module.baud};
    TransferProgress progress(module);
    module.WarnIfUnsealed("the backup's templates");
    // With no --keep-in given, the backup folder itself is where kept files go.
    const FolderRestore restore = RestoreFromFolder(module.Line(), *manifest,
                                                    {request.folder, request.slots, request.offset, request.overwrite,
                                                     request.keepIn.empty() ? request.folder : request.keepIn, origin},
                                                    progress);
    // Every mismatch is printed, and the command then ends with the file-error code before the
    // other results are looked at.
    if (!restore.mismatches.empty()) {
        for (const std::string& mismatch : restore.mismatches) {
            module.output.Failure(mismatch);
        }
        module.output.Failure("nothing was restored from " + request.folder);
        return kExitFile;
    }
    if (restore.digestsMissing) {
        Warn(module.output, "note: the manifest in " + request.folder +
                                " records no SHA-256 of its files (an older backup): they were checked by their "
                                "16-bit checksums only");
    }
    if (!restore.identified) {
        return QueryFailed(module, restore.failed);
    }
    // TellKept starts from success. A failed line then replaces whatever code it returned with the
    // session's own.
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
    // A usage error stops the command here, before OnEachModule touches any module; every module's
    // Restore shares the one parsed request.
    return OnEachModule(invocation, {.unit = "slots", .onOneToo = true},
                        [&request](FleetModule& module) { return Restore(module, *request); });
}
