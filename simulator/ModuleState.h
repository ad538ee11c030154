#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "simulator/Sensor.h"
#include "simulator/Templates.h"

namespace sim {

inline constexpr int kSlotCount = MAX_TEMPLATE_NO;

using DevicePassword = std::array<std::uint8_t, DEVICE_PASSWORD_SIZE>;

// How a simulated module starts.
struct ModuleConfig {
    int securityLevel = 3;
    int fingerTimeoutSeconds = 10;  // 0: wait for a finger without limit
    int deviceId = 1;
    bool duplicationCheck = true;
    std::uint16_t firmwareVersion = 0x0201;  // low byte first: version 1.2
    std::string deviceName = "QUILLON-SIM";
    int preEnrolled = 0;  // templateSlots 1..N hold fingers 1..N
    FingerMode fingerMode = FingerMode::Auto;
    FingerId autoFinger = 1;
    Millis placeDelay = 700;
    Millis liftDelay = 300;
};

struct ModuleState {
    std::vector<std::optional<TemplateRecord>> templateSlots =
        std::vector<std::optional<TemplateRecord>>(kSlotCount + 1);
    int securityLevel = 3;
    int fingerTimeoutSeconds = 10;
    int deviceId = 1;  // 0: not set
    bool duplicationCheck = true;
    DevicePassword password{};  // all zero: no password
    bool authorized = false;
    std::string deviceName;
    std::uint16_t firmwareVersion = 0;
    std::optional<TemplateRecord> ramRecord;  // the last "Enroll And Store in RAM"
    bool ledOn = false;

    // Slot 1..kSlotCount; check it with IsValidSlot first.
    std::optional<TemplateRecord>& Slot(int slot) { return templateSlots[static_cast<std::size_t>(slot)]; }
    const std::optional<TemplateRecord>& Slot(int slot) const { return templateSlots[static_cast<std::size_t>(slot)]; }

    bool HasPassword() const;
    int EnrolledCount() const;
    std::optional<int> FirstEmptySlot() const;
    // The lowest slot that holds this finger's template.
    std::optional<int> FindFinger(const TemplateRecord& probe) const;
};

bool IsValidSlot(int slot);

}  // namespace sim
