/*
 * Runs one serial call on a thread of its own, keeping its start and end times for Duration. The
 * thread publishes its kernel thread id in m_tid, which lets the test thread read /proc to see
 * when the call has gone to sleep in poll.
 */
#include "tests/support/BackgroundCall.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The system call the thread sleeps in, from /proc; -1 when it runs or cannot be read.
long CurrentSyscall(pid_t tid) {
    // The first field of this /proc file is the number of the system call the thread is blocked
    // in, or "running".
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(file >> first) || first == "running") {
        return -1;
    }
    return std::stol(first);
}

// ppoll is always checked; poll is checked only where the platform defines it, since some
// architectures have only ppoll.
bool IsPoll(long call) {
#ifdef SYS_poll
    if (call == SYS_poll) {
        return true;
    }
#endif
    return call == SYS_ppoll;
}

}  // namespace

// m_start is taken before the thread is created, so Duration includes thread start-up.
BackgroundCall::BackgroundCall(std::function<SerialResult()> call) : m_start(Clock::now()) {
    m_thread = std::thread([this, call = std::move(call)] {
        // The id is stored before the call starts; while it is still 0, WaitUntilPending has no
        // thread to look at yet.
        m_tid = ::gettid();
        m_result = call();
        m_end = Clock::now();
    });
}

BackgroundCall::~BackgroundCall() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool BackgroundCall::WaitUntilPending(std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const pid_t tid = m_tid.load();
        if (tid != 0 && IsPoll(CurrentSyscall(tid))) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

SerialResult BackgroundCall::Join() {
    m_thread.join();
    return m_result;
}
