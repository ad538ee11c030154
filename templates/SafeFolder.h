#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

// A folder that backups and kept templates are written into: held open, never followed through a link,
// and every file in it replaced whole. A file is written under a new name beside its final one (created
// exclusively, never through a link), synced and closed with every step checked, then renamed over the
// final name: the old inode is never written into, so a folder hard-linked into a snapshot keeps its old
// files, and a crash leaves either the old file or the new one.
class SafeFolder {
public:
    SafeFolder() = default;
    SafeFolder(SafeFolder&& other) noexcept;
    SafeFolder& operator=(SafeFolder&& other) noexcept;
    SafeFolder(const SafeFolder&) = delete;
    SafeFolder& operator=(const SafeFolder&) = delete;
    ~SafeFolder();

    // An existing folder; a link in its place is refused.
    static Result<SafeFolder> Open(const std::string& path);
    // A new folder named `name` (or name-2, name-3, ... when taken) in `parent`, made with mode 0700 by
    // this call alone: never one another run made.
    static Result<SafeFolder> MakeNew(const std::string& parent, const std::string& name);

    const std::string& Path() const { return m_path; }
    // Whether it holds nothing at all.
    bool Empty() const;

    // Writes the bytes under `name`, replacing what was there only once they are whole and synced.
    Status Replace(const std::string& name, std::string_view bytes);
    // Makes the renames so far last: the folder itself synced.
    Status Sync();

private:
    SafeFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

    int m_fd = -1;
    std::string m_path;
};

// The folder and the last name of a path: "a/b" gives "a" and "b", "b" gives "." and "b".
std::pair<std::string, std::string> SplitPath(const std::string& path);
