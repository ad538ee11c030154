#include "templates/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <system_error>

#include "base/StringFormat.h"

namespace {

// As many links as the kernel itself follows before it gives up.
constexpr int kMaxLinkSteps = 40;

bool WriteAll(int fd, std::string_view bytes) {
    const std::size_t size = bytes.size();
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = ::write(fd, bytes.data() + written, size - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else {
            if (result == 0) {
                errno = EIO;
            }
            return false;
        }
    }
    return true;
}

// The reason of the first step that failed: the errno it left, kept before later clean-up changes it.
bool Failed(int& error) {
    if (error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    return false;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name that opening path for writing would write: symbolic links followed to the name they point
// at, whether that exists yet or not. A relative link is read against the link's own folder.
std::optional<std::string> NameBehindLinks(const std::string& path) {
    std::string name = path;
    for (int step = 0; step < kMaxLinkSteps; ++step) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return name;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t size = ::readlink(name.c_str(), target.data(), target.size());
        if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(size));
        // A relative link is read against the link's own folder.
        if (target.front() != '/') {
            target.insert(0, FolderOf(name) + "/");
        }
        name = target;
    }
    return std::nullopt;
}

enum class Replaced { Done, Failed, NotHere };

// Writes the bytes to a new file beside target and renames it over target. NotHere: the folder takes
// no new file from this user, or the new file could not have the old one's owner; nothing was changed.
// Failed: error says why.
Replaced ReplaceWithNewFile(const std::string& target, std::string_view bytes, const struct stat* existing,
                            int& error) {
    std::string temporary = FolderOf(target) + "/.quillon-save-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = errno;
        return error == EACCES || error == EPERM || error == EROFS ? Replaced::NotHere : Replaced::Failed;
    }
    const bool keepsOwner = existing == nullptr || ::fchown(fd, existing->st_uid, existing->st_gid) == 0;
    const bool complete = keepsOwner &&
                          ::fchmod(fd, existing != nullptr ? (existing->st_mode & 07777) : NewFileMode()) == 0 &&
                          WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (keepsOwner && !complete) {
        Failed(error);
    }
    const bool closed = ::close(fd) == 0 || !Failed(error);
    if (!complete || !closed) {
        ::unlink(temporary.c_str());
        return keepsOwner ? Replaced::Failed : Replaced::NotHere;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // A sticky folder lets only the owner replace a file.
        error = errno;
        ::unlink(temporary.c_str());
        return error == EACCES || error == EPERM ? Replaced::NotHere : Replaced::Failed;
    }
    return Replaced::Done;
}

// Truncates, writes all the bytes and syncs; closes fd.
bool WriteInPlace(int fd, std::string_view bytes, int& error) {
    const bool written = (::ftruncate(fd, 0) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0) || Failed(error);
    return (::close(fd) == 0 || Failed(error)) && written;
}

bool SaveOverRegularFile(const std::string& target, std::string_view bytes, int& error) {
    // Opened for writing without truncating it: a file the user may not write is refused untouched.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return Failed(error);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Failed(error);
        ::close(fd);
        return false;
    }
    // Other hard links see the new bytes only when the file itself is written.
    if (info.st_nlink == 1) {
        int replaceError = 0;
        const Replaced replaced = ReplaceWithNewFile(target, bytes, &info, replaceError);
        if (replaced != Replaced::NotHere) {
            ::close(fd);
            error = replaceError;
            return replaced == Replaced::Done;
        }
    }
    return WriteInPlace(fd, bytes, error);
}

bool SaveToDevice(const std::string& target, std::string_view bytes, int& error) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Failed(error);
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    // Only the open must not wait; the device takes the bytes at its own pace, as it always has.
    const bool ready = (::fstat(fd, &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) && flags >= 0 &&
                        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) ||
                       Failed(error);
    const bool written = ready && (WriteAll(fd, bytes) || Failed(error));
    return (::close(fd) == 0 || Failed(error)) && written;
}

bool Save(const std::string& path, std::string_view bytes, int& error) {
    const std::optional<std::string> target = NameBehindLinks(path);
    if (!target) {
        error = ELOOP;
        return false;
    }
    struct stat info {};
    if (::lstat(target->c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return Failed(error);
        }
        return ReplaceWithNewFile(*target, bytes, nullptr, error) == Replaced::Done;
    }
    if (S_ISREG(info.st_mode)) {
        return SaveOverRegularFile(*target, bytes, error);
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return SaveToDevice(*target, bytes, error);
    }
    // A FIFO would wait for a reader; a socket or a folder holds no file.
    error = S_ISDIR(info.st_mode) ? EISDIR : 0;
    return false;
}

}  // namespace

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Failure{ErrnoText(errno)};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{kNotRegularFile};
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return Failure{Format("larger than %zu bytes", maxBytes)};
    }
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    int error = 0;
    while (got < content.size()) {
        const ssize_t result = ::read(fd, content.data() + got, content.size() - got);
        if (result > 0) {
            got += static_cast<std::size_t>(result);
        } else if (result == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    ::close(fd);
    content.resize(got);
    if (error != 0) {
        return Failure{ErrnoText(error)};
    }
    return content;
}

Status SaveWholeFile(const std::string& path, std::string_view bytes) {
    errno = 0;
    int error = 0;
    if (Save(path, bytes, error)) {
        return {};
    }
    return Failure{error != 0 ? ErrnoText(error) : kNotRegularFile};
}
