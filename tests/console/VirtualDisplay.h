#pragma once

#include <sys/types.h>

#include <string>

// An X server of the test process's own (Xvfb, with no window manager), for what only a real one shows:
// which window is active and where the keyboard focus is. DISPLAY names it while this object lives.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Empty once the server is up; else why it is not.
    const std::string& Failure() const { return m_failure; }

private:
    pid_t m_pid = -1;
    std::string m_failure;
};
