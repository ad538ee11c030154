/*
 * Takes the device name out of a Get Device Name answer without reading past the span.
 */
#include "protocol/DeviceName.h"

#include <algorithm>

std::string DeviceNameIn(std::span<const std::uint8_t> answer) {
    // Shorter than 8 bytes, the answer cannot reach the name.
    if (answer.size() < OFFSET_VALUE) {
        return {};
    }
    const std::uint16_t len = ReadWord(answer.data(), OFFSET_LEN);
    // LEN also counts RET's two bytes: LEN 10 gives 8 name bytes, LEN 40 is capped at 14, and LEN
    // 0 or 1 gives none.
    const std::size_t named = len >= 2 ? std::min<std::size_t>(len - 2, kDeviceNameMax) : 0;
    const std::size_t end = std::min(OFFSET_VALUE + named, answer.size());
    std::string name;
    for (std::size_t at = OFFSET_VALUE; at < end && answer[at] != 0; ++at) {
        name += static_cast<char>(answer[at]);
    }
    return name;
}
