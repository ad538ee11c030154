#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/Deadline.h"
#include "session/LineWatch.h"

// What ended quillonctl's work before the work itself ended.
enum class StopCause {
    None,
    Signal,        // SIGINT, SIGTERM, SIGHUP or SIGPIPE
    TimeLimit,     // --max-time passed
    OutputClosed,  // standard output's reader went away: SIGPIPE, as a write would have raised it
};

// SIGINT, SIGTERM, SIGHUP and SIGPIPE, the time limit, and standard output's reader going away, for a
// program whose waits are on serial lines, files and pipes. They are taken by a thread of their own,
// which ends the waits on the lines (LineWatch) and makes StopFd readable for every other wait.
class InterruptWatch : public StopSource {
public:
    // Takes the signals from now on: create it before any other thread starts. The time limit counts from
    // now. outputFd, when it is a pipe, is watched for its reader going away. Throws std::system_error when a
    // descriptor or the thread cannot be had.
    InterruptWatch(std::optional<std::chrono::milliseconds> timeLimit, int outputFd);
    ~InterruptWatch() override;
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Readable once a stop has come.
    int StopFd() const { return m_stopFd; }
    bool Stopped() const override { return m_stopped.load(); }
    StopCause Cause() const;
    // The signal the program is to end by (SIGPIPE for a closed output); 0 for none.
    int EndingSignal() const;
    // The program's exit code for the stop: 128 + the signal, or the line's code for the time limit.
    int ExitCode() const;
    // A write found standard output's reader gone. Safe from any thread, under any lock.
    void OutputClosed();

    void DeadlinesChanged() override { Wake(); }
    void Add(LineWatch& line) override;
    void Remove(LineWatch& line) override;

private:
    void Run();
    void Stop(StopCause cause, int signal);
    void Wake();

    int m_signals = -1;  // a signalfd of the four signals
    int m_wake = -1;     // an eventfd: quit, a deadline changed, the output closed
    int m_stopFd = -1;   // an eventfd, written once at the first stop
    int m_outputFd = -1;
    std::optional<Deadline> m_timeLimit;
    mutable std::mutex m_mutex;  // the lines, the cause
    std::vector<LineWatch*> m_lines;
    StopCause m_cause = StopCause::None;
    int m_signal = 0;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_outputClosed{false};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};
