#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "serial/SerialTrace.h"

// Collects the serial trace while a test runs.
class TraceCapture {
public:
    TraceCapture() {
        SetSerialTraceSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~TraceCapture() { SetSerialTraceSink({}); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // The messages without their "Serial(LINE): " head; a line without that head is kept whole, and
    // so fails any comparison with a message.
    std::vector<std::string> Messages() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> messages;
        for (const std::string& line : m_lines) {
            const std::size_t head = line.find("): ");
            const bool wellFormed = line.rfind("Serial(", 0) == 0 && head != std::string::npos;
            messages.push_back(wellFormed ? line.substr(head + 3) : line);
        }
        return messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
