#include "cli/InterruptWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <system_error>

#include "protocol/CommandSet.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "serial/Serial.h"

namespace {

using Clock = std::chrono::steady_clock;

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

InterruptWatch::InterruptWatch(CSerial& serial, TransportReport& report) : m_serial(serial), m_report(report) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    m_signals = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_signals < 0 || m_wake < 0) {
        throw std::system_error(errno, std::generic_category(), "signalfd");
    }
    m_thread = std::thread([this] { Watch(); });
}

InterruptWatch::~InterruptWatch() {
    m_stop = true;
    Wake();
    m_thread.join();
    ::close(m_signals);
    ::close(m_wake);
}

void InterruptWatch::Wake() {
    eventfd_write(m_wake, 1);
}

void InterruptWatch::SetFingerWait(bool waiting) {
    std::lock_guard lock(m_mutex);
    m_fingerWait = waiting;
}

void InterruptWatch::Settled() {
    m_settled = true;
    Wake();
}

void InterruptWatch::OnSignal() {
    const bool first = !m_interrupted.exchange(true);
    std::lock_guard lock(m_mutex);
    if (first && m_fingerWait) {
        std::array<std::uint8_t, FIXED_PACKET_SIZE> cancel{};
        BuildPacket(cancel, PacketKind::Command, CMD_FP_CANCEL);
        if (m_serial.Write(cancel.data(), FIXED_PACKET_SIZE, nullptr, nullptr, NORMAL_TIMEOUT_MS) == ERROR_SUCCESS) {
            m_report.PacketSent(cancel);
            m_cancelWritten = true;
            return;
        }
    }
    m_serial.AbortPending();
}

void InterruptWatch::Watch() {
    std::optional<Clock::time_point> cancelBound;
    while (!m_stop) {
        int timeoutMs = -1;
        if (cancelBound) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*cancelBound - Clock::now());
            timeoutMs = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd fds[2] = {{m_signals, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0) {
            continue;  // EINTR: the deadline is recomputed
        }
        if ((fds[1].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            eventfd_read(m_wake, &ignored);
        }
        if (m_settled) {
            cancelBound.reset();
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            while (::read(m_signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                OnSignal();
            }
            if (m_cancelWritten && !cancelBound && !m_settled) {
                cancelBound = Clock::now() + std::chrono::milliseconds(kCancelBoundMs);
            }
        } else if (ready == 0 && cancelBound) {
            cancelBound.reset();
            m_serial.AbortPending();  // the module does not answer the cancel
        }
    }
}
