#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quillon/Export.h"

namespace quillon {

class Module;

// Templates moved between modules and folders slot by slot, as quillonctl's backup, restore and clone move
// them: a backup folder holds a "slot-NNNN.fpt" file for each template and manifest.json; a restore or a
// clone never leaves a slot empty that held a template (an overwrite keeps the one it replaces, in a
// folder of its own, and writes it back if the new one is refused). Each takes the modules' calls for the
// whole of its work; Cancel() on a module ends it with Cancelled. Slots are written as lists: "1-100,205";
// empty: every slot.

struct BackedUpTemplate {
    int slot = 0;
    std::string file;  // within the folder
    std::uint16_t checksum = 0;
    bool valid = false;  // the record's checksum matches its data; an invalid one is kept all the same
};

struct QUILLON_API BackupResult {
    std::string folder;
    std::vector<BackedUpTemplate> templates;  // ascending slots
    int Invalid() const;
};

// Every enrolled template among the slots into the folder (made when it is not there). Throws ModuleError,
// LineError or Cancelled when the module stops it (the folder then holds what was read, and a manifest
// that says where it stopped), FileError when the folder or a file cannot be written, InputError for a
// slot list it does not take.
QUILLON_API BackupResult Backup(Module& module, const std::string& folder, const std::string& slots = {});

struct RestoreOptions {
    std::string slots;  // the backup's slots to restore; empty: all
    int offset = 0;     // the backup's slot N goes into slot N + offset
    bool overwrite = false;
    // Where a folder is made for the templates an overwrite replaces; empty: the backup's folder (a clone:
    // $XDG_DATA_HOME/quillon/replaced, by default ~/.local/share/quillon/replaced).
    std::string keepIn;
    // A backup that stopped before its end (its manifest says where) is refused unless this is set; then what
    // it holds is restored.
    bool allowIncomplete = false;
};

// What became of one slot.
struct SlotResult {
    int slot = 0;
    std::string from;     // the backup's file, or the source module's port
    std::string outcome;  // "written", "replaced", "already there", "skipped", "refused", "rolled back", ...
    std::string reason;   // the module's words, or what went wrong; empty when written
    bool succeeded = false;
};

struct QUILLON_API TransferResult {
    std::vector<SlotResult> slots;  // in order
    std::string keptFolder;         // where the replaced templates are; empty when none was replaced
    std::size_t kept = 0;
    bool Succeeded() const;  // every slot holds what it was to hold
};

// A backup folder's valid templates into their slots, each read back and compared; a full slot is skipped
// unless overwriting. A slot that could not be written is reported, not thrown. Throws FileError for a
// folder that holds no backup, InputError for an incomplete one (unless allowIncomplete) before the module
// is touched, LineError or Cancelled when the line stops it, ModuleError when the module will not say who
// it is.
QUILLON_API TransferResult Restore(Module& module, const std::string& folder, const RestoreOptions& options = {});

// Every template of one module into the same slots of another, as a restore writes them (the offset is not
// used). Both must answer the connection test first. Throws as Restore does, for either module.
QUILLON_API TransferResult Clone(Module& from, Module& to, const RestoreOptions& options = {});

}  // namespace quillon
