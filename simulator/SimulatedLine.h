#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "simulator/Sensor.h"

namespace sim {

// Time on the line, from the moment the module started serving.
using LineTime = std::chrono::nanoseconds;

// The line goes quiet for `length` after `afterBytes` bytes of every answer to the command `code`.
struct LinePause {
    std::uint16_t code = 0;
    std::size_t afterBytes = 0;
    Millis length = 0;

    bool operator==(const LinePause&) const = default;
};

inline constexpr Millis kMinLatency = 1;
inline constexpr Millis kMaxLatency = 16;

// How the line between the host and the simulated module keeps time.
struct LineConfig {
    // Bytes take the line's time in both directions (10 bits each, at the rate the host set), and the
    // host receives them in the bursts of a USB adapter.
    bool paced = false;
    Millis latency = kMaxLatency;  // paced: the adapter hands over what it holds at most this late
    Millis processing = 0;         // paced: from the last byte of a command to the first of its answer
    // Not 0: the only rate the module hears. A line set to any other rate carries garbage both ways,
    // which the module never answers, so the host hears nothing.
    std::uint32_t moduleBaud = 0;
    std::vector<LinePause> pauses;

    bool Hears(std::uint32_t lineBaud) const { return lineBaud != 0 && (moduleBaud == 0 || lineBaud == moduleBaud); }
    bool operator==(const LineConfig&) const = default;
};

// The line's timing, without I/O: the host's bytes reach the module when they would have at the line's
// rate, and the module's answers reach the host when a line and an adapter would deliver them. Its clock
// is given by the caller. Unpaced, bytes pass at once but for the pauses.
class SimulatedLine {
public:
    // A full USB packet of the adapter carries 62 bytes (two more are its status); it goes at once.
    static constexpr std::size_t kAdapterPacketBytes = 62;

    explicit SimulatedLine(LineConfig config = {}) : m_config(std::move(config)) {}

    const LineConfig& Config() const { return m_config; }

    // Bytes the host wrote at `now` on a line of `baud` bits per second.
    void FromHost(std::span<const std::uint8_t> bytes, LineTime now, std::uint32_t baud);
    struct Arrived {
        std::vector<std::uint8_t> bytes;
        LineTime at{};  // when the last of them arrived (if any did)
    };
    // The host's bytes that have reached the module by now.
    Arrived TakeArrived(LineTime now);

    // An answer the module made at `at`; it leaves after the processing time, once the line is free.
    void FromModule(std::span<const std::uint8_t> answer, LineTime at, std::uint32_t baud);
    // The module's bytes that the host can read by now.
    std::vector<std::uint8_t> TakeDelivered(LineTime now);

    // When a Take has something new, if ever.
    std::optional<LineTime> NextEvent() const;
    bool Delivering() const { return !m_outbound.empty(); }

private:
    struct TimedByte {
        std::uint8_t value = 0;
        LineTime at{};
    };

    // Moves the bytes due by now into `into`; gives when the last of them was due.
    static LineTime TakeDue(std::deque<TimedByte>& queue, LineTime now, std::vector<std::uint8_t>& into);
    LineTime ByteTime(std::uint32_t baud) const;
    LineTime PauseBefore(std::uint16_t code, std::size_t index) const;
    LineTime AdapterDelivery(LineTime received);

    LineConfig m_config;
    std::deque<TimedByte> m_inbound;
    std::deque<TimedByte> m_outbound;
    LineTime m_inboundFree{};   // when the host's last byte is through
    LineTime m_outboundFree{};  // when the module's last byte is through
    // The adapter's burst in the making: when it goes, and how many bytes it holds.
    std::optional<LineTime> m_burstAt;
    std::size_t m_burstBytes = 0;
};

}  // namespace sim
