/*
 * Carries a caller's cancel to the line of the call under way. Stop and Begin change the stop flag
 * and tell the watched LineWatch, both under m_mutex. A background thread polls an eventfd, using
 * the line's next deadline as its time-out, and calls OnTime on every wake or expiry.
 */
#include "library/CallStop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quillon {

// If the thread cannot start, the eventfd is closed before rethrowing, since no destructor runs
// for a constructor that threw.
CallStop::CallStop() : m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_wake < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot watch for a cancel");
    }
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        ::close(m_wake);
        throw;
    }
}

// m_quit is set before the wake so the loop ends after its current pass. The eventfd is closed
// only after join, so the thread never polls a closed descriptor.
CallStop::~CallStop() {
    m_quit = true;
    DeadlinesChanged();
    m_thread.join();
    ::close(m_wake);
}

void CallStop::Stop() {
    {
        std::lock_guard lock(m_mutex);
        // exchange tells the line whether this is the first stop since Begin; a repeated Stop
        // passes false.
        const bool first = !m_stopped.exchange(true);
        if (m_line != nullptr) {
            m_line->OnStop(first);
        }
    }
    DeadlinesChanged();  // the stop may have set a cancel to be written once armed
}

void CallStop::Begin() {
    std::lock_guard lock(m_mutex);
    // Only a stop leaves anything on the line's watch to forget.
    if (m_stopped.exchange(false) && m_line != nullptr) {
        m_line->Reset();
    }
}

void CallStop::DeadlinesChanged() {
    eventfd_write(m_wake, 1);
}

void CallStop::Add(LineWatch& line) {
    std::lock_guard lock(m_mutex);
    m_line = &line;
}

void CallStop::Remove(LineWatch& line) {
    std::lock_guard lock(m_mutex);
    if (m_line == &line) {
        m_line = nullptr;
    }
}

void CallStop::Run() {
    while (!m_quit) {
        Deadline until = Deadline::Never();
        {
            std::lock_guard lock(m_mutex);
            if (m_line != nullptr) {
                until = m_line->NextDeadline();
            }
        }
        pollfd wake{m_wake, POLLIN, 0};
        // A timeout (0) and a wake both go on to OnTime. The read empties the eventfd's counter so
        // the next poll waits again.
        if (::poll(&wake, 1, until.PollTimeout()) < 0) {
            continue;  // EINTR: the deadline is kept
        }
        eventfd_t ignored = 0;
        eventfd_read(m_wake, &ignored);
        std::lock_guard lock(m_mutex);
        if (m_line != nullptr) {
            m_line->OnTime();
        }
    }
}

}  // namespace quillon
