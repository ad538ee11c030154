#pragma once

#include <string>
#include <vector>

#include "base/Result.h"
#include "templates/BackupManifest.h"
#include "templates/TransferListener.h"

struct ModuleLine;

// A backup into a folder: the module's identity, then each enrolled slot's template into a file of its own
// as it is read, then, once at the end, the manifest of what the folder holds, whole or as far as the
// backup went. An earlier backup in the folder is replaced only by a whole one (BackupFolder).

struct FolderBackupRequest {
    std::string folder;      // made when it is not there
    std::vector<int> slots;  // the slots asked for, ascending
    std::string slotsAsked;  // as they were asked for: "1-100,205", or "all"
    ModuleOrigin origin;
};

enum class FolderBackupEnd {
    Complete,
    NoFolder,       // the folder could not be made (file, reason); nothing was asked of the module
    NotIdentified,  // the module's identity could not be read (failed); nothing more was done
    ModuleFailed,   // the module refused a query or a read (failed)
    LineFailed,     // the line failed, or the work was stopped (failed)
    NotSaved,       // a template could not be saved (file, reason)
};

struct FolderBackup {
    FolderBackupEnd end = FolderBackupEnd::Complete;
    CommandOutcome failed;  // the command that ended it
    std::string file;       // the folder that could not be made, or the file that could not be saved
    std::string reason;
    BackupManifest manifest;  // what the folder holds, once the module was identified
    Status manifestSaved;     // the manifest, and the new backup put in the folder's place
    std::string earlierIn;    // where the earlier backup the new one replaced is kept now
    std::string partialIn;    // where a backup that is not whole was left beside an earlier one
};

FolderBackup BackupToFolder(const ModuleLine& line, const FolderBackupRequest& request, TransferListener& listener);
