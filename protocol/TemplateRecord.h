#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A template record as the module sends it, takes it back and as a ".fpt" file holds it: 496 bytes of
// template data, then their 16-bit byte sum, little-endian. No header.

inline constexpr std::uint16_t TEMPLATE_SIZE = 498;
inline constexpr std::size_t TEMPLATE_DATA_SIZE = 496;

using TemplateRecord = std::array<std::uint8_t, TEMPLATE_SIZE>;

// The sum of the data bytes, modulo 65536.
std::uint16_t TemplateChecksum(const TemplateRecord& record);
// The record's last two bytes hold that sum.
bool HasValidChecksum(const TemplateRecord& record);
