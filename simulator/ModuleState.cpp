/*
 * Gives the slot rules of a simulated module: slot numbers run 1..kSlotCount, and TemplateSlots
 * keeps only filled slots in an ordered map, so lookups, the first free slot and the finger search
 * all walk the filled slots in ascending order.
 */
#include "simulator/ModuleState.h"

#include <algorithm>

namespace sim {

bool IsValidSlot(int slot) {
    return slot >= 1 && slot <= kSlotCount;
}

const TemplateRecord* TemplateSlots::Find(int slot) const {
    const auto found = m_filled.find(slot);
    return found == m_filled.end() ? nullptr : &found->second;
}

TemplateRecord* TemplateSlots::Find(int slot) {
    const auto found = m_filled.find(slot);
    return found == m_filled.end() ? nullptr : &found->second;
}

std::optional<TemplateRecord> TemplateSlots::operator[](int slot) const {
    const TemplateRecord* record = Find(slot);
    return record != nullptr ? std::optional(*record) : std::nullopt;
}

std::optional<int> TemplateSlots::FirstEmpty() const {
    // The filled slots come in ascending order: the first gap among them is the lowest empty slot.
    int candidate = 1;
    for (const auto& [slot, record] : m_filled) {
        if (slot != candidate) {
            break;
        }
        ++candidate;
    }
    // Example: with slots 1, 2 and 4 filled the loop stops at 3; with every slot 1..kSlotCount
    // filled the candidate runs one past the end and no slot is returned.
    return IsValidSlot(candidate) ? std::optional(candidate) : std::nullopt;
}

std::optional<int> TemplateSlots::FindFinger(const TemplateRecord& probe) const {
    // The map walks its slots in ascending order, so the first match found is the lowest slot.
    const auto match = std::find_if(m_filled.begin(), m_filled.end(),
                                    [&](const auto& filled) { return SameFinger(filled.second, probe); });
    return match == m_filled.end() ? std::nullopt : std::optional(match->first);
}

bool ModuleState::HasPassword() const {
    return std::any_of(password.begin(), password.end(), [](std::uint8_t byte) { return byte != 0; });
}

}  // namespace sim
