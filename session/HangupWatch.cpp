#include "session/HangupWatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "serial/Serial.h"

HangupWatch::HangupWatch(CSerial& serial) : m_serial(serial), m_signal(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_signal < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

HangupWatch::~HangupWatch() {
    Stop();
    ::close(m_signal);
}

void HangupWatch::Start() {
    if (Watching() || !m_serial.IsOpen()) {
        return;
    }
    m_thread = std::thread([this] {
        if (m_serial.WaitHangup(INFINITE_TIMEOUT) == EIO) {
            m_hungUp = true;
            eventfd_write(m_signal, 1);
        }
    });
}

void HangupWatch::Stop() {
    if (!Watching()) {
        return;
    }
    m_serial.AbortPending();
    m_thread.join();
    // The abort was for this wait only: the next exchange must not meet it.
    m_serial.ClearAbort();
}

bool HangupWatch::TakeHangup() {
    eventfd_t signalled = 0;
    eventfd_read(m_signal, &signalled);
    return m_hungUp.exchange(false);
}
