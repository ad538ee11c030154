#pragma once

#include <array>
#include <cstdint>

// The five line speeds of the module, in the order of every baud-rate list. "Set BaudRate" sends a
// position in this list plus one (1 = 9600 ... 5 = 115200).
inline constexpr std::array<std::uint32_t, 5> kBaudRates = {9600, 19200, 38400, 57600, 115200};

inline constexpr int BAUD_RATE_NUMBER_MIN = 1;
inline constexpr int BAUD_RATE_NUMBER_MAX = static_cast<int>(kBaudRates.size());

// Where connecting starts: 115200.
inline constexpr int DEFAULT_BAUD_RATE_INDEX = BAUD_RATE_NUMBER_MAX - 1;
