/*
 * Starts Xvfb as a child that writes its display number, ended by a newline, to descriptor 3 once
 * it takes connections. The parent reads that number through a pipe and points DISPLAY at it. Any
 * failure leaves DISPLAY alone and records why in m_failure. The destructor sends SIGTERM and
 * reaps the child.
 */
#include "tests/console/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

constexpr int kStartTimeoutMs = 20000;

}  // namespace

VirtualDisplay::VirtualDisplay() {
    int ready[2];
    // Close-on-exec keeps both pipe ends out of the server, except the copy made on descriptor 3.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        m_failure = "no pipe for the X server";
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        // The server goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(ready[1], 3);  // dup2 leaves close-on-exec off on the copy
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    // Reads until a newline arrives, with each poll waiting up to 20 seconds. If fork failed, the
    // write end is already closed, so read sees end of file and the loop stops with a failure.
    while (number.find('\n') == std::string::npos && ::poll(&wait, 1, kStartTimeoutMs) > 0) {
        char chunk[16];
        const ssize_t got = ::read(ready[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        number.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(ready[0]);
    if (number.find('\n') == std::string::npos) {
        m_failure = "Xvfb did not start (scripts/install-deps.sh installs it)";
        return;
    }
    // Keeps only the number: 99 followed by a newline becomes DISPLAY :99.
    number.erase(number.find('\n'));
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // Retries when a signal interrupts the wait, so the server is always reaped.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}
