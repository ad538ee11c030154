/*
 * Builds, checks and breaks the synthetic template records; only the data part before
 * TEMPLATE_DATA_SIZE identifies a finger, and the word after it is their sum.
 */
#include "simulator/Templates.h"

#include <algorithm>

#include "protocol/PacketFrame.h"

namespace sim {

namespace {

constexpr std::uint8_t kMarker[] = {'Q', 'F', 'T', 1};

}  // namespace

TemplateRecord MakeTemplate(FingerId finger) {
    TemplateRecord record{};
    std::copy(std::begin(kMarker), std::end(kMarker), record.begin());
    WriteWord(record.data(), sizeof kMarker, finger);
    // The finger's id is mixed into a fixed seed, and each xorshift step gives its top byte, so
    // one finger always gives the same pattern.
    std::uint32_t state = 0x9E3779B9u ^ (static_cast<std::uint32_t>(finger) * 0x85EBCA6Bu);
    for (std::size_t i = sizeof kMarker + 2; i < TEMPLATE_DATA_SIZE; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        record[i] = static_cast<std::uint8_t>(state >> 24);
    }
    WriteWord(record.data(), TEMPLATE_DATA_SIZE, TemplateChecksum(record));
    return record;
}

bool IsModuleTemplate(const TemplateRecord& record) {
    return std::equal(std::begin(kMarker), std::end(kMarker), record.begin()) && HasValidChecksum(record);
}

bool SameFinger(const TemplateRecord& a, const TemplateRecord& b) {
    // The checksum is left out, so a record with a spoiled sum still matches its finger.
    return std::equal(a.begin(), a.begin() + TEMPLATE_DATA_SIZE, b.begin());
}

void SpoilChecksum(TemplateRecord& record) {
    // A sum of 0xFFFF plus one wraps to 0 in the cast, which is still off.
    WriteWord(record.data(), TEMPLATE_DATA_SIZE, static_cast<std::uint16_t>(TemplateChecksum(record) + 1));
}

}  // namespace sim
