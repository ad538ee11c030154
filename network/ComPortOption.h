#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "network/TelnetCodec.h"

// What the host asks of a bridge through the COM port option (RFC 2217): the line's rate and framing,
// and that what it holds for the host be dropped. A bridge answers a request with its code plus 100.
namespace comport {

inline constexpr std::uint8_t SET_BAUDRATE = 1;
inline constexpr std::uint8_t SET_DATASIZE = 2;
inline constexpr std::uint8_t SET_PARITY = 3;
inline constexpr std::uint8_t SET_STOPSIZE = 4;
inline constexpr std::uint8_t SET_CONTROL = 5;
inline constexpr std::uint8_t PURGE_DATA = 12;
inline constexpr std::uint8_t ANSWER_OFFSET = 100;

// The module's line: baud 8N1, no flow control (a three-wire module never raises CTS, and XON/XOFF would
// swallow 0x11 and 0x13 inside packets). The bridge's answers are not waited for.
std::vector<std::uint8_t> LineSettings(std::uint32_t baud);

// Drops what the bridge has read from the device and not yet sent on: a late answer still on its way.
std::vector<std::uint8_t> PurgeReceived();

// The rate a bridge says it set, when the answer is one to SET-BAUDRATE.
std::optional<std::uint32_t> BaudRateSet(const TelnetCodec::ComPortAnswer& answer);

}  // namespace comport
