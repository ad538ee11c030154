/*
 * Each module command is one method. It takes the module's call lock with BeginCall, builds that
 * command's call, and runs it through Impl, mostly with Succeed. It then turns the answer's value,
 * packet or received template into the return type. A move takes Impl away, and Inner() then
 * throws Error rather than use a null pointer. Cancel and IsOpen accept a moved-from module
 * without throwing.
 */
#include "quillon/Module.h"

#include "base/Utf8.h"
#include "library/ModuleImpl.h"
#include "library/PromptListener.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "protocol/DeviceName.h"
#include "protocol/ResultCodes.h"
#include "quillon/Errors.h"

// The module's commands, each a call: its input as the command run takes it, its answer as a typed value.

namespace quillon {

namespace {

ModuleCommandCall WithText(std::uint16_t code, const std::string& text) {
    ModuleCommandCall call{.code = code};
    // The password text goes as the call's param after FromUtf8.
    call.input.param = FromUtf8(text);
    return call;
}

// An answer without a template is a LineError naming the command. The Template constructor also
// refuses bytes of the wrong size or with a bad checksum, throwing InputError.
Template Received(const Answer& answer, const std::string& port) {
    if (!answer.received) {
        throw LineError(port, std::string(CommandName(answer.code)) + ": the answer carried no template");
    }
    return Template(*answer.received);
}

}  // namespace

Module::Module() : m_impl(std::make_unique<Impl>()) {}

Module::Module(const std::string& port, const OpenOptions& options) : Module() {
    Open(port, options);
}

// A moved-from module has no Impl and closes nothing.
Module::~Module() {
    if (m_impl) {
        m_impl->Close();
    }
}

Module::Module(Module&& other) noexcept = default;
Module& Module::operator=(Module&& other) noexcept = default;

// Every command comes through here, so any call on a moved-from module throws.
Module::Impl& Module::Inner() const {
    if (!m_impl) {
        throw Error("the module was moved to another");
    }
    return *m_impl;
}

void Module::Open(const std::string& port, const OpenOptions& options) {
    Inner().Open(port, options);
}

void Module::Close() {
    Inner().Close();
}

bool Module::IsOpen() const {
    return m_impl && m_impl->IsOpen();
}

const std::string& Module::Port() const {
    return Inner().Port();
}

std::uint32_t Module::Baud() const {
    return Inner().Baud();
}

void Module::Cancel() {
    if (m_impl) {
        m_impl->Cancel();
    }
}

void Module::ClearTemplate(int slot) {
    // The lock in call is held until the method returns.
    auto call = Inner().BeginCall();
    Inner().Succeed(CallOf(CMD_CLEAR_TEMPLATE, slot));
}

int Module::ClearAllTemplates() {
    auto call = Inner().BeginCall();
    return Inner().Succeed(CallOf(CMD_CLEAR_ALL_TEMPLATE)).value;
}

int Module::GetEmptyId() {
    auto call = Inner().BeginCall();
    return Inner().Succeed(CallOf(CMD_GET_EMPTY_ID)).value;
}

int Module::GetEnrollCount() {
    auto call = Inner().BeginCall();
    return Inner().Succeed(CallOf(CMD_GET_ENROLL_COUNT)).value;
}

bool Module::GetTemplateStatus(int slot) {
    auto call = Inner().BeginCall();
    // Only a value of exactly 1 reads as true.
    return Inner().Succeed(CallOf(CMD_GET_TEMPLATE_STATUS, slot)).value == 1;
}

BrokenTemplates Module::GetBrokenTemplate() {
    auto call = Inner().BeginCall();
    const Answer answer = Inner().Run(CallOf(CMD_GET_BROKEN_TEMPLATE));
    // ERR_NO_BROKEN_TEMPLATE is not a failure here: it gives an empty BrokenTemplates. Any other
    // failed answer goes to ThrowModuleFailed.
    if (!answer.Succeeded() && answer.Error() == ERR_NO_BROKEN_TEMPLATE) {
        return {};
    }
    if (!answer.Succeeded()) {
        ThrowModuleFailed(answer);
    }
    return {answer.value, answer.value2};
}

Template Module::ReadTemplate(int slot) {
    auto call = Inner().BeginCall();
    return Received(Inner().Succeed(CallOf(CMD_READ_TEMPLATE, slot)), Inner().Port());
}

void Module::WriteTemplate(int slot, const Template& record) {
    auto call = Inner().BeginCall();
    ModuleCommandCall write = CallOf(CMD_WRITE_TEMPLATE, slot);
    write.input.templatePath = "the template given";
    // The record's bytes are passed in memory as the call's first data.
    write.first = record.Data();
    Inner().Succeed(write);
}

void Module::SetSecurityLevel(int level) {
    auto call = Inner().BeginCall();
    Inner().Succeed(CallOf(CMD_SET_SECURITY_LEVEL, level));
}

int Module::GetSecurityLevel() {
    auto call = Inner().BeginCall();
    return Inner().Succeed(CallOf(CMD_GET_SECURITY_LEVEL)).value;
}

void Module::SetFingerTimeout(int seconds) {
    auto call = Inner().BeginCall();
    Inner().Succeed(CallOf(CMD_SET_FINGER_TIME_OUT, seconds));
}

int Module::GetFingerTimeout() {
    auto call = Inner().BeginCall();
    return Inner().Succeed(CallOf(CMD_GET_FINGER_TIME_OUT)).value;
}

void Module::SetDeviceId(int id) {
    auto call = Inner().BeginCall();
    Inner().Succeed(CallOf(CMD_SET_DEVICE_ID, id));
}

int Module::GetDeviceId() {
    auto call = Inner().BeginCall();
    return Inner().Succeed(CallOf(CMD_GET_DEVICE_ID)).value;
}

void Module::SetDuplicationCheck(bool on) {
    auto call = Inner().BeginCall();
    Inner().Succeed(CallOf(CMD_SET_DUPLICATION_CHECK, on ? 1 : 0));
}

bool Module::GetDuplicationCheck() {
    auto call = Inner().BeginCall();
    // Only a value of exactly 1 reads as on.
    return Inner().Succeed(CallOf(CMD_GET_DUPLICATION_CHECK)).value == 1;
}

void Module::SetBaudRate(std::uint32_t baud) {
    // The rate is checked before any lock is taken. The module is sent the rate's index in
    // kBaudRates, not the rate itself.
    const auto* rate = std::find(kBaudRates.begin(), kBaudRates.end(), baud);
    if (rate == kBaudRates.end()) {
        throw InputError("Set BaudRate: the module speaks at 9600, 19200, 38400, 57600 or 115200 baud, not " +
                         std::to_string(baud));
    }
    ModuleCommandCall set{.code = CMD_SET_BAUDRATE};
    set.input.baudSelection = static_cast<int>(rate - kBaudRates.begin());
    auto call = Inner().BeginCall();
    Inner().Succeed(set);
}

FirmwareVersion Module::GetFirmwareVersion() {
    auto call = Inner().BeginCall();
    const std::uint16_t value = Inner().Succeed(CallOf(CMD_GET_FW_VERSION)).value;
    // The low byte gives the first field and the high byte the second: 0x0201 gives {1, 2}.
    return {value & 0xFF, value >> 8};
}

std::string Module::GetDeviceName() {
    auto call = Inner().BeginCall();
    // The name is taken from the answer's packet, not from its value.
    return DeviceNameIn(Inner().Succeed(CallOf(CMD_GET_DEVICE_NAME)).packet);
}

void Module::SetLed(bool on) {
    auto call = Inner().BeginCall();
    // LED control goes through RunSingle with 1 or 0, not through Succeed.
    Inner().RunSingle(CMD_SLED_CONTROL, on ? 1 : 0);
}

void Module::EnterStandbyMode() {
    auto call = Inner().BeginCall();
    Inner().Succeed(CallOf(CMD_ENTER_STANDBY_MODE));
}

void Module::EnterIspMode() {
    auto call = Inner().BeginCall();
    Inner().Succeed(CallOf(CMD_ENTER_ISP_MODE));
}

void Module::TestConnection() {
    auto call = Inner().BeginCall();
    // The connection test, like the LED, uses RunSingle.
    Inner().RunSingle(CMD_TEST_CONNECTION);
}

void Module::SetDevicePassword(const std::string& password) {
    auto call = Inner().BeginCall();
    Inner().Succeed(WithText(CMD_SET_DEVICE_PASSWORD, password));
}

void Module::AuthorizeDevicePassword(const std::string& password) {
    auto call = Inner().BeginCall();
    Inner().Succeed(WithText(CMD_AUTHORIZE_DEVICE_PASSWORD, password));
}

void Module::ClearDevicePassword() {
    auto call = Inner().BeginCall();
    Inner().Succeed(CallOf(CMD_CLEAR_DEVICE_PASSWORD));
}

Template Module::GetEnrollData() {
    auto call = Inner().BeginCall();
    return Received(Inner().Succeed(CallOf(CMD_GET_ENROLL_DATA)), Inner().Port());
}

}  // namespace quillon
