#pragma once

#include <string>

#include "base/Result.h"
#include "templates/SafeFolder.h"

// Where a backup is written. A folder that is new or empty takes the backup as it is read. A folder that
// holds anything (an earlier backup) is not touched until the new one is whole: the new one is written
// into a folder of its own beside it ("DIR.partial-20260102T030405Z"), which then takes the folder's name,
// and the earlier one moves beside it under a name with its own time ("DIR-20251201T080000Z"). Nothing is
// deleted; a backup that fails leaves the earlier one as it was, and the partial one where it was written.
class BackupFolder {
public:
    static Result<BackupFolder> Begin(const std::string& folder);

    // Where the files go now.
    SafeFolder& Files() { return m_files; }
    // Whether the backup is written beside an earlier one.
    bool Aside() const { return m_aside; }

    // Puts the whole backup in the folder's place; where the earlier one is now, or nothing when there was
    // none (the backup was written in place).
    Result<std::string> PutInPlace();
    // Nothing was written: the folder made beside the earlier one goes again.
    void Abandon();

private:
    BackupFolder(std::string folder, SafeFolder files, bool aside)
        : m_folder(std::move(folder)), m_files(std::move(files)), m_aside(aside) {}

    std::string m_folder;
    SafeFolder m_files;
    bool m_aside = false;
};
