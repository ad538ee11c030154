#include "cli/InterruptWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "cli/ExitCodes.h"
#include "protocol/Connection.h"
#include "protocol/Line.h"
#include "session/StepExchange.h"

namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&signals, signal);
    }
    return signals;
}

bool IsPipe(int fd) {
    struct stat info {};
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

LineWatch::LineWatch(InterruptWatch& watch, Connection& connection, ExchangeListener& listener)
    : m_watch(watch), m_connection(connection), m_listener(listener) {
    std::lock_guard lock(m_watch.m_mutex);
    m_watch.m_lines.push_back(this);
}

LineWatch::~LineWatch() {
    std::lock_guard lock(m_watch.m_mutex);
    std::erase(m_watch.m_lines, this);
}

bool LineWatch::BeginExchange(std::optional<Deadline> cancellableFrom, bool followsCancel) {
    {
        std::lock_guard lock(m_mutex);
        // Seen under the lock the stop's thread takes next: either this exchange does not start, or the stop
        // finds it on the line.
        if (m_watch.Stopped() && !(followsCancel && m_cancelWritten && !m_stoppedAgain)) {
            return false;
        }
        m_exchanging = true;
        m_fingerWait = cancellableFrom;
    }
    m_watch.Wake();
    return true;
}

bool LineWatch::Enter(const GateEntry& entry) {
    if (!entry.finishing) {
        return BeginExchange(entry.cancellableFrom, entry.followsCancel);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stoppedAgain) {
            return false;
        }
        // What a first stop ended is over: its abort and its cancel's bound must not end this exchange.
        m_connection.Line().WithdrawWake();
        m_cancelDue.reset();
        m_cancelBound.reset();
        m_fingerWait.reset();
        m_exchanging = true;
        m_finishing = true;
    }
    m_watch.Wake();
    return true;
}

void LineWatch::EndExchange() {
    std::lock_guard lock(m_mutex);
    m_exchanging = false;
    m_finishing = false;
    m_fingerWait.reset();
    m_cancelDue.reset();
}

bool LineWatch::CancelNow() {
    bool written = false;
    {
        std::lock_guard lock(m_mutex);
        written = m_cancelWritten || WriteCancel();
    }
    m_watch.Wake();
    return written;
}

bool LineWatch::TakeCancelWritten() {
    std::lock_guard lock(m_mutex);
    const bool fresh = m_cancelWritten && !m_cancelTold;
    m_cancelTold = m_cancelWritten;
    return fresh;
}

void LineWatch::Settled() {
    std::lock_guard lock(m_mutex);
    m_cancelBound.reset();
}

bool LineWatch::WriteCancel() {
    if (!::WriteCancel(m_connection, m_connection.NormalTimeout(), m_listener)) {
        return false;
    }
    m_cancelWritten = true;
    m_cancelBound = Deadline::After(kCancelBoundMs);
    return true;
}

void LineWatch::WriteCancelOrAbort() {
    if (m_cancelWritten || (m_fingerWait && WriteCancel())) {
        return;
    }
    m_connection.Line().Wake();
}

void LineWatch::OnStop(bool first) {
    std::lock_guard lock(m_mutex);
    if (!first) {
        m_stoppedAgain = true;
    }
    if (!m_exchanging) {
        return;  // the driving thread sees the stop before its next exchange
    }
    if (!first) {
        m_cancelDue.reset();
        m_connection.Line().Wake();
        return;
    }
    if (m_finishing) {
        return;
    }
    if (m_fingerWait && !m_fingerWait->Passed()) {
        // Not yet armed: the cancel must not overtake the data packet the module has yet to take.
        m_cancelDue = *m_fingerWait;
        return;
    }
    WriteCancelOrAbort();
}

void LineWatch::OnTime() {
    std::lock_guard lock(m_mutex);
    if (m_cancelDue && m_cancelDue->Passed()) {
        m_cancelDue.reset();
        WriteCancelOrAbort();
    }
    if (m_cancelBound && m_cancelBound->Passed()) {
        m_cancelBound.reset();
        m_connection.Line().Wake();  // the module does not answer the cancel
    }
}

