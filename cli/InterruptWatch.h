#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "serial/Deadline.h"

class Connection;
class ExchangeListener;

// Ctrl+C (and SIGTERM) for a program whose main thread waits on the serial line. The signals are taken by
// a thread of their own. During a finger wait the first one writes FP CANCEL (once the wait is armed for
// it), so the module is never left waiting for a finger: the main thread then receives the interrupted
// command's answer and the cancel's own, and if they don't come within a bound the wait is ended.
// Anywhere else, or at a second Ctrl+C, the pending wait is ended at once.
class InterruptWatch {
public:
    // Blocks the signals in the calling thread, so create it before any other thread starts. With a
    // leader, it takes no signal itself: the leader, which watches another connection of the same program,
    // passes each one on, so that one Ctrl+C reaches every module.
    InterruptWatch(Connection& connection, ExchangeListener& listener, InterruptWatch* leader = nullptr);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // A wait that FP CANCEL can end begins (from when the cancel may be written), or ends (none). Once it
    // has ended, CancelWritten() is final.
    void SetFingerWait(std::optional<Deadline> armedFrom);
    bool Interrupted() const { return m_interrupted.load(); }
    bool CancelWritten() const { return m_cancelWritten.load(); }
    // The cancel's answers are in (or given up): its bound no longer runs.
    void Settled();

    static constexpr std::uint32_t kCancelBoundMs = 5000;

private:
    void Watch();
    void OnSignal();
    // Under m_mutex.
    void WriteCancelOrAbort();
    void Wake();
    // A signal the leader took.
    void Forwarded();

    Connection& m_connection;
    ExchangeListener& m_listener;
    int m_signals = -1;  // a signalfd of SIGINT and SIGTERM
    int m_wake = -1;     // an eventfd: stop, or settled
    std::mutex m_mutex;  // the finger wait and the cancel's write, seen together
    std::optional<Deadline> m_fingerWait;
    std::optional<Deadline> m_cancelDue;  // a Ctrl+C came before the cancel was armed
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_cancelWritten{false};
    std::atomic<bool> m_settled{false};
    std::atomic<bool> m_stop{false};
    InterruptWatch* m_leader = nullptr;
    std::mutex m_followersMutex;
    std::vector<InterruptWatch*> m_followers;
    std::thread m_thread;
};
