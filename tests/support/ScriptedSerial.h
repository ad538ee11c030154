#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "serial/Serial.h"

// A CSerial double for waits that are too long to sit through (15 s, 61 s). It records the size and
// the time-out of every call, and answers reads from a queue of scripted replies; a read with nothing
// queued ends at once with ERROR_TIMEOUT, as a silent line would after the time-out given.
class ScriptedSerial : public CSerial {
public:
    struct Call {
        bool isRead = false;
        std::int32_t count = 0;
        std::uint32_t timeout = 0;
    };

    SerialResult Open(const char*, std::uint32_t, std::uint32_t, bool) override {
        m_open = true;
        return ERROR_SUCCESS;
    }
    SerialResult Close() override {
        m_open = false;
        return ERROR_SUCCESS;
    }
    SerialResult Setup(std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return ERROR_SUCCESS; }
    SerialResult SetMask(std::uint32_t) override { return ERROR_SUCCESS; }
    // The queued replies are the answers to come, never stale input: nothing is dropped.
    SerialResult DiscardInput(std::uint32_t* discarded) override {
        if (discarded != nullptr) {
            *discarded = 0;
        }
        return ERROR_SUCCESS;
    }
    SerialResult SettleInput(std::uint32_t, std::uint32_t, std::uint32_t* discarded) override {
        return DiscardInput(discarded);
    }

    SerialResult Write(const void*, std::int32_t size, std::uint32_t* written, SerialOverlapped*,
                       std::uint32_t timeout) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({false, size, timeout});
        if (written != nullptr) {
            *written = static_cast<std::uint32_t>(size);
        }
        return ERROR_SUCCESS;
    }

    SerialResult Read(void* data, std::int32_t size, std::uint32_t* read, SerialOverlapped*,
                      std::uint32_t timeout) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({true, size, timeout});
        auto* bytes = static_cast<std::uint8_t*>(data);
        std::fill(bytes, bytes + size, 0xDC);
        if (m_replies.empty()) {
            return ERROR_TIMEOUT;
        }
        std::vector<std::uint8_t>& reply = m_replies.front();
        const std::size_t count = std::min<std::size_t>(reply.size(), static_cast<std::size_t>(size));
        std::copy_n(reply.begin(), count, bytes);
        reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(count));
        if (reply.empty()) {
            m_replies.pop_front();
        }
        if (read != nullptr) {
            *read = static_cast<std::uint32_t>(count);
        }
        return ERROR_SUCCESS;
    }

    void QueueReply(std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(m_mutex);
        m_replies.push_back(std::move(bytes));
    }
    std::vector<Call> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool IsOpen() const override { return m_open; }

private:
    mutable std::mutex m_mutex;
    std::deque<std::vector<std::uint8_t>> m_replies;
    std::vector<Call> m_calls;
    bool m_open = false;
};
