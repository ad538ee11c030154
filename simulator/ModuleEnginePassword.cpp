// The device password: which commands it guards, and the commands that set, authorise and clear it.

#include <algorithm>

#include "protocol/CommandSet.h"
#include "protocol/ResultCodes.h"
#include "simulator/ModuleEngine.h"

namespace sim {

namespace {

// Commands a module with a device password answers only after "Authorize Device Password". Queries
// that the host needs to connect, and the ways out (authorise, clear the password), stay open.
bool NeedsAuthorization(std::uint16_t code) {
    switch (code) {
        case CMD_TEST_CONNECTION:
        case CMD_AUTHORIZE_DEVICE_PASSWORD:
        case CMD_CLEAR_DEVICE_PASSWORD:
        case CMD_FP_CANCEL:
        case CMD_SLED_CONTROL:
        case CMD_GET_SECURITY_LEVEL:
        case CMD_GET_FINGER_TIME_OUT:
        case CMD_GET_DEVICE_ID:
        case CMD_GET_FW_VERSION:
        case CMD_GET_DEVICE_NAME:
        case CMD_FINGER_DETECT:
            return false;
        default:
            return true;
    }
}

}  // namespace

bool ModuleEngine::IsAuthorized(std::uint16_t code) const {
    return !m_state.HasPassword() || m_state.authorized || !NeedsAuthorization(code);
}

std::optional<DevicePassword> ModuleEngine::PasswordOf(const Command& command) {
    if (command.len != DEVICE_PASSWORD_SIZE) {
        Fail(command.code, ERR_INVALID_PARAMETER);
        return std::nullopt;
    }
    DevicePassword password{};
    std::copy_n(command.data.begin(), password.size(), password.begin());
    return password;
}

void ModuleEngine::OnPasswordCommand(const Command& command) {
    const std::uint16_t code = command.code;
    switch (code) {
        case CMD_SET_DEVICE_PASSWORD:
            if (const auto given = PasswordOf(command)) {
                m_state.password = *given;  // fourteen zero bytes remove the password
                m_state.authorized = true;
                Succeed(code);
            }
            return;
        case CMD_AUTHORIZE_DEVICE_PASSWORD:
            if (const auto given = PasswordOf(command)) {
                if (m_state.HasPassword() && *given != m_state.password) {
                    Fail(code, ERR_DEVICE_NOT_AUTHORIZED);
                } else {
                    m_state.authorized = true;
                    Succeed(code);
                }
            }
            return;
        case CMD_CLEAR_DEVICE_PASSWORD:
            m_state.password.fill(0);
            m_state.authorized = false;
            Succeed(code);
            return;
    }
}

}  // namespace sim
