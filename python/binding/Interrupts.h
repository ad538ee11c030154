#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace quillon::python {

// Ctrl+C during a call that waits on the line. Python runs its signal handlers on the main thread between
// bytecodes, never inside a call that waits with the GIL released; so while such a call runs on the main
// thread, Python is told to write each signal to a pipe of this watch's (its wake-up descriptor), and the
// watch's own thread, which reads the pipe, cancels the call at once. The call then ends as a cancel ends
// it (a finger wait gets FP CANCEL and its answers are taken), and the caller raises the KeyboardInterrupt
// that Python's handler makes of the signal. Bytes for a wake-up descriptor that was set before are passed
// on to it.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> cancel);
    // Python's main thread, where its signal handlers run, and how its wake-up descriptor is set: found once,
    // as the module is imported.
    static void RememberMainThread();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // While one lives, on the main thread and with the GIL held at both ends, Ctrl+C cancels.
    class Scope {
    public:
        explicit Scope(InterruptWatch& watch);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        InterruptWatch& m_watch;
        bool m_active = false;
        int m_previous = -1;
    };

private:
    void Run();

    std::function<void()> m_cancel;
    int m_read = -1;
    int m_write = -1;
    int m_quit = -1;                 // an eventfd
    std::atomic<int> m_forward{-1};  // the wake-up descriptor set before ours
    std::thread m_thread;
};

}  // namespace quillon::python
