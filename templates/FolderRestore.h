#pragma once

#include <string>
#include <vector>

#include "templates/BackupManifest.h"
#include "templates/ReplacedTemplates.h"
#include "templates/TemplateRestore.h"
#include "templates/TransferListener.h"

// A backup folder's templates written back into a module: each entry of its manifest that is asked for,
// into its slot (moved by an offset), as WriteSlotTemplate writes it; what an overwrite replaces is kept in
// a folder of its own.

struct FolderRestoreRequest {
    std::string folder;      // the backup's
    std::vector<int> slots;  // the backup's slots asked for, ascending
    int offset = 0;          // a backup's slot N goes into slot N + offset
    bool overwrite = false;
    std::string keepIn;   // where a folder is made for the templates an overwrite replaces
    ModuleOrigin origin;  // the module written, for the kept templates' manifest
};

struct FolderRestore {
    // Files that differ from what the manifest recorded of them: a slot each, with both digests. Nothing was
    // asked of the module then.
    std::vector<std::string> mismatches;
    bool digestsMissing = false;  // an older manifest: the files were checked by their 16-bit checksums
    bool identified = false;
    CommandOutcome failed;          // the identity's query that failed; nothing was written then
    std::vector<SlotReport> slots;  // an entry each, in the manifest's order
    bool lineFailed = false;        // the line failed or the work was stopped; the slots after were not tried
    CommandOutcome lineFailure;
    KeptReplaced kept;
};

// The slots among `asked` (ascending) that the manifest does not hold.
std::vector<int> SlotsNotInBackup(const BackupManifest& manifest, const std::vector<int>& asked);

// Every file asked for is checked against the manifest (its SHA-256, or in an older manifest its record's
// checksum) before anything is asked of the module; one that differs stops the restore there.
FolderRestore RestoreFromFolder(const ModuleLine& line, const BackupManifest& manifest,
                                const FolderRestoreRequest& request, TransferListener& listener);
