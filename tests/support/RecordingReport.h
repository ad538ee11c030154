/*
 * Stores each transport failure's text and caption under a mutex, in the order they are reported.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "protocol/Exchange.h"

// Keeps every transport failure the exchange operations report, in order.
class RecordingReport : public TransportReport {
public:
    struct Message {
        std::string text;
        std::string caption;
    };

    void TransportFailure(const std::string& text, const std::string& caption) override {
        std::lock_guard lock(m_mutex);
        m_messages.push_back({text, caption});
    }
    // Returns a copy, so the caller's list stays fixed while more failures arrive.
    std::vector<Message> Messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};
