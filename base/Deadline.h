#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// The end of a wait that was given a time-out in milliseconds, where INFINITE_TIMEOUT (0xFFFFFFFF)
// never ends. A wait keeps its deadline however often it is woken early (a signal, a byte that
// brings a new gap), so it neither ends early nor starts again from zero.
// A time-out in milliseconds that never ends.
inline constexpr std::uint32_t INFINITE_TIMEOUT = 0xFFFFFFFFu;

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    static Deadline After(std::uint32_t timeoutMs, Clock::time_point start = Clock::now());
    static Deadline Never() { return Deadline(std::nullopt); }
    // Whichever of the two comes first.
    static Deadline Earlier(const Deadline& a, const Deadline& b);

    bool IsNever() const { return !m_at.has_value(); }
    bool Passed(Clock::time_point now = Clock::now()) const { return m_at && now >= *m_at; }
    bool Before(const Deadline& other) const { return m_at && (!other.m_at || *m_at < *other.m_at); }

    // The time-out to give poll() at `now`: -1 for no limit, 0 once passed, otherwise the time left
    // rounded up to whole milliseconds. A longer wait than poll() can take is cut to INT_MAX ms; the
    // caller waits again when poll() returns before the deadline.
    int PollTimeout(Clock::time_point now = Clock::now()) const;

private:
    explicit Deadline(std::optional<Clock::time_point> at) : m_at(at) {}

    std::optional<Clock::time_point> m_at;
};
