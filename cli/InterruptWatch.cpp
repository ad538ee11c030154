/*
 * Turns the four stop signals, an optional time limit and a vanished reader of the output pipe
 * into a single stop. The constructor blocks the signals for the calling thread (threads started
 * later inherit the mask) and reads them through a signalfd on a watcher thread. Run polls the
 * signalfd, a wake eventfd and the output pipe until the earliest deadline among the time limit
 * and the added LineWatch objects. Stop records only the first cause, writes StopFd and tells
 * every line. Wake makes Run recompute its deadlines or see a closed output; the destructor sets
 * m_quit and wakes Run before joining.
 */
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
    // A negative descriptor or a failed fstat counts as not a pipe, so that output is not watched.
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

void InterruptWatch::Add(LineWatch& line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(&line);
}

void InterruptWatch::Remove(LineWatch& line) {
    std::lock_guard lock(m_mutex);
    std::erase(m_lines, &line);
}

InterruptWatch::InterruptWatch(std::optional<std::chrono::milliseconds> timeLimit, int outputFd)
    : m_outputFd(IsPipe(outputFd) ? outputFd : -1) {
    if (timeLimit) {
        m_timeLimit = Deadline::After(static_cast<std::uint32_t>(timeLimit->count()));
    }
    const sigset_t signals = StopSignals();
    // Threads created earlier keep their own mask and could still receive these signals by their
    // default action, hence the rule that this comes before any other thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    m_signals = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The thread is not started yet, so only the descriptors opened so far are closed before
    // throwing.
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
    // SIGINT, for example, gives kExitSignalBase + 2.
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
    // Only the first stop sets the cause and StopFd; every later one still calls OnStop(false) on
    // each line, which is how a second signal ends the waits a first stop left running.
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
        // With no output pipe, only two entries are polled, so fds[2] is never looked at.
        if (::poll(fds, m_outputFd >= 0 ? 3 : 2, until.PollTimeout()) < 0) {
            continue;  // EINTR: the deadlines are kept
        }
        if ((fds[1].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            eventfd_read(m_wake, &ignored);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            // The signalfd is non-blocking, so this drains every queued signal; each one goes
            // through Stop.
            while (::read(m_signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                Stop(StopCause::Signal, static_cast<int>(info.ssi_signo));
            }
        }
        if (m_outputFd >= 0 && (fds[2].revents & (POLLERR | POLLHUP)) != 0) {
            // The descriptor is dropped from the watch, since a pipe that reports POLLERR would
            // make every later poll return at once.
            m_outputFd = -1;
            m_outputClosed = true;
        }
        // Only a signal again ends what a first stop left running (the wait for the cancel's answers).
        if (m_outputClosed.exchange(false) && !m_stopped) {
            Stop(StopCause::OutputClosed, SIGPIPE);
        }
        if (m_timeLimit && !timeLimitPassed && m_timeLimit->Passed()) {
            // Once the limit has passed it leaves the deadlines, otherwise poll would keep
            // returning immediately.
            timeLimitPassed = true;
            if (!m_stopped) {
                Stop(StopCause::TimeLimit, 0);
            }
        }
        std::lock_guard lock(m_mutex);
        // Runs on every pass, whatever woke poll, under the mutex so that Add and Remove cannot
        // change the list mid-walk.
        for (LineWatch* line : m_lines) {
            line->OnTime();
        }
    }
}
