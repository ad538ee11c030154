// The unit itself: the connection test, what it says about itself, its LED, and its power modes.

#include <algorithm>

#include "protocol/CommandSet.h"
#include "protocol/ResultCodes.h"
#include "simulator/ModuleEngine.h"
#include "simulator/ResponseRet.h"

namespace sim {

void ModuleEngine::OnDeviceCommand(const Command& command) {
    const std::uint16_t code = command.code;
    switch (code) {
        case CMD_TEST_CONNECTION:
            // A new host session: an authorisation does not carry over from the last one.
            m_state.authorized = false;
            Succeed(code);
            return;
        case CMD_GET_FW_VERSION:
            Succeed(code, {m_state.firmwareVersion});
            return;
        case CMD_ENTER_STANDBY_MODE:
        case CMD_ENTER_ISP_MODE:
            Succeed(code);  // the simulated unit goes on answering
            return;
        case CMD_GET_DEVICE_NAME: {
            // The name travels in the 14 data bytes after RET, zero-padded.
            std::vector<std::uint8_t> name(14, 0);
            std::copy_n(m_state.deviceName.begin(), std::min<std::size_t>(m_state.deviceName.size(), name.size()),
                        name.begin());
            SendResponse(code, RET_SUCCESS, name);
            return;
        }
        case CMD_SLED_CONTROL:
            if (!command.HasWord() || command.param > 1) {
                Fail(code, ERR_INVALID_PARAMETER);
                return;
            }
            m_state.ledOn = command.param == 1;
            Succeed(code, {command.param});
            return;
    }
}

}  // namespace sim
