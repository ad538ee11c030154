#include "cli/InterruptWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "host/StepExchange.h"
#include "protocol/Connection.h"
#include "serial/Serial.h"

namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

InterruptWatch::InterruptWatch(Connection& connection, ExchangeListener& listener, InterruptWatch* leader)
    : m_connection(connection), m_listener(listener) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (leader == nullptr) {
        m_signals = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    } else {
        m_leader = leader;
        std::lock_guard lock(leader->m_followersMutex);
        leader->m_followers.push_back(this);
    }
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if ((leader == nullptr && m_signals < 0) || m_wake < 0) {
        throw std::system_error(errno, std::generic_category(), "signalfd");
    }
    m_thread = std::thread([this] { Watch(); });
}

InterruptWatch::~InterruptWatch() {
    if (m_leader != nullptr) {
        std::lock_guard lock(m_leader->m_followersMutex);
        std::erase(m_leader->m_followers, this);
    }
    m_stop = true;
    Wake();
    m_thread.join();
    if (m_signals >= 0) {
        ::close(m_signals);
    }
    ::close(m_wake);
}

void InterruptWatch::Forwarded() {
    OnSignal();
    Wake();  // its own thread sees to a cancel that is due, and to its bound
}

void InterruptWatch::Wake() {
    eventfd_write(m_wake, 1);
}

void InterruptWatch::SetFingerWait(std::optional<Deadline> armedFrom) {
    std::lock_guard lock(m_mutex);
    m_fingerWait = armedFrom;
}

void InterruptWatch::Settled() {
    m_settled = true;
    Wake();
}

void InterruptWatch::WriteCancelOrAbort() {
    if (m_fingerWait && WriteCancel(m_connection, m_connection.NormalTimeout(), m_listener)) {
        m_cancelWritten = true;
        return;
    }
    m_connection.Line().AbortPending();
}

void InterruptWatch::OnSignal() {
    const bool first = !m_interrupted.exchange(true);
    std::lock_guard lock(m_mutex);
    if (first && m_fingerWait && !m_fingerWait->Passed()) {
        // Not yet armed: the cancel must not overtake the data packet the module has yet to take.
        m_cancelDue = *m_fingerWait;
        return;
    }
    if (first) {
        WriteCancelOrAbort();
        return;
    }
    m_cancelDue.reset();
    m_connection.Line().AbortPending();
}

void InterruptWatch::Watch() {
    std::optional<Deadline> cancelBound;
    while (!m_stop) {
        Deadline until = Deadline::Never();
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelDue) {
                until = *m_cancelDue;
            }
        }
        if (cancelBound) {
            until = Deadline::Earlier(until, *cancelBound);
        }
        pollfd fds[2] = {{m_signals, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, until.PollTimeout()) < 0) {
            continue;  // EINTR: the deadlines are kept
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
                std::lock_guard lock(m_followersMutex);
                for (InterruptWatch* follower : m_followers) {
                    follower->Forwarded();
                }
            }
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelDue && m_cancelDue->Passed()) {
                m_cancelDue.reset();
                WriteCancelOrAbort();
            }
        }
        if (m_cancelWritten && !cancelBound && !m_settled) {
            cancelBound = Deadline::After(kCancelBoundMs);
        }
        if (cancelBound && cancelBound->Passed()) {
            cancelBound.reset();
            m_settled = true;
            m_connection.Line().AbortPending();  // the module does not answer the cancel
        }
    }
}
