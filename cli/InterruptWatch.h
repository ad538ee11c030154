#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/Deadline.h"
#include "session/ExchangeGate.h"

class Connection;
class ExchangeListener;
class InterruptWatch;

// What ended quillonctl's work before the work itself ended.
enum class StopCause {
    None,
    Signal,        // SIGINT, SIGTERM, SIGHUP or SIGPIPE
    TimeLimit,     // --max-time passed
    OutputClosed,  // standard output's reader went away: SIGPIPE, as a write would have raised it
};

// The watch's side of one connection: whether an exchange is on the line, and from when FP CANCEL may end
// it. A stop during a finger wait writes FP CANCEL (once the wait is armed for it), so the module is never
// left waiting for a finger: the driving thread then receives the interrupted command's answers and the
// cancel's own, and if they don't come within a bound the wait is ended. A stop during any other exchange
// ends its wait at once, and so does a second stop. As the gate of the drive loop (every command, a
// backup, a restore) it lets no exchange start after a stop, but a finishing one until a second stop.
class LineWatch : public ExchangeGate {
public:
    // Watched from now until it is destroyed, which must come before the connection's end.
    LineWatch(InterruptWatch& watch, Connection& connection, ExchangeListener& listener);
    ~LineWatch() override;
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;

    // An exchange is about to go on the line; FP CANCEL may end it from cancellableFrom on (none: it must not
    // be cancelled). False when a stop has come: then only the answers to a cancel of this watch's own may
    // still be awaited (followsCancel), bounded as they are, and not after a second stop.
    bool BeginExchange(std::optional<Deadline> cancellableFrom, bool followsCancel = false);
    void EndExchange();
    // From the driving thread, between two exchanges of a capture that a stop has found: FP CANCEL now.
    // True once the cancel is on the line (written now or before).
    bool CancelNow() override;
    // The cancel's answers are in (or given up): its bound no longer runs.
    void Settled();

    bool Enter(const GateEntry& entry) override;
    void Leave() override { EndExchange(); }
    bool TakeCancelWritten() override;

    static constexpr std::uint32_t kCancelBoundMs = 5000;

private:
    friend class InterruptWatch;

    // The watch thread's side.
    void OnStop(bool first);
    void OnTime();
    Deadline NextDeadline() const;
    // Under m_mutex.
    bool WriteCancel();
    void WriteCancelOrAbort();

    InterruptWatch& m_watch;
    Connection& m_connection;
    ExchangeListener& m_listener;
    mutable std::mutex m_mutex;
    bool m_exchanging = false;
    bool m_finishing = false;               // a first stop lets the exchange on the line go on
    std::optional<Deadline> m_fingerWait;   // the exchange may be cancelled from then on
    std::optional<Deadline> m_cancelDue;    // a stop came before the cancel was armed
    std::optional<Deadline> m_cancelBound;  // the cancel's answers are awaited until then
    bool m_cancelWritten = false;
    bool m_cancelTold = false;    // TakeCancelWritten has said so
    bool m_stoppedAgain = false;  // the cancel's answers are no longer waited for either
};

// SIGINT, SIGTERM, SIGHUP and SIGPIPE, the time limit, and standard output's reader going away, for a
// program whose waits are on serial lines, files and pipes. They are taken by a thread of their own,
// which ends the waits on the lines (LineWatch) and makes StopFd readable for every other wait.
class InterruptWatch {
public:
    // Takes the signals from now on: create it before any other thread starts. The time limit counts from
    // now. outputFd, when it is a pipe, is watched for its reader going away. Throws std::system_error when a
    // descriptor or the thread cannot be had.
    InterruptWatch(std::optional<std::chrono::milliseconds> timeLimit, int outputFd);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Readable once a stop has come.
    int StopFd() const { return m_stopFd; }
    bool Stopped() const { return m_stopped.load(); }
    StopCause Cause() const;
    // The signal the program is to end by (SIGPIPE for a closed output); 0 for none.
    int EndingSignal() const;
    // The program's exit code for the stop: 128 + the signal, or the line's code for the time limit.
    int ExitCode() const;
    // A write found standard output's reader gone. Safe from any thread, under any lock.
    void OutputClosed();

private:
    friend class LineWatch;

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
