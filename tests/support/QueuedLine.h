#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "protocol/Line.h"

// A line for waits that are too long to sit through (15 s, 61 s). It records the size and the time-out
// of every write and read, and answers reads from a queue of scripted replies; a read with nothing
// queued ends at once as timed out, as a silent line would after the time-out given.
class QueuedLine : public Line {
public:
    struct Call {
        bool isRead = false;
        std::int32_t count = 0;
        std::uint32_t timeout = 0;
    };

    Status Open(const std::string&) override {
        m_open = true;
        return {};
    }
    Status SetRate(std::uint32_t) override { return {}; }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    // The queued replies are the answers to come, never stale input: nothing is dropped.
    LineResult Discard() override { return {}; }
    LineResult Settle(std::uint32_t, std::uint32_t) override { return {}; }
    // No other end that could go away: a watch of it ends at once.
    LineResult WaitHangup(std::uint32_t) override { return {LineOutcome::TimedOut}; }
    void Wake() override {}
    void WithdrawWake() override {}

    LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeout) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({false, static_cast<std::int32_t>(bytes.size()), timeout});
        return {LineOutcome::Ok, bytes.size()};
    }

    LineResult Read(std::span<std::uint8_t> into, std::uint32_t timeout) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({true, static_cast<std::int32_t>(into.size()), timeout});
        std::fill(into.begin(), into.end(), kLineFiller);
        if (m_replies.empty()) {
            return {LineOutcome::TimedOut};
        }
        std::vector<std::uint8_t>& reply = m_replies.front();
        const std::size_t count = std::min(reply.size(), into.size());
        std::copy_n(reply.begin(), count, into.begin());
        reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(count));
        if (reply.empty()) {
            m_replies.pop_front();
        }
        return {LineOutcome::Ok, count};
    }

    void QueueReply(std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(m_mutex);
        m_replies.push_back(std::move(bytes));
    }
    std::vector<Call> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::vector<std::uint8_t>> m_replies;
    std::vector<Call> m_calls;
    bool m_open = false;
};
