#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/Sensor.h"
#include "simulator/Templates.h"

namespace sim {

inline constexpr int kSlotCount = 3000;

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
    std::array<std::uint8_t, 14> password{};  // all zero: no password
    bool authorized = false;
    std::string deviceName;
    std::uint16_t firmwareVersion = 0;
    std::optional<TemplateRecord> ramRecord;  // the last "Enroll And Store in RAM"
    bool ledOn = false;

    bool HasPassword() const;
    int EnrolledCount() const;
    std::optional<int> FirstEmptySlot() const;
    // The lowest slot that holds this finger's template.
    std::optional<int> FindFinger(const TemplateRecord& probe) const;
};

bool IsValidSlot(int slot);

}  // namespace sim
