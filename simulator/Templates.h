#pragma once

#include <array>
#include <cstdint>

namespace sim {

using FingerId = std::uint16_t;
using TemplateRecord = std::array<std::uint8_t, 498>;

inline constexpr std::size_t kTemplateDataSize = 496;

// A synthetic template: 496 bytes derived from the finger (a marker, the finger's id, then a
// pseudo-random pattern seeded by it) followed by their 16-bit sum, little-endian. The same finger
// always gives the same record, so a template saved to a file matches that finger again.
TemplateRecord MakeTemplate(FingerId finger);

std::uint16_t TemplateChecksum(const TemplateRecord& record);
bool HasValidChecksum(const TemplateRecord& record);
// What the module accepts as a template: its own marker and a correct checksum.
bool IsModuleTemplate(const TemplateRecord& record);
bool SameFinger(const TemplateRecord& a, const TemplateRecord& b);

}  // namespace sim
