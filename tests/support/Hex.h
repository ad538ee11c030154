#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Bytes written as the displays show them: "55 AA 12 01", blanks between bytes; "00*16" for sixteen 00s.
std::vector<std::uint8_t> HexBytes(std::string_view text);
// And back, for messages that say which bytes differ.
std::string HexText(std::span<const std::uint8_t> bytes);
