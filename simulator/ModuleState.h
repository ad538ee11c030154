#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "simulator/Faults.h"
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
    int preEnrolled = 0;               // templateSlots 1..N hold fingers 1..N
    std::vector<int> brokenTemplates;  // enrolled slots whose template fails its own checksum
    std::vector<Fault> faults;         // armed from the start, each counting answers from the first
    FingerMode fingerMode = FingerMode::Auto;
    FingerId autoFinger = 1;
    Millis placeDelay = 700;
    Millis liftDelay = 300;
};

// The module's template slots, 1..kSlotCount (check a number with IsValidSlot first). A slot takes
// memory only while it holds a template, so a module is cheap to make and its scans cost what is enrolled.
class TemplateSlots {
public:
    using Filled = std::map<int, TemplateRecord>;

    const TemplateRecord* Find(int slot) const;
    TemplateRecord* Find(int slot);
    // The slot's template as a value, for comparing: slots[9] == MakeTemplate(2).
    std::optional<TemplateRecord> operator[](int slot) const;
    void Store(int slot, const TemplateRecord& record) { m_filled.insert_or_assign(slot, record); }
    bool Erase(int slot) { return m_filled.erase(slot) != 0; }
    void Clear() { m_filled.clear(); }

    int Count() const { return static_cast<int>(m_filled.size()); }
    std::optional<int> FirstEmpty() const;
    // The lowest slot that holds this finger's template.
    std::optional<int> FindFinger(const TemplateRecord& probe) const;
    // The filled slots in ascending order, as (slot, template).
    Filled::const_iterator begin() const { return m_filled.begin(); }
    Filled::const_iterator end() const { return m_filled.end(); }

private:
    Filled m_filled;
};

struct ModuleState {
    TemplateSlots templateSlots;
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

    bool HasPassword() const;
    int EnrolledCount() const { return templateSlots.Count(); }
};

bool IsValidSlot(int slot);

}  // namespace sim
