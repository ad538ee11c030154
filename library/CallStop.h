#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "session/LineWatch.h"

namespace quillon {

// What a caller's Cancel() stops: the call under way on one module. A stop counts for that call alone;
// each call begins with none. A thread of its own keeps the time of the line's cancel (one that waits to be
// armed, and the bound on its answers).
class CallStop : public StopSource {
public:
    CallStop();
    ~CallStop() override;
    CallStop(const CallStop&) = delete;
    CallStop& operator=(const CallStop&) = delete;

    // Safe from any thread; a second stop ends even the wait for the cancel's answers.
    void Stop();
    // A new call begins: the last one's stop is forgotten. Only while nothing is on the line.
    void Begin();

    bool Stopped() const override { return m_stopped.load(); }
    void DeadlinesChanged() override;
    void Add(LineWatch& line) override;
    void Remove(LineWatch& line) override;

private:
    void Run();

    std::mutex m_mutex;  // the line, and the stops told to it
    LineWatch* m_line = nullptr;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_quit{false};
    int m_wake = -1;  // an eventfd: quit, or a deadline changed
    std::thread m_thread;
};

}  // namespace quillon
