#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits until the condition holds, or the time-out has passed. For states nothing announces (a file
// written by another process, a process's signal mask, a count another thread keeps), which are looked
// at again every few milliseconds.
inline bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
