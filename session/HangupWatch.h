#pragma once

#include <atomic>
#include <thread>

class Line;

// Watches an open line while no exchange runs, for the moment its other end goes away (an adapter
// pulled), so that the operator hears of it at once rather than at the next command. What it sees is told
// through a descriptor that the owner's event loop watches, as the worker's completions are.
class HangupWatch {
public:
    explicit HangupWatch(Line& line);
    ~HangupWatch();
    HangupWatch(const HangupWatch&) = delete;
    HangupWatch& operator=(const HangupWatch&) = delete;

    // The line is open and idle: watch it (nothing if already watching).
    void Start();
    // Ends the wait and joins, leaving the line free for an exchange or a close.
    void Stop();
    bool Watching() const { return m_thread.joinable(); }

    int Descriptor() const { return m_signal; }  // readable once the line has hung up
    // Whether the line hung up since the last call; told once.
    bool TakeHangup();

private:
    Line& m_line;
    std::thread m_thread;
    std::atomic<bool> m_hungUp{false};
    int m_signal = -1;  // an eventfd
};
