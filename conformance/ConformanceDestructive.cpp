// What is sent only with leave, because it may lock the module or leave it unable to answer: a device
// password, the baud rate, standby and the loader.

#include <algorithm>

#include "base/StringFormat.h"
#include "conformance/ConformanceJudge.h"
#include "conformance/ConformanceRunner.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"

namespace {

using enum CheckId;

// Fourteen characters each; the run says which password it set wherever it could not remove it.
constexpr const char* kPassword = "QuillonCheck14";
// A second password of the same length, used only to see that authorising with a password other
// than the one set is refused.
constexpr const char* kOtherPassword = "NotThePassword";

}  // namespace

// Lets other code name the password this run sets, for example when it could not be removed.
const char* ConformancePassword() {
    return kPassword;
}

// The steps run in order: set the password, open a new session and expect Get Enroll Count refused
// as not authorised, see a wrong password refused, authorise with the right one, then clear it and
// check that a new session is open again. m_passwordSet tracks whether the module may still hold
// the password.
void ConformanceRunner::CheckDevicePassword() {
    if (!Begin(DevicePassword)) {
        return;
    }
    // Set before sending, so that a Set whose answer is lost still counts as possibly in force.
    m_passwordSet = true;  // whatever its answer says, it may be set from now on
    const Answer set = AskRow(CMD_SET_DEVICE_PASSWORD, kPassword);
    if (!Usable(DevicePassword, set)) {
        return;
    }
    if (!set.Accepted()) {
        m_passwordSet = false;  // refused: nothing to take back
        Fail(DevicePassword, "Set Device Password: refused with " + ErrorLabel(set.Value()));
        return;
    }
    Pass(DevicePassword, std::string("Set Device Password ") + kPassword + ": accepted");
    // A new session must authorise again.
    Ask(CMD_TEST_CONNECTION);
    JudgeRefusal(DevicePassword, "Get Enroll Count in a new session", Ask(CMD_GET_ENROLL_COUNT),
                 ERR_DEVICE_NOT_AUTHORIZED);
    const Answer wrong = AskRow(CMD_AUTHORIZE_DEVICE_PASSWORD, kOtherPassword);
    if (Usable(DevicePassword, wrong)) {
        if (wrong.Accepted()) {
            Fail(DevicePassword, "Authorize Device Password with another password: accepted");
        } else {
            Pass(DevicePassword,
                 "Authorize Device Password with another password: refused with " + ErrorLabel(wrong.Value()));
        }
    }
    const Answer right = AskRow(CMD_AUTHORIZE_DEVICE_PASSWORD, kPassword);
    const Answer open = Ask(CMD_GET_ENROLL_COUNT);
    // Judged only when both answers are usable; the refusal reported is that of the first of the
    // two that failed.
    if (Usable(DevicePassword, right) && Usable(DevicePassword, open)) {
        if (!right.Accepted() || !open.Accepted()) {
            Fail(DevicePassword, "Authorize Device Password, then Get Enroll Count: refused with " +
                                     ErrorLabel((right.Accepted() ? open : right).Value()));
        } else {
            Pass(DevicePassword, "Authorize Device Password: accepted; then Get Enroll Count answered");
        }
    }
    const Answer clear = Ask(CMD_CLEAR_DEVICE_PASSWORD);
    if (!Usable(DevicePassword, clear)) {
        return;
    }
    if (!clear.Accepted()) {
        Fail(DevicePassword, "Clear Device Password: refused with " + ErrorLabel(clear.Value()));
        return;
    }
    // A connection test starts a new session, so the following Get Enroll Count shows whether the
    // cleared password still locks it.
    Ask(CMD_TEST_CONNECTION);
    const Answer free = Ask(CMD_GET_ENROLL_COUNT);
    if (Usable(DevicePassword, free)) {
        if (free.Accepted()) {
            // The password counts as gone only once a new session is actually served without
            // authorising.
            m_passwordSet = false;
            Pass(DevicePassword, "Clear Device Password: accepted; in a new session Get Enroll Count answered");
        } else {
            Fail(DevicePassword, "Get Enroll Count in a new session after Clear Device Password: refused with " +
                                     ErrorLabel(free.Value()));
        }
    }
}

// A rate's number is its 1-based position in kBaudRates. Example: if the line runs at the third
// listed rate, own is 3. A rate that is not listed is skipped, since it has no number to send.
void ConformanceRunner::CheckBaudRate() {
    if (!Begin(BaudRate)) {
        return;
    }
    const auto rate = std::find(kBaudRates.begin(), kBaudRates.end(), m_options.baud);
    if (rate == kBaudRates.end()) {
        Skip(BaudRate, Format("the line runs at %u baud, which has no number", m_options.baud));
        return;
    }
    const auto own = static_cast<std::uint16_t>(rate - kBaudRates.begin() + 1);
    const Answer set = Ask(CMD_SET_BAUDRATE, {own});
    if (Usable(BaudRate, set)) {
        if (set.Accepted() && set.Value() == own) {
            Pass(BaudRate, Format("Set BaudRate %u (%u baud, the line's own): acknowledged", own, m_options.baud));
        } else if (set.Accepted()) {
            Fail(BaudRate, Format("Set BaudRate %u: acknowledged as %u", own, set.Value()));
        } else {
            Fail(BaudRate, Format("Set BaudRate %u: refused with ", own) + ErrorLabel(set.Value()));
        }
    }
    std::optional<std::uint16_t> accepted;
    // Both numbers lie just outside the range of rate numbers. Any of them that is not refused is
    // remembered, so the line's own rate can be sent again.
    for (const std::uint16_t number : {std::uint16_t{0}, static_cast<std::uint16_t>(BAUD_RATE_NUMBER_MAX + 1)}) {
        const Answer answer = Ask(CMD_SET_BAUDRATE, {number});
        if (!answer.Refused()) {
            accepted = number;
        }
        JudgeRefusal(BaudRate, Format("Set BaudRate %u", number), answer, ERR_INVALID_PARAMETER);
    }
    // What it took is replaced by the line's own rate; one the module does not take back is reported as not
    // put back.
    if (accepted && !Ask(CMD_SET_BAUDRATE, {own}).Accepted()) {
        // The text that names a rate change the module took and did not take back.
        m_baudLeft = Format(
            "the baud rate: the module took Set BaudRate %u, and Set BaudRate %u (%u baud) had no "
            "answer that took it back",
            *accepted, own, m_options.baud);
    }
}

// Used for checks judged on one command alone: it passes if the command is accepted with RET 0,
// and fails with the error label otherwise.
void ConformanceRunner::CheckAcknowledged(CheckId id, std::uint16_t code) {
    if (!Begin(id)) {
        return;
    }
    const Answer answer = Ask(code);
    if (!Usable(id, answer)) {
        return;
    }
    if (answer.Accepted()) {
        Pass(id, CommandLabel(code) + ": RET 0000");
    } else {
        Fail(id, CommandLabel(code) + ": refused with " + ErrorLabel(answer.Value()));
    }
}
