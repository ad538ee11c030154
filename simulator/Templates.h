#pragma once

#include <cstdint>

#include "protocol/TemplateRecord.h"

namespace sim {

using FingerId = std::uint16_t;

// A synthetic template: 496 bytes derived from the finger (a marker, the finger's id, then a
// pseudo-random pattern seeded by it) followed by their 16-bit sum, little-endian. The same finger
// always gives the same record, so a template saved to a file matches that finger again.
TemplateRecord MakeTemplate(FingerId finger);

// What the module accepts as a template: its own marker and a correct checksum.
bool IsModuleTemplate(const TemplateRecord& record);
bool SameFinger(const TemplateRecord& a, const TemplateRecord& b);
// Puts the record's own sum off by one, as a failing memory would: the data stays, the record is broken.
void SpoilChecksum(TemplateRecord& record);

}  // namespace sim
