/*
 * Takes a non-blocking exclusive flock on a lock file and keeps the descriptor open, so the lock
 * is held until the object is destroyed. Calling Acquire again after success returns Acquired
 * without reopening the file.
 */
#include "console/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string InstanceLock::LockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder;
    if (runtime != nullptr && *runtime != '\0') {
        folder = runtime;
    } else {
        std::error_code error;
        folder = std::filesystem::temp_directory_path(error);
        if (error) {
            folder = "/tmp";
        }
    }
    return (folder / "QuillonProgram.lock").string();
}

InstanceLock::State InstanceLock::Acquire() {
    if (m_fd >= 0) {
        return State::Acquired;
    }
    // O_CLOEXEC stops child processes from inheriting the descriptor, and with it the lock.
    m_fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        return State::Unavailable;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        return State::Acquired;
    }
    const int error = errno;
    ::close(m_fd);
    m_fd = -1;
    // EWOULDBLOCK means another process holds the lock; any other failure counts as Unavailable.
    return error == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
}
