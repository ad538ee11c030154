#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serial/SerialTrace.h"

// Collects the serial trace while a test runs.
class TraceCapture {
public:
    TraceCapture() {
        SetSerialTraceSink([lines = m_lines.get()](const std::string& line) {
            std::lock_guard lock(lines->mutex);
            lines->lines.push_back(line);
        });
    }
    ~TraceCapture() { SetSerialTraceSink({}); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // The messages without their "Serial(LINE): " head; a line without that head is kept whole, and
    // so fails any comparison with a message.
    std::vector<std::string> Messages() const {
        std::lock_guard lock(m_lines->mutex);
        std::vector<std::string> messages;
        for (const std::string& line : m_lines->lines) {
            const std::size_t head = line.find("): ");
            const bool wellFormed = line.rfind("Serial(", 0) == 0 && head != std::string::npos;
            messages.push_back(wellFormed ? line.substr(head + 3) : line);
        }
        return messages;
    }

private:
    // On the heap: ThreadSanitizer forgets a mutex whose heap memory is freed, but not one whose stack
    // frame is gone, and would tie this mutex to whatever lock later lives at the same stack address.
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::unique_ptr<Lines> m_lines = std::make_unique<Lines>();
};
