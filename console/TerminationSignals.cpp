/*
 * Turns SIGTERM and SIGHUP into bytes on a non-blocking pipe. The handler writes the signal number
 * to the write end, and Take reads from the end that Descriptor exposes. The constructor saves the
 * earlier actions, and the destructor restores them before closing both ends.
 */
#include "console/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The handler may only write: the signal's number goes down a pipe that nothing but it writes.
volatile sig_atomic_t g_writeEnd = -1;
struct sigaction g_previous[std::size(kSignals)];

void OnSignal(int signal) {
    // errno is restored so that the interrupted code sees its own value.
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    (void)!::write(g_writeEnd, &number, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals() {
    assert(g_writeEnd < 0);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_read = ends[0];
    g_writeEnd = ends[1];
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

TerminationSignals::~TerminationSignals() {
    if (m_read < 0) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    ::close(g_writeEnd);
    g_writeEnd = -1;
    ::close(m_read);
}

int TerminationSignals::Take() {
    unsigned char numbers[16];
    // Up to 16 pending numbers are read in one call and only the first is reported, so signals
    // queued together are taken at once.
    const ssize_t got = m_read < 0 ? -1 : ::read(m_read, numbers, sizeof numbers);
    return got > 0 ? numbers[0] : 0;
}
