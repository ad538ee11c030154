#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A packet as it went over the line. Whoever catches a packet only keeps its bytes, the time and what it is
// in its command; the packet log makes its texts later, off the exchange's path.

// Note: no packet, a line of the session's own (what the host said of the line) kept in order with them.
enum class PacketDirection { Sent, Received, Note };

struct LoggedPacket {
    std::chrono::system_clock::time_point at;    // for the reader
    std::chrono::steady_clock::time_point when;  // for the time since the session began
    PacketDirection direction = PacketDirection::Sent;
    std::vector<std::uint8_t> bytes;
    std::string label;  // what the packet is in its command, on one line
};

// A packet caught now.
LoggedPacket CapturePacket(PacketDirection direction, std::span<const std::uint8_t> bytes, std::string label = {});
