/*
 * Reads and writes a template record file with POSIX calls. A load accepts only a regular file of
 * exactly the record's size, reads it whole and checks its checksum. A save resolves symbolic
 * links and writes non-regular targets in place. Any other target is replaced by a temporary file,
 * written in the same folder, given the right mode, synced and renamed over it.
 */
#include "host/TemplateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Partial writes continue from where they stopped, and EINTR is retried. A zero return or any
// other error gives false.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = ::write(fd, bytes + written, size - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// The umask can only be read by setting it, so it is set back at once. With a umask of 022 this
// gives 0644.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// For example, "a/b/x.fpt" gives "a/b", "/x.fpt" gives "/", and "x.fpt" gives ".". Keeping the
// temporary in this folder keeps the rename on one filesystem.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The size is checked before anything is read, so CannotOpen and WrongSize leave the record
// untouched.
TemplateLoad LoadTemplateRecord(const std::string& path, TemplateRecord& record) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return TemplateLoad::CannotOpen;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return TemplateLoad::CannotOpen;
    }
    if (info.st_size != static_cast<off_t>(record.size())) {
        ::close(fd);
        return TemplateLoad::WrongSize;
    }
    std::size_t got = 0;
    // EINTR is retried. End of file or an error stops the loop, and a short count then yields
    // Invalid.
    while (got < record.size()) {
        const ssize_t result = ::read(fd, record.data() + got, record.size() - got);
        if (result > 0) {
            got += static_cast<std::size_t>(result);
        } else if (!(result < 0 && errno == EINTR)) {
            break;
        }
    }
    ::close(fd);
    if (got < record.size() || !HasValidChecksum(record)) {
        return TemplateLoad::Invalid;
    }
    return TemplateLoad::Loaded;
}

std::optional<Refusal> TemplateLoadRefusal(TemplateLoad outcome) {
    switch (outcome) {
        case TemplateLoad::Loaded:
            return std::nullopt;
        case TemplateLoad::CannotOpen:
            return Refusal{"Fail to open the template file !", RefusalIcon::Warning, {}};
        case TemplateLoad::WrongSize:
        case TemplateLoad::Invalid:
            return Refusal{"Invalid template data !", RefusalIcon::Warning, {}};
    }
    return std::nullopt;
}

// When realpath fails, for example because the file does not exist yet, the path is used as given.
bool SaveTemplateRecord(const std::string& path, const TemplateRecord& record) {
    // Through a symbolic link to the file it names, as writing to the link would.
    std::string target = path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
        target = resolved;
    }
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or other non-regular target cannot be renamed over, so it is truncated and
        // written directly.
        const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const bool written = WriteAll(fd, record.data(), record.size());
        return ::close(fd) == 0 && written;
    }

    std::string temporary = FolderOf(target) + "/.quillon-save-XXXXXX";
    // mkstemp replaces the XXXXXX in place and creates the file with mode 0600.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    // An existing file keeps its permission bits, and a new one gets the umask's default. fsync
    // puts the bytes on disk before the name points to them.
    const bool complete = ::fchmod(fd, exists ? (info.st_mode & 07777) : NewFileMode()) == 0 &&
                          WriteAll(fd, record.data(), record.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary is removed and the target is left as it was.
    if (!complete || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
