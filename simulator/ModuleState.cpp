#include "simulator/ModuleState.h"

#include <algorithm>

namespace sim {

bool IsValidSlot(int slot) {
    return slot >= 1 && slot <= kSlotCount;
}

bool ModuleState::HasPassword() const {
    return std::any_of(password.begin(), password.end(), [](std::uint8_t byte) { return byte != 0; });
}

int ModuleState::EnrolledCount() const {
    return static_cast<int>(
        std::count_if(templateSlots.begin(), templateSlots.end(), [](const auto& slot) { return slot.has_value(); }));
}

std::optional<int> ModuleState::FirstEmptySlot() const {
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (!Slot(slot)) {
            return slot;
        }
    }
    return std::nullopt;
}

std::optional<int> ModuleState::FindFinger(const TemplateRecord& probe) const {
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const auto& stored = Slot(slot);
        if (stored && SameFinger(*stored, probe)) {
            return slot;
        }
    }
    return std::nullopt;
}

}  // namespace sim
