/*
 * Turns a millisecond time-out into a fixed point on the steady clock, or none for
 * INFINITE_TIMEOUT, and gives poll() the time left.
 */
#include "base/Deadline.h"

#include <algorithm>
#include <climits>

Deadline Deadline::After(std::uint32_t timeoutMs, Clock::time_point start) {
    if (timeoutMs == INFINITE_TIMEOUT) {
        return Never();
    }
    return Deadline(start + std::chrono::milliseconds(timeoutMs));
}

Deadline Deadline::Earlier(const Deadline& a, const Deadline& b) {
    return a.Before(b) ? a : b;
}

int Deadline::PollTimeout(Clock::time_point now) const {
    if (!m_at) {
        return -1;
    }
    if (now >= *m_at) {
        return 0;
    }
    // Rounded up because 0 makes poll() return at once: 0.3 ms left gives 1, not 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_at - now).count();
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left, INT_MAX));
}
