/*
 * Writes a backup so that the folder's name never holds a half-made one. Begin writes straight
 * into the folder when it is new or empty; otherwise the files go to a sibling named after it with
 * a partial suffix and the current time. PutInPlace then swaps that sibling into the folder's name
 * and moves the earlier backup to the name plus its own time, while Abandon removes the sibling
 * when nothing was written to it.
 */
#include "templates/BackupFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/StringFormat.h"
#include "templates/BackupManifest.h"
#include "templates/WholeFile.h"

namespace {

// How many names MoveToFreeName tries: the bare base, then base-2 through base-1000.
constexpr int kNameTries = 1000;

// "20260102T030405Z" of "2026-01-02T03:04:05Z".
std::string Stamp(std::string time) {
    std::erase_if(time, [](char c) { return c == ':' || c == '-'; });
    return time;
}

// The earlier backup's own time, or the folder's last change when it has no manifest to say it.
std::string EarlierStamp(const std::string& folder) {
    if (const Result<BackupManifest> earlier = LoadManifest(folder); earlier && !earlier->time.empty()) {
        return Stamp(earlier->time);
    }
    struct stat info {};
    std::tm utc{};
    char text[sizeof "20260102T030405Z"] = {};
    if (::stat(folder.c_str(), &info) == 0 && gmtime_r(&info.st_mtime, &utc) != nullptr) {
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
        return text;
    }
    return "earlier";
}

// Renames `from` to `to` in the folder, never over something already there: errno when it could not.
int RenameNoReplace(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL or ENOSYS mean the flag is not supported here; any other error is final.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: asked first, then renamed.
    struct stat info {};
    if (::fstatat(folder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

// Moves `from` to "base", or "base-2", "base-3", ... whichever is free; the name it took.
Result<std::string> MoveToFreeName(int folder, const std::string& from, const std::string& base) {
    for (int attempt = 1; attempt <= kNameTries; ++attempt) {
        const std::string name = attempt == 1 ? base : Format("%s-%d", base.c_str(), attempt);
        const int error = RenameNoReplace(folder, from, name);
        if (error == 0) {
            return name;
        }
        // EEXIST or ENOTEMPTY mean the name is taken, and the next is tried; any other error ends
        // the search.
        if (error != EEXIST && error != ENOTEMPTY) {
            return Failure{ErrnoText(error), error};
        }
    }
    return Failure{ErrnoText(EEXIST), EEXIST};
}

}  // namespace

Result<BackupFolder> BackupFolder::Begin(const std::string& folder) {
    const auto [parent, name] = SplitPath(folder);
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
        return Failure{"cannot create the folder " + parent + ": " + error.message(), error.value()};
    }
    const bool made = ::mkdir(folder.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
        return Failure{"cannot create the folder " + folder + ": " + ErrnoText(errno), errno};
    }
    Result<SafeFolder> files = SafeFolder::Open(folder);
    if (!files) {
        return Failure{files.Reason(), files.OsError()};
    }
    // Nothing is in the way: the backup is written into the folder itself and PutInPlace has
    // nothing to move.
    if (made || files->Empty()) {
        return BackupFolder(folder, std::move(*files), false);
    }
    Result<SafeFolder> aside = SafeFolder::MakeNew(parent, name + ".partial-" + Stamp(UtcNow()));
    if (!aside) {
        return Failure{aside.Reason(), aside.OsError()};
    }
    return BackupFolder(folder, std::move(*aside), true);
}

Result<std::string> BackupFolder::PutInPlace() {
    if (!m_aside) {
        // An empty path: no earlier backup was moved.
        return std::string();
    }
    const auto [parent, name] = SplitPath(m_folder);
    const std::string asideName = SplitPath(m_files.Path()).second;
    // Read before the swap, while the folder still holds the earlier backup and its manifest.
    const std::string earlierBase = name + "-" + EarlierStamp(m_folder);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        return Failure{"cannot open the folder " + parent + ": " + ErrnoText(errno), errno};
    }
    // Swapped in one step where the file system can: the folder's name always holds a whole backup.
    Result<std::string> earlier = Failure{};
    if (::renameat2(parentFd, asideName.c_str(), parentFd, name.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange the aside name holds the earlier backup, which then takes its free
        // name.
        earlier = MoveToFreeName(parentFd, asideName, earlierBase);
    } else if (errno == EINVAL || errno == ENOSYS) {
        // Without exchange the earlier backup is moved away first and then the new one renamed in,
        // so the name is briefly empty between them.
        earlier = MoveToFreeName(parentFd, name, earlierBase);
        if (earlier && ::renameat(parentFd, asideName.c_str(), parentFd, name.c_str()) != 0) {
            earlier = Failure{ErrnoText(errno), errno};
        }
    } else {
        earlier = Failure{ErrnoText(errno), errno};
    }
    // The parent is synced so the renames last; errno is kept before close can change it.
    const bool synced = ::fsync(parentFd) == 0;
    const int syncError = errno;
    ::close(parentFd);
    if (!earlier) {
        return Failure{"cannot put the new backup in the place of " + m_folder + ": " + earlier.Reason(),
                       earlier.OsError()};
    }
    if (!synced) {
        return Failure{"cannot sync " + parent + ": " + ErrnoText(syncError), syncError};
    }
    // Example: folder backups/daily gives backups/daily-<stamp>, or that plus -2 when taken; a
    // parent of . gives the bare name.
    return (parent == "." ? std::string() : parent + "/") + *earlier;
}

void BackupFolder::Abandon() {
    // Only an empty aside folder is removed; a folder written in place, or one holding files, is
    // left.
    if (m_aside && m_files.Empty()) {
        ::rmdir(m_files.Path().c_str());
    }
}
