/*
 * Watches an idle line for a hangup on a thread that blocks in WaitHangup with no timeout. A
 * hangup sets m_hungUp and signals the eventfd. Stop ends the wait with the line's wake, then
 * withdraws that wake.
 */
#include "session/HangupWatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/Deadline.h"
#include "protocol/Line.h"

HangupWatch::HangupWatch(Line& line) : m_line(line), m_signal(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_signal < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

HangupWatch::~HangupWatch() {
    Stop();
    ::close(m_signal);
}

void HangupWatch::Start() {
    if (Watching() || !m_line.IsOpen()) {
        return;
    }
    m_thread = std::thread([this] {
        if (m_line.WaitHangup(INFINITE_TIMEOUT).outcome == LineOutcome::HungUp) {
            m_hungUp = true;
            eventfd_write(m_signal, 1);
        }
    });
}

void HangupWatch::Stop() {
    if (!Watching()) {
        return;
    }
    m_line.Wake();
    m_thread.join();
    // The abort was for this wait only: the next exchange must not meet it.
    m_line.WithdrawWake();
}

bool HangupWatch::TakeHangup() {
    eventfd_t signalled = 0;
    // Draining the eventfd stops the descriptor being readable, and the exchange clears the flag
    // so a hangup is reported once.
    eventfd_read(m_signal, &signalled);
    return m_hungUp.exchange(false);
}
