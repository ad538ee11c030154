#pragma once

#include <sys/types.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

// The UUCP lock file serial terminals leave for a device they hold: LCK..NAME (NAME the base name of the
// device the path leads to) in the lock folder, holding the holder's PID as ASCII. A lock whose process is
// gone is stale and taken over.

// QUILLON_LOCK_DIR when set (tests point it at a folder of their own), else /var/lock.
std::string LockFolder();

// "<folder>/LCK..ttyUSB0" for /dev/ttyUSB0 or any link to it.
std::string LockFilePath(const std::string& device, const std::string& folder);

// The PID a lock file holds: the ten-character right-aligned form with its newline, or a bare number.
std::optional<pid_t> ParseLockPid(std::string_view text);

// "1234 (minicom)": the PID and, where the system tells it, the program's name.
std::string DescribeHolder(pid_t pid);

struct LockRefusal {
    pid_t holder = 0;      // 0: the file names no PID
    std::string lockFile;  // the file that refused it
    int osError = EBUSY;   // another errno: the file could not be read
};

// A lock this process holds on one device; released when it goes.
class PortLock {
public:
    PortLock() = default;
    ~PortLock() { Release(); }
    PortLock(PortLock&& other) noexcept;
    PortLock& operator=(PortLock&& other) noexcept;
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the device's lock in the lock folder, or tells who holds it. A folder this process may not write
    // in is passed over quietly: a lock another program wrote there is still honoured.
    std::optional<LockRefusal> Take(const std::string& device);
    void Release();
    // Whether the last Take found the lock of a process that is gone: what that process left on the
    // device (its exclusive mode) is left by no one.
    bool FoundStale() const { return m_foundStale; }

private:
    std::string m_file;  // the lock file this process wrote, "" when none
    bool m_foundStale = false;
};
