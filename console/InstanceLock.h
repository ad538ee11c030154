#pragma once

#include <string>

// The single-instance guard: an advisory lock on a file named QuillonProgram.lock in $XDG_RUNTIME_DIR
// (or the temporary directory), held for as long as this object lives.
class InstanceLock {
public:
    enum class State {
        Acquired,       // this is the only copy
        HeldElsewhere,  // another copy runs
        Unavailable,    // the lock file could not be used; the program starts anyway
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State Acquire();
    static std::string LockPath();

private:
    int m_fd = -1;
};
