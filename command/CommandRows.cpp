/*
 * Builds a compile-time table with one CommandRow per command, made by small constructors for the
 * common shapes and checked against the command list's order by a static_assert. Each row ties a
 * code to its input check, parameter kind, phase sequence, answer series, prompt phase, cancel
 * arming and template traffic. Lookups find a row by index or by code. GoesOn decides from an
 * answer's outcome and value whether the module sends another answer to the same command.
 */
#include "command/CommandRows.h"

#include <array>

#include "protocol/CommandSet.h"
#include "protocol/ResultCodes.h"

namespace {

using namespace std::chrono_literals;

// The checks as the rows name them.
constexpr Check kTemplateNo = [](const CommandInput& in) { return CheckTemplateNo(in.param); };
constexpr Check kSecurityLevel = [](const CommandInput& in) { return CheckSecurityLevel(in.param); };
constexpr Check kFingerTimeOut = [](const CommandInput& in) { return CheckFingerTimeOut(in.param); };
constexpr Check kDeviceId = [](const CommandInput& in) { return CheckDeviceId(in.param); };
// The baud check reads the chosen position, not the parameter text.
constexpr Check kBaudSelection = [](const CommandInput& in) { return CheckBaudRateSelection(in.baudSelection); };
constexpr Check kOnOff = [](const CommandInput& in) { return CheckDuplicationOption(in.param); };
constexpr Check kSetPassword = [](const CommandInput& in) { return CheckSetPassword(in.param); };
constexpr Check kAuthorizePassword = [](const CommandInput& in) { return CheckAuthorizePassword(in.param); };
// Looks at the enroll mark that CommandRun copies in from the shared flag, not at any text.
constexpr Check kEnrollStored = [](const CommandInput& in) { return CheckEnrollStored(in.enrollStored); };
// The file is asked for before the template number.
constexpr Check kWriteTemplate = [](const CommandInput& in) {
    // A refusal for the path returns at once, so a bad path is reported even when the number is
    // also bad.
    if (auto refusal = CheckWriteTemplatePath(in.templatePath)) {
        return refusal;
    }
    return CheckTemplateNo(in.param);
};

// The exchanges.
constexpr PhaseStep kOneExchange[] = {PhaseStep::Request};
// A read sends its request and then only waits for the data response that carries the template.
constexpr PhaseStep kReceiveTemplate[] = {PhaseStep::Request, PhaseStep::ReceiveData};
// A write announces the template size, then sends the number and the template in one data packet.
constexpr PhaseStep kWriteTemplatePhases[] = {PhaseStep::AnnounceTemplate, PhaseStep::NumberAndTemplate};
constexpr PhaseStep kVerifyDownloaded[] = {PhaseStep::AnnounceTemplate, PhaseStep::Template};
// Identify-downloaded announces, then sends two data packets, each with its word 1 or 2 before the
// template.
constexpr PhaseStep kIdentifyDownloaded[] = {PhaseStep::AnnounceTemplate, PhaseStep::FirstOfTwo,
                                             PhaseStep::SecondOfTwo};

// A command that waits for a finger may be cancelled from the moment it is sent.
constexpr CancelArming kAtSend{};

// No check and no parameter: the request carries only its code.
constexpr CommandRow Plain(std::uint16_t code) {
    return {.code = code, .phases = kOneExchange};
}

constexpr CommandRow WithWord(std::uint16_t code, Check check, Parameter parameter) {
    return {.code = code, .check = check, .parameter = parameter, .phases = kOneExchange};
}

// A check implies a template number, and without one the request has no parameter. The prompt,
// when asked for, shows at phase 0, and the command may be cancelled from the moment it is sent.
constexpr CommandRow FingerCommand(std::uint16_t code, Check check, Series series, bool prompt) {
    return {.code = code,
            .check = check,
            .parameter = check != nullptr ? Parameter::TemplateNo : Parameter::None,
            .phases = kOneExchange,
            .series = series,
            .promptAtPhase = prompt ? std::optional<std::size_t>(0) : std::nullopt,
            .cancel = kAtSend};
}

// Row order must match CommandTable. Verify-downloaded may be cancelled only 200 ms after its
// template packet (phase 1), and identify-downloaded only 500 ms after its second template (phase
// 2).
constexpr std::array<CommandRow, COMMAND_COUNT> kRows = {{
    FingerCommand(CMD_VERIFY, kTemplateNo, Series::ReleaseFinger, true),
    FingerCommand(CMD_IDENTIFY, nullptr, Series::ReleaseFinger, true),
    FingerCommand(CMD_IDENTIFY_FREE, nullptr, Series::UntilEnded, true),
    FingerCommand(CMD_ENROLL, kTemplateNo, Series::EveryPrompt, false),
    FingerCommand(CMD_ENROLL_ONE_TIME, kTemplateNo, Series::ReleaseFinger, true),
    WithWord(CMD_CLEAR_TEMPLATE, kTemplateNo, Parameter::TemplateNo),
    Plain(CMD_CLEAR_ALL_TEMPLATE),
    Plain(CMD_GET_EMPTY_ID),
    Plain(CMD_GET_ENROLL_COUNT),
    WithWord(CMD_GET_TEMPLATE_STATUS, kTemplateNo, Parameter::TemplateNo),
    Plain(CMD_GET_BROKEN_TEMPLATE),
    {.code = CMD_READ_TEMPLATE,
     .check = kTemplateNo,
     .parameter = Parameter::TemplateNo,
     .phases = kReceiveTemplate,
     .receivesTemplate = true},
    {.code = CMD_WRITE_TEMPLATE,
     .check = kWriteTemplate,
     .parameter = Parameter::TemplateNo,
     .phases = kWriteTemplatePhases,
     .templatesSent = 1},
    WithWord(CMD_SET_SECURITY_LEVEL, kSecurityLevel, Parameter::SecurityLevel),
    Plain(CMD_GET_SECURITY_LEVEL),
    WithWord(CMD_SET_FINGER_TIME_OUT, kFingerTimeOut, Parameter::FingerTimeOut),
    Plain(CMD_GET_FINGER_TIME_OUT),
    WithWord(CMD_SET_DEVICE_ID, kDeviceId, Parameter::DeviceId),
    Plain(CMD_GET_DEVICE_ID),
    Plain(CMD_GET_FW_VERSION),
    Plain(CMD_FINGER_DETECT),
    WithWord(CMD_SET_BAUDRATE, kBaudSelection, Parameter::BaudRate),
    WithWord(CMD_SET_DUPLICATION_CHECK, kOnOff, Parameter::OnOff),
    Plain(CMD_GET_DUPLICATION_CHECK),
    Plain(CMD_ENTER_STANDBY_MODE),
    FingerCommand(CMD_ENROLL_AND_STORE_IN_RAM, nullptr, Series::EveryPrompt, false),
    {.code = CMD_GET_ENROLL_DATA,
     .check = kEnrollStored,
     .phases = kReceiveTemplate,
     .receivesTemplate = true,
     .keepsEnrollRecord = true},
    {.code = CMD_GET_FEATURE_DATA_OF_CAPTURED_FP,
     .phases = kReceiveTemplate,
     .promptAtPhase = 0,
     .cancel = kAtSend,
     .receivesTemplate = true},
    {.code = CMD_VERIFY_DOWNLOADED_FEATURE,
     .phases = kVerifyDownloaded,
     .promptAtPhase = 1,
     .cancel = CancelArming{.fromPhase = 1, .delay = 200ms},
     .templatesSent = 1},
    {.code = CMD_IDENTIFY_DOWNLOADED_FEATURE,
     .phases = kIdentifyDownloaded,
     .series = Series::AfterDownload,
     .promptAtPhase = 1,
     .cancel = CancelArming{.fromPhase = 2, .delay = 500ms},
     .templatesSent = 2},
    Plain(CMD_GET_DEVICE_NAME),
    WithWord(CMD_SET_DEVICE_PASSWORD, kSetPassword, Parameter::Password),
    WithWord(CMD_AUTHORIZE_DEVICE_PASSWORD, kAuthorizePassword, Parameter::Password),
    Plain(CMD_ENTER_ISP_MODE),
    Plain(CMD_CLEAR_DEVICE_PASSWORD),
}};

// Evaluated at compile time, so a row out of step with CommandTable stops the build.
constexpr bool RowsFollowTheCommandTable() {
    for (int index = 0; index < COMMAND_COUNT; ++index) {
        if (kRows[static_cast<std::size_t>(index)].code != CommandTable[index].code) {
            return false;
        }
    }
    return true;
}
static_assert(RowsFollowTheCommandTable(), "one row per command, in the order of the Command list");

}  // namespace

