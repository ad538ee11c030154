/*
 * Runs the backup subcommand. It parses the request once, then backs up each module's templates
 * with BackupToFolder, into the folder given or, when several modules are at work, into a
 * subfolder per module. The folder outcome, the manifest's save, the warnings on earlier or
 * partial backups, one slot event per manifest entry, a table and a summary are then reported.
 * Several problems can each set the exit code, and the first one to move it away from success is
 * the one returned.
 */
#include <QJsonObject>
#include <algorithm>

#include "base/StringFormat.h"
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/commands/Subcommand.h"
#include "cli/commands/Subcommands.h"
#include "cli/commands/TemplateCommands.h"
#include "cli/commands/TemplateReport.h"
#include "templates/FolderBackup.h"

namespace {

// Where a backup of one of several modules goes: a folder of its own, named after its port.
std::string FolderOf(const std::string& folder, const FleetModule& module) {
    // With one module the backup goes straight into the folder given.
    if (!module.several) {
        return folder;
    }
    std::string name = module.name;
    // Slashes would nest folders, so a name such as "/dev/ttyUSB0" under folder "out" becomes
    // "out/_dev_ttyUSB0".
    std::replace(name.begin(), name.end(), '/', '_');
    return folder + "/" + name;
}

// How the backup ended, told; its exit code.
int TellEnd(FleetModule& module, const FolderBackup& backup) {
    switch (backup.end) {
        case FolderBackupEnd::Complete:
            return kExitSuccess;
        case FolderBackupEnd::NoFolder:
            module.output.Failure(backup.reason);
            return kExitFile;
        case FolderBackupEnd::NotIdentified:
        case FolderBackupEnd::ModuleFailed:
            // An unidentified module and a failed module answer both report the failure that
            // BackupToFolder recorded.
            return QueryFailed(module, backup.failed);
        case FolderBackupEnd::LineFailed:
            return module.session.LineFailed();
        case FolderBackupEnd::NotSaved:
            // The reason and the file each get a line of their own under the message.
            module.output.Failure("Fail to save template file\n" + backup.reason + "\n" + backup.file);
            return kExitFile;
    }
    // Reached only for a value outside the cases listed above.
    return kExitFile;
}

int Backup(FleetModule& module, const TemplateRequest& request) {
    const std::string folder = FolderOf(request.folder, module);
    TransferProgress progress(module);
    module.WarnIfUnsealed("the module's templates");
    const FolderBackup backup = BackupToFolder(
        module.Line(),
        {folder, request.slots, request.slotsText, {module.target.name, module.target.path, module.baud}}, progress);
    int exitCode = TellEnd(module, backup);
    // With no folder or no identified module there is no manifest to show, so no events, table or
    // result line follow.
    if (backup.end == FolderBackupEnd::NoFolder || backup.end == FolderBackupEnd::NotIdentified) {
        return exitCode;
    }
    if (!backup.manifestSaved) {
        module.output.Failure(backup.manifestSaved.Reason());
        // A manifest that was not saved only turns a success into a file error; an earlier failure
        // code stays.
        exitCode = exitCode == kExitSuccess ? kExitFile : exitCode;
    }
    if (!backup.partialIn.empty()) {
        Warn(module.output, "warning: the earlier backup in " + folder + " is as it was; this one, not whole, is in " +
                                backup.partialIn);
    }
    if (!backup.earlierIn.empty()) {
        Warn(module.output, "note: the earlier backup in " + folder + " is kept in " + backup.earlierIn);
    }
    const BackupManifest& manifest = backup.manifest;
    int invalid = 0;
    // Each entry gives one slot event; its checksum is four upper-case hex digits, so 0x1A2 is
    // sent as "01A2".
    for (const ManifestEntry& entry : manifest.entries) {
        invalid += entry.valid ? 0 : 1;
        module.output.Event({{"event", "slot"},
                             {"slot", entry.slot},
                             {"file", QString::fromStdString(entry.file)},
                             {"checksum", QString::fromStdString(Format("%04X", entry.checksum))},
                             {"valid", entry.valid}});
    }
    if (!module.output.Json()) {
        module.output.Line(ManifestTable(manifest));
    }
    // Invalid templates count as a module failure, but only when nothing else has failed first.
    if (invalid > 0 && exitCode == kExitSuccess) {
        exitCode = kExitModuleFailure;
    }
    const std::string summary =
        manifest.complete
            ? Format("Backed up %zu templates into %s, %d invalid", manifest.entries.size(), folder.c_str(), invalid)
            : Format("Backup incomplete: stopped at slot %d; %zu templates kept in %s, %d invalid",
                     manifest.stoppedAt.value_or(0), manifest.entries.size(), folder.c_str(), invalid);
    module.output.Result("backup", exitCode, summary);
    return exitCode;
}

}  // namespace

int RunBackupCommand(const Invocation& invocation) {
    const Result<TemplateRequest> request = ParseTemplateRequest(invocation.words);
    // A usage error is reported once for the whole invocation, before any module is opened.
    if (!request) {
        invocation.output.Failure(request.Reason() + "\n" + UsageLine("backup"));
        return kExitUsage;
    }
    return OnEachModule(invocation, {.unit = "slots", .onOneToo = true},
                        [&request](FleetModule& module) { return Backup(module, *request); });
}
