// The module's settings and their queries.

#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "protocol/ResultCodes.h"
#include "simulator/ModuleEngine.h"

namespace sim {

namespace {

// The numbers a word command sets (within a range) and a query reads back. The baud-rate number is
// checked and acknowledged but kept nowhere: the line keeps its speed. The device ID's query stands
// apart because an ID that was never set is an error.
struct NumericSetting {
    std::uint16_t set;
    std::uint16_t get;        // 0: no plain query
    int ModuleState::*field;  // nullptr: not kept
    int low;
    int high;
    std::uint8_t refusal;
};

constexpr NumericSetting kNumericSettings[] = {
    {CMD_SET_SECURITY_LEVEL, CMD_GET_SECURITY_LEVEL, &ModuleState::securityLevel, 1, 5, ERR_INVALID_SECURITY_LEVEL},
    {CMD_SET_FINGER_TIME_OUT, CMD_GET_FINGER_TIME_OUT, &ModuleState::fingerTimeoutSeconds, 0, 60,
     ERR_INVALID_TIME_OUT_VALUE},
    {CMD_SET_DEVICE_ID, 0, &ModuleState::deviceId, 1, 254, ERR_INVALID_PARAMETER},
    {CMD_SET_BAUDRATE, 0, nullptr, BAUD_RATE_NUMBER_MIN, BAUD_RATE_NUMBER_MAX, ERR_INVALID_PARAMETER},
};

}  // namespace

void ModuleEngine::OnSettingCommand(const Command& command) {
    const std::uint16_t code = command.code;
    for (const NumericSetting& setting : kNumericSettings) {
        if (code == setting.set) {
            if (!command.HasWord() || command.param < setting.low || command.param > setting.high) {
                Fail(code, setting.refusal);
                return;
            }
            if (setting.field != nullptr) {
                m_state.*setting.field = command.param;
            }
            Succeed(code, {command.param});
            return;
        }
        if (setting.get != 0 && code == setting.get) {
            Succeed(code, {static_cast<std::uint16_t>(m_state.*setting.field)});
            return;
        }
    }
    switch (code) {
        case CMD_GET_DEVICE_ID:
            if (m_state.deviceId == 0) {
                Fail(code, ERR_DEVICE_ID_NOT_SET);
            } else {
                Succeed(code, {static_cast<std::uint16_t>(m_state.deviceId)});
            }
            return;
        case CMD_SET_DUPLICATION_CHECK:
            if (!command.HasWord() || command.param > 1) {
                Fail(code, ERR_INVALID_DUPLICATION_OPTION);
                return;
            }
            m_state.duplicationCheck = command.param == 1;
            Succeed(code, {command.param});
            return;
        case CMD_GET_DUPLICATION_CHECK:
            Succeed(code, {static_cast<std::uint16_t>(m_state.duplicationCheck ? 1 : 0)});
            return;
    }
}

}  // namespace sim
