/*
 * Catches a packet for the log by copying its bytes and stamping it with wall-clock and steady
 * time at the moment of the call.
 */
#include "command/LoggedPacket.h"

#include <utility>

LoggedPacket CapturePacket(PacketDirection direction, std::span<const std::uint8_t> bytes, std::string label) {
    return {std::chrono::system_clock::now(),
            std::chrono::steady_clock::now(),
            direction,
            {bytes.begin(), bytes.end()},
            std::move(label)};
}
