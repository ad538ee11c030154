#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class CSerial;
class TransportReport;

// Ctrl+C (and SIGTERM) for a program whose main thread waits on the serial line. The signals are taken by
// a thread of their own. During a finger wait the first one writes FP CANCEL, so the module is never left
// waiting for a finger: the main thread then receives the interrupted command's answer and the cancel's
// own, and if they don't come within a bound the wait is ended. Anywhere else, or at a second Ctrl+C, the
// pending wait is ended at once.
class InterruptWatch {
public:
    // Blocks the signals in the calling thread, so create it before any other thread starts.
    InterruptWatch(CSerial& serial, TransportReport& report);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // A wait that FP CANCEL can end begins or ends. Once it has ended, CancelWritten() is final.
    void SetFingerWait(bool waiting);
    bool Interrupted() const { return m_interrupted.load(); }
    bool CancelWritten() const { return m_cancelWritten.load(); }
    // The cancel's answers are in (or given up): its bound no longer runs.
    void Settled();

    static constexpr int kCancelBoundMs = 5000;

private:
    void Watch();
    void OnSignal();
    void Wake();

    CSerial& m_serial;
    TransportReport& m_report;
    int m_signals = -1;  // a signalfd of SIGINT and SIGTERM
    int m_wake = -1;     // an eventfd: stop, or settled
    std::mutex m_mutex;  // the finger wait and the cancel's write, seen together
    bool m_fingerWait = false;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_cancelWritten{false};
    std::atomic<bool> m_settled{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
