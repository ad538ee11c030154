/*
 * Wraps an open directory descriptor that can be moved but not copied, so exactly one object
 * closes it. Open takes an existing folder and MakeNew creates a fresh one. Replace writes each
 * file under a hidden aside name, syncs it and renames it into place, and Sync flushes the folder
 * so those renames last. Failures carry the errno text of the step that failed.
 */
#include "templates/SafeFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "base/StringFormat.h"
#include "templates/WholeFile.h"

namespace {

// Enough for a crowd of runs that all began in the same second.
constexpr int kNameTries = 1000;

Failure SystemFailure(const std::string& what, int error) {
    return Failure{what + ": " + ErrnoText(error), error};
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            // A write of zero bytes would loop forever; EIO gives the caller an errno to report.
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A name no other writer in this folder takes: this process's, counted.
std::string AsideName(const std::string& name) {
    // The counter is process-wide and atomic, so Replace calls in one process never share an aside
    // name: for name x in process 4242 the first call gives .x.4242-0.new.
    static std::atomic<unsigned> counter{0};
    return Format(".%s.%d-%u.new", name.c_str(), static_cast<int>(::getpid()), counter++);
}

}  // namespace

SafeFolder::SafeFolder(SafeFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

SafeFolder& SafeFolder::operator=(SafeFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

SafeFolder::~SafeFolder() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Result<SafeFolder> SafeFolder::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        // O_NOFOLLOW makes a link as the last component fail with ELOOP or ENOTDIR, and lstat then
        // tells a link apart from a plain file.
        if (error == ELOOP || (error == ENOTDIR && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))) {
            return Failure{path + " is a symbolic link: name the folder it points to", error};
        }
        return SystemFailure("cannot open the folder " + path, error);
    }
    return SafeFolder(fd, path);
}

Result<SafeFolder> SafeFolder::MakeNew(const std::string& parent, const std::string& name) {
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        return SystemFailure("cannot open the folder " + parent, errno);
    }
    for (int attempt = 1; attempt <= kNameTries; ++attempt) {
        // The names tried are name, name-2, ... up to name-1000. Each goes through mkdirat, so
        // EEXIST only means the name is taken and an existing folder is never reused.
        const std::string tried = attempt == 1 ? name : Format("%s-%d", name.c_str(), attempt);
        const std::string path = Format("%s/%s", parent.c_str(), tried.c_str());
        if (::mkdirat(parentFd, tried.c_str(), 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            const int error = errno;
            ::close(parentFd);
            return SystemFailure("cannot create the folder " + path, error);
        }
        const int fd = ::openat(parentFd, tried.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved at once because the fsync below may overwrite it.
        const int error = errno;
        // The new name lasts only once the parent is synced.
        const bool synced = fd >= 0 && ::fsync(parentFd) == 0;
        const int syncError = errno;
        ::close(parentFd);
        if (fd < 0) {
            return SystemFailure("cannot open the folder " + path, error);
        }
        if (!synced) {
            ::close(fd);
            return SystemFailure("cannot sync " + parent, syncError);
        }
        return SafeFolder(fd, path);
    }
    ::close(parentFd);
    return SystemFailure("cannot create the folder " + parent + "/" + name, EEXIST);
}

bool SafeFolder::Empty() const {
    // A second descriptor for the same folder is opened because closedir closes the descriptor
    // that fdopendir took, and that must not be m_fd.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (folder == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        // A folder that cannot be listed counts as not empty.
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(folder);
    return empty;
}

Status SafeFolder::Replace(const std::string& name, std::string_view bytes) {
    const std::string aside = AsideName(name);
    const std::string path = m_path + "/" + name;
    // O_EXCL refuses an existing file or link at the aside name, so the bytes never go into
    // another inode.
    const int fd = ::openat(m_fd, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return SystemFailure("cannot write " + path, errno);
    }
    int error = 0;
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        error = errno;
    }
    // A failed close can report a late write error. It counts only when no earlier step failed, so
    // the first error is the one reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    // The rename swaps the final name in one step, but it is not durable until Sync flushes the
    // folder.
    if (error == 0 && ::renameat(m_fd, aside.c_str(), m_fd, name.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(m_fd, aside.c_str(), 0);
        return SystemFailure("cannot write " + path, error);
    }
    return {};
}

Status SafeFolder::Sync() {
    if (::fsync(m_fd) != 0) {
        return SystemFailure("cannot sync " + m_path, errno);
    }
    return {};
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    std::string trimmed = path;
    // Trailing slashes are dropped except a lone one: "a/b/" gives "a" and "b", "/a" gives "/" and
    // "a", and "/" gives "/" and an empty name.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const std::size_t slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) {
        return {".", trimmed};
    }
    return {slash == 0 ? "/" : trimmed.substr(0, slash), trimmed.substr(slash + 1)};
}