Deadline LineWatch::NextDeadline() const {
    std::lock_guard lock(m_mutex);
    Deadline next = Deadline::Never();
    for (const std::optional<Deadline>& deadline : {m_cancelDue, m_cancelBound}) {
        if (deadline) {
            next = Deadline::Earlier(next, *deadline);
        }
    }
    return next;
}

InterruptWatch::InterruptWatch(std::optional<std::chrono::milliseconds> timeLimit, int outputFd)
    : m_outputFd(IsPipe(outputFd) ? outputFd : -1) {
    if (timeLimit) {
        m_timeLimit = Deadline::After(static_cast<std::uint32_t>(timeLimit->count()));
    }
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    m_signals = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_signals < 0 || m_wake < 0 || m_stopFd < 0) {
        const int error = errno;
        for (const int fd : {m_signals, m_wake, m_stopFd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        throw std::system_error(error, std::generic_category(), "cannot watch for signals");
    }
    m_thread = std::thread([this] { Run(); });
}

InterruptWatch::~InterruptWatch() {
    m_quit = true;
    Wake();
    m_thread.join();
    ::close(m_signals);
    ::close(m_wake);
    ::close(m_stopFd);
}

int InterruptWatch::ExitCode() const {
    std::lock_guard lock(m_mutex);
    return m_cause == StopCause::TimeLimit ? kExitLine : kExitSignalBase + m_signal;
}

StopCause InterruptWatch::Cause() const {
    std::lock_guard lock(m_mutex);
    return m_cause;
}

int InterruptWatch::EndingSignal() const {
    std::lock_guard lock(m_mutex);
    return m_signal;
}

void InterruptWatch::OutputClosed() {
    m_outputClosed = true;
    Wake();
}

void InterruptWatch::Wake() {
    eventfd_write(m_wake, 1);
}

void InterruptWatch::Stop(StopCause cause, int signal) {
    std::lock_guard lock(m_mutex);
    const bool first = !m_stopped.load();
    if (first) {
        m_cause = cause;
        m_signal = signal;
        m_stopped = true;
        eventfd_write(m_stopFd, 1);
    }
    for (LineWatch* line : m_lines) {
        line->OnStop(first);
    }
}

void InterruptWatch::Run() {
    bool timeLimitPassed = false;
    while (!m_quit) {
        Deadline until = Deadline::Never();
        if (m_timeLimit && !timeLimitPassed) {
            until = *m_timeLimit;
        }
        {
            std::lock_guard lock(m_mutex);
            for (LineWatch* line : m_lines) {
                until = Deadline::Earlier(until, line->NextDeadline());
            }
        }
        // A pipe's writing end reports POLLERR once its reader is gone, whatever events are asked for.
        pollfd fds[3] = {{m_signals, POLLIN, 0}, {m_wake, POLLIN, 0}, {m_outputFd, 0, 0}};
        if (::poll(fds, m_outputFd >= 0 ? 3 : 2, until.PollTimeout()) < 0) {
            continue;  // EINTR: the deadlines are kept
        }
        if ((fds[1].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            eventfd_read(m_wake, &ignored);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            while (::read(m_signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                Stop(StopCause::Signal, static_cast<int>(info.ssi_signo));
            }
        }
        if (m_outputFd >= 0 && (fds[2].revents & (POLLERR | POLLHUP)) != 0) {
            m_outputFd = -1;
            m_outputClosed = true;
        }
        // Only a signal again ends what a first stop left running (the wait for the cancel's answers).
        if (m_outputClosed.exchange(false) && !m_stopped) {
            Stop(StopCause::OutputClosed, SIGPIPE);
        }
        if (m_timeLimit && !timeLimitPassed && m_timeLimit->Passed()) {
            timeLimitPassed = true;
            if (!m_stopped) {
                Stop(StopCause::TimeLimit, 0);
            }
        }
        std::lock_guard lock(m_mutex);
        for (LineWatch* line : m_lines) {
            line->OnTime();
        }
    }
}
