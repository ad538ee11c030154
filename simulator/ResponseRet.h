#pragma once

#include <cstdint>

namespace sim {

// RET, the first data word of every response; a failure carries its error code in the result value.
inline constexpr std::uint16_t RET_SUCCESS = 0;
inline constexpr std::uint16_t RET_FAILURE = 1;

}  // namespace sim
