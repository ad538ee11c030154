#include "serial/PortLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "serial/SerialTrace.h"

namespace {

constexpr int kTakeAttempts = 3;  // a stale lock removed, and another process quicker to put its own

bool Alive(pid_t pid) {
    // A process of another user answers EPERM: it lives all the same.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

enum class Found { None, NoPid, Holder, Failed };
struct ExistingLock {
    Found found = Found::None;
    pid_t pid = 0;  // of a Holder; the errno when Failed
};

ExistingLock ReadLock(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A folder this user may not read hides no lock it could honour.
        return errno == ENOENT || errno == EACCES ? ExistingLock{} : ExistingLock{Found::Failed, errno};
    }
    char text[64];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    const std::optional<pid_t> pid =
        got > 0 ? ParseLockPid(std::string_view(text, static_cast<std::size_t>(got))) : std::nullopt;
    return pid ? ExistingLock{Found::Holder, *pid} : ExistingLock{Found::NoPid};
}

// This process's lock written aside in the folder, whole, ready to be linked into place; "" when the
// folder takes none.
std::string WriteAside(const std::string& folder) {
    std::string name = folder + "/LTMP.XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    name = pattern.data();
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    // Others read the PID; the folder's own mode decides who may remove it.
    bool whole =
        ::fchmod(fd, 0644) == 0 && ::write(fd, text, static_cast<std::size_t>(length)) == length && ::fsync(fd) == 0;
    whole = ::close(fd) == 0 && whole;
    if (!whole) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

}  // namespace

std::string LockFolder() {
    const char* folder = std::getenv("QUILLON_LOCK_DIR");
    return folder != nullptr && *folder != '\0' ? folder : "/var/lock";
}

std::string LockFilePath(const std::string& device, const std::string& folder) {
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(device, error);
    if (error) {
        real = device;
    }
    return folder + "/LCK.." + real.filename().string();
}

std::optional<pid_t> ParseLockPid(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    long long pid = 0;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && pid <= 0x7fffffff) {
        pid = pid * 10 + (text[at] - '0');
        ++at;
    }
    if (at == digits || pid <= 0 || pid > 0x7fffffff) {
        return std::nullopt;
    }
    if (at < text.size() && text[at] == '\n') {
        ++at;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

std::string DescribeHolder(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

PortLock::PortLock(PortLock&& other) noexcept
    : m_file(std::exchange(other.m_file, {})), m_foundStale(other.m_foundStale) {}

PortLock& PortLock::operator=(PortLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_file = std::exchange(other.m_file, {});
        m_foundStale = other.m_foundStale;
    }
    return *this;
}

std::optional<LockRefusal> PortLock::Take(const std::string& device) {
    Release();
    m_foundStale = false;
    const std::string folder = LockFolder();
    const std::string file = LockFilePath(device, folder);
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        const ExistingLock existing = ReadLock(file);
        if (existing.found == Found::Failed) {
            return LockRefusal{0, file, existing.pid};
        }
        if (existing.found == Found::NoPid) {
            return LockRefusal{0, file};
        }
        // A lock naming this process is one it left behind: the device's flock says none of its ports is
        // open on the device.
        if (existing.found == Found::Holder && existing.pid != ::getpid() && Alive(existing.pid)) {
            return LockRefusal{existing.pid, file};
        }
        m_foundStale = m_foundStale || existing.found == Found::Holder;
        if (existing.found == Found::Holder && ::unlink(file.c_str()) != 0 && errno != ENOENT) {
            SERIAL_TRACE(("PortLock - stale lock " + file + " cannot be removed; the port is not locked\n").c_str());
            return std::nullopt;
        }
        const std::string aside = WriteAside(folder);
        if (aside.empty()) {
            return std::nullopt;  // a folder this user may not write in: no lock, quietly
        }
        const bool linked = ::link(aside.c_str(), file.c_str()) == 0;
        const int linkError = errno;
        ::unlink(aside.c_str());
        if (linked) {
            m_file = file;
            return std::nullopt;
        }
        if (linkError != EEXIST) {
            return std::nullopt;
        }
    }
    return LockRefusal{0, file};
}

void PortLock::Release() {
    if (!m_file.empty()) {
        ::unlink(m_file.c_str());
        m_file.clear();
    }
}
