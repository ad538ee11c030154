#pragma once

#include <cstdint>

namespace sim {

// The rate a tty's line is set to, in bits per second, as its termios keep it (a pseudo-terminal
// carries bytes at any rate but keeps the one its user set); 0 if it cannot be read or is B0.
std::uint32_t LineRate(int fd);
// Sets the line to any rate, standard or not; false with errno on failure.
bool SetLineRate(int fd, std::uint32_t bitsPerSecond);

}  // namespace sim
