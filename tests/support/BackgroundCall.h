#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "serial/Serial.h"

// Runs one serial call on a thread of its own, so that the test can act on the line while the call
// waits: abort it, hang up, close the port.
class BackgroundCall {
public:
    using Clock = std::chrono::steady_clock;

    explicit BackgroundCall(std::function<SerialResult()> call);
    ~BackgroundCall();
    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    // Whether, before the deadline, the call's thread came to sleep in poll(): the call is then
    // pending, waiting for the line, a wake-up or its time-out.
    bool WaitUntilPending(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Joins the thread and gives the call's result.
    SerialResult Join();
    // How long the call took in all; valid after Join.
    Clock::duration Duration() const { return m_end - m_start; }

private:
    std::atomic<pid_t> m_tid{0};
    SerialResult m_result = 0;
    Clock::time_point m_start, m_end;
    std::thread m_thread;
};