// std::array::at throws std::out_of_range for an index outside the table.
const CommandRow& CommandRowAt(int index) {
    return kRows.at(static_cast<std::size_t>(index));
}

// A password parameter takes precedence; otherwise any template sent or received counts.
std::string PrivateContent(const CommandRow& row) {
    if (row.parameter == Parameter::Password) {
        return "a device password";
    }
    return row.templatesSent > 0 || row.receivesTemplate ? "a template" : "";
}

// A negative index from CommandIndexOf means an unknown code, which becomes nullptr here.
const CommandRow* CommandRowOf(std::uint16_t code) {
    const int index = CommandIndexOf(code);
    return index < 0 ? nullptr : &CommandRowAt(index);
}

Series SeriesOf(std::uint16_t code) {
    const CommandRow* row = CommandRowOf(code);
    return row != nullptr ? row->series : Series::None;
}

// Progress needs outcome 0 and a progress value, and error is the value's low byte. ReleaseFinger
// goes on only for PROGRESS_RELEASE_FINGER. EveryPrompt also goes on after a failed bad-quality
// capture. UntilEnded goes on after every success and every failure EndsLoop does not name.
// AfterDownload goes on only for a successful download status.
bool GoesOn(Series series, std::uint8_t outcome, std::uint16_t value) {
    const bool progress = outcome == 0 && IsProgressValue(value);
    const auto error = static_cast<std::uint8_t>(value & 0xFF);
    switch (series) {
        case Series::None:
            return false;
        case Series::ReleaseFinger:
            return progress && value == PROGRESS_RELEASE_FINGER;
        case Series::EveryPrompt:
            return progress || (outcome != 0 && value == ERR_BAD_QUALITY_IMAGE);
        case Series::UntilEnded:
            return outcome == 0 || !EndsLoop(error);
        case Series::AfterDownload:
            return outcome == 0 && error == STATUS_DOWNLOAD_SUCCESS;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

bool EndsLoop(std::uint8_t error) {
    return error == ERR_ALL_TEMPLATES_EMPTY || error == ERR_DEVICE_NOT_AUTHORIZED || error == ERR_CANCELED;
}

bool CarriesTemplate(std::uint16_t code) {
    const CommandRow* row = CommandRowOf(code);
    return row != nullptr && row->receivesTemplate;
}

// A baud rate comes from the selection and a password is sent as bytes, so neither is read from
// the text as a number.
bool TakesNumber(Parameter parameter) {
    return parameter != Parameter::None && parameter != Parameter::BaudRate && parameter != Parameter::Password;
}

std::uint16_t RequestValue(const CommandRow& row, const CommandInput& input) {
    if (row.parameter == Parameter::BaudRate) {
        // Position 0 sends the word 1, and position 3 sends the word 4.
        return static_cast<std::uint16_t>(input.baudSelection + 1);
    }
    // Any other parameter is the text's number, cut to 16 bits.
    return static_cast<std::uint16_t>(CrtAtoi(input.param));
}

// These are the four phases that send template bytes; Request, AnnounceTemplate and ReceiveData
// are not data packets.
bool SendsDataPacket(PhaseStep step) {
    return step == PhaseStep::Template || step == PhaseStep::NumberAndTemplate || step == PhaseStep::FirstOfTwo ||
           step == PhaseStep::SecondOfTwo;
}
