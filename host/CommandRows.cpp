/*
 * Holds the host's table of command rows, one per entry of the Command list, checked at compile
 * time against CommandTable's order. It also provides the helpers that turn a row and the
 * operator's input into packets. A caller takes a row from CommandRowAt, runs its check, then for
 * each phase calls BuildPhasePacket to fill the packet buffer and RunPhase to exchange it.
 * RunPhase sends a command or data packet, or only receives a data response.
 */
#include "host/CommandRows.h"

#include <algorithm>
#include <array>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"

namespace {

// The checks as the rows name them.
constexpr Check kTemplateNo = [](const CommandInput& in) { return CheckTemplateNo(in.param); };
constexpr Check kSecurityLevel = [](const CommandInput& in) { return CheckSecurityLevel(in.param); };
constexpr Check kFingerTimeOut = [](const CommandInput& in) { return CheckFingerTimeOut(in.param); };
constexpr Check kDeviceId = [](const CommandInput& in) { return CheckDeviceId(in.param); };
// Checks the position chosen in the baud-rate box, not the parameter text.
constexpr Check kBaudSelection = [](const CommandInput& in) { return CheckBaudRateSelection(in.baudSelection); };
constexpr Check kOnOff = [](const CommandInput& in) { return CheckDuplicationOption(in.param); };
constexpr Check kSetPassword = [](const CommandInput& in) { return CheckSetPassword(in.param); };
constexpr Check kAuthorizePassword = [](const CommandInput& in) { return CheckAuthorizePassword(in.param); };
// Checks only whether an enrolment is stored; the parameter plays no part.
constexpr Check kEnrollStored = [](const CommandInput& in) { return CheckEnrollStored(in.enrollStored); };
// The file is asked for before the template number.
constexpr Check kWriteTemplate = [](const CommandInput& in) {
    // A bad path is reported even when the number is bad too; the number is checked only once the
    // path passes.
    if (auto refusal = CheckWriteTemplatePath(in.templatePath)) {
        return refusal;
    }
    return CheckTemplateNo(in.param);
};

// The exchanges.
constexpr Phase kOneExchange[] = {{PhaseStep::Request, true}};
// The second field is onWorker. Reading a template runs both phases on the calling thread, while
// capturing a feature hands only its data receive to the worker, where the finger is awaited.
constexpr Phase kReceiveTemplate[] = {{PhaseStep::Request, false}, {PhaseStep::ReceiveData, false}};
constexpr Phase kWriteTemplatePhases[] = {{PhaseStep::AnnounceTemplate, false}, {PhaseStep::NumberAndTemplate, false}};
constexpr Phase kCaptureFeature[] = {{PhaseStep::Request, false}, {PhaseStep::ReceiveData, true}};
constexpr Phase kVerifyDownloaded[] = {{PhaseStep::AnnounceTemplate, false}, {PhaseStep::Template, true}};
// Only the last of the three phases goes to the worker.
constexpr Phase kIdentifyDownloaded[] = {
    {PhaseStep::AnnounceTemplate, false}, {PhaseStep::FirstOfTwo, false}, {PhaseStep::SecondOfTwo, true}};

// The forms.
constexpr const char* kSavePath = "Template File Save Path :";
constexpr const char* kOpenPath = "Template File Path :";
constexpr FormSetup kNoInput{};
constexpr FormSetup kTemplateNoForm{"Template No :", true};
constexpr FormSetup kReadTemplateForm{"Template No :", true, false, TemplateRow::SaveRow, kSavePath};
// The number is typed once the file is chosen.
constexpr FormSetup kWriteTemplateForm{"Template No :", false, false, TemplateRow::OpenRow, kOpenPath};
constexpr FormSetup kSaveForm{"", false, false, TemplateRow::SaveRow, kSavePath};
constexpr FormSetup kOpenForm{"", false, false, TemplateRow::OpenRow, kOpenPath};
// OpenBoth is what LoadsSecondTemplate looks for, so only a row using this form loads a second
// template file.
constexpr FormSetup kOpenBothForm{"", false, false, TemplateRow::OpenBoth, kOpenPath, kOpenPath};
constexpr FormSetup kPasswordForm{"Password :", true, false, TemplateRow::None, "", "", true};

// A labelled form with the same second field as kTemplateNoForm.
constexpr FormSetup Asking(const char* label) {
    return FormSetup{label, true};
}

// A command with no check and no request word: one request exchange on the worker, no finger
// prompt, and FP CANCEL never armed.
constexpr CommandRow Plain(std::uint16_t code) {
    return {code, nullptr,  RequestWord::None, kOneExchange, -1,   CancelArming::Never,
            0,    kNoInput, FileButton::None,  false,        false};
}

// Like Plain, but checked and with a form. Its request word is the parameter unless the row asks
// for the baud selection or the password.
constexpr CommandRow WithWord(std::uint16_t code, Check check, FormSetup form,
                              RequestWord request = RequestWord::Parameter) {
    return {code, check, request, kOneExchange, -1, CancelArming::Never, 0, form, FileButton::None, false, false};
}

// The request word and template-number form come only with a check. CMD_IDENTIFY, passed nullptr,
// therefore sends LEN 0 and asks for nothing, yet still prompts at phase 0 and arms FP CANCEL as
// it is sent.
constexpr CommandRow FingerCommand(std::uint16_t code, Check check, bool prompt) {
    return {code,
            check,
            check != nullptr ? RequestWord::Parameter : RequestWord::None,
            kOneExchange,
            prompt ? 0 : -1,
            CancelArming::AtSend,
            0,
            check != nullptr ? kTemplateNoForm : kNoInput,
            FileButton::None,
            false,
            false};
}

// Code, check, request, phases, prompt, FP CANCEL, form, file button, keeps the enrolment mark, Disconnect
// off before files.
constexpr std::array<CommandRow, COMMAND_COUNT> kRows = {{
    FingerCommand(CMD_VERIFY, kTemplateNo, true),
    FingerCommand(CMD_IDENTIFY, nullptr, true),
    FingerCommand(CMD_IDENTIFY_FREE, nullptr, true),
    FingerCommand(CMD_ENROLL, kTemplateNo, false),
    FingerCommand(CMD_ENROLL_ONE_TIME, kTemplateNo, true),
    WithWord(CMD_CLEAR_TEMPLATE, kTemplateNo, kTemplateNoForm),
    Plain(CMD_CLEAR_ALL_TEMPLATE),
    Plain(CMD_GET_EMPTY_ID),
    Plain(CMD_GET_ENROLL_COUNT),
    WithWord(CMD_GET_TEMPLATE_STATUS, kTemplateNo, kTemplateNoForm),
    Plain(CMD_GET_BROKEN_TEMPLATE),
    {CMD_READ_TEMPLATE, kTemplateNo, RequestWord::Parameter, kReceiveTemplate, -1, CancelArming::Never, 0,
     kReadTemplateForm, FileButton::Save, false, false},
    {CMD_WRITE_TEMPLATE, kWriteTemplate, RequestWord::Parameter, kWriteTemplatePhases, -1, CancelArming::Never, 0,
     kWriteTemplateForm, FileButton::OpenThenNumber, false, false},
    WithWord(CMD_SET_SECURITY_LEVEL, kSecurityLevel, Asking("Security Level :")),
    Plain(CMD_GET_SECURITY_LEVEL),
    WithWord(CMD_SET_FINGER_TIME_OUT, kFingerTimeOut, Asking("Time Out :")),
    Plain(CMD_GET_FINGER_TIME_OUT),
    WithWord(CMD_SET_DEVICE_ID, kDeviceId, Asking("Device ID :")),
    Plain(CMD_GET_DEVICE_ID),
    Plain(CMD_GET_FW_VERSION),
    Plain(CMD_FINGER_DETECT),
    WithWord(CMD_SET_BAUDRATE, kBaudSelection, FormSetup{"BaudRate :", false, true}, RequestWord::BaudSelection),
    WithWord(CMD_SET_DUPLICATION_CHECK, kOnOff, Asking("On/Off[1/0]: ")),
    Plain(CMD_GET_DUPLICATION_CHECK),
    Plain(CMD_ENTER_STANDBY_MODE),
    FingerCommand(CMD_ENROLL_AND_STORE_IN_RAM, nullptr, false),
    {CMD_GET_ENROLL_DATA, kEnrollStored, RequestWord::None, kReceiveTemplate, -1, CancelArming::Never, 0, kSaveForm,
     FileButton::Save, true, false},
    {CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, nullptr, RequestWord::None, kCaptureFeature, 0, CancelArming::AtSend, 0,
     kSaveForm, FileButton::Save, false, false},
    {CMD_VERIFY_DOWNLOADED_FEATURE, nullptr, RequestWord::None, kVerifyDownloaded, 1, CancelArming::AfterHandOver, 200,
     kOpenForm, FileButton::Open, false, true},
    {CMD_IDENTIFY_DOWNLOADED_FEATURE, nullptr, RequestWord::None, kIdentifyDownloaded, 1, CancelArming::AfterHandOver,
     500, kOpenBothForm, FileButton::Open, false, false},
    Plain(CMD_GET_DEVICE_NAME),
    WithWord(CMD_SET_DEVICE_PASSWORD, kSetPassword, kPasswordForm, RequestWord::Password),
    WithWord(CMD_AUTHORIZE_DEVICE_PASSWORD, kAuthorizePassword, kPasswordForm, RequestWord::Password),
    Plain(CMD_ENTER_ISP_MODE),
    Plain(CMD_CLEAR_DEVICE_PASSWORD),
}};

// Compares codes position by position; the static_assert below stops the build if any row is out
// of step with CommandTable.
constexpr bool RowsFollowTheCommandTable() {
    for (int index = 0; index < COMMAND_COUNT; ++index) {
        if (kRows[static_cast<std::size_t>(index)].code != CommandTable[index].code) {
            return false;
        }
    }
    return true;
}
static_assert(RowsFollowTheCommandTable(), "one row per command, in the order of the Command list");

// The word's bytes, then the whole record: with a 498-byte template this gives the 500 bytes of
// NumberAndTemplate.
std::vector<std::uint8_t> WordThenTemplate(std::uint16_t word, const TemplateRecord& record) {
    std::vector<std::uint8_t> data = Words({word});
    data.insert(data.end(), record.begin(), record.end());
    return data;
}

// Fourteen bytes, one per character; a character of more than one byte never passes the check.
std::vector<std::uint8_t> PasswordBytes(const std::u32string& password) {
    // Shorter text is padded with zeros and longer text is cut at fourteen characters. For
    // example, "abc" gives 'a', 'b', 'c' and then eleven zero bytes. Each character is narrowed to
    // its low eight bits.
    std::vector<std::uint8_t> bytes(DEVICE_PASSWORD_SIZE, 0);
    std::transform(password.begin(), password.begin() + std::min<std::size_t>(password.size(), bytes.size()),
                   bytes.begin(), [](char32_t c) { return static_cast<std::uint8_t>(c); });
    return bytes;
}

}  // namespace

const CommandRow& CommandRowAt(int index) {
    // at() throws std::out_of_range for an index outside 0 to COMMAND_COUNT - 1.
    return kRows.at(static_cast<std::size_t>(index));
}

std::uint16_t RequestValue(const CommandRow& row, const CommandInput& input) {
    if (row.request == RequestWord::BaudSelection) {
        // Positions count from 0, so the first entry of the box is sent as 1.
        return static_cast<std::uint16_t>(input.baudSelection + 1);
    }
    // The value read from the text is narrowed to 16 bits.
    return static_cast<std::uint16_t>(CrtAtoi(input.param));
}

void BuildPhasePacket(PhaseStep step, const CommandRow& row, const CommandInput& input, const TemplateRecord& first,
                      const TemplateRecord& second) {
    switch (step) {
        case PhaseStep::Request:
            switch (row.request) {
                case RequestWord::None:
                    BuildInPacketBuffer(PacketKind::Command, row.code);
                    return;
                case RequestWord::Parameter:
                case RequestWord::BaudSelection:
                    BuildInPacketBuffer(PacketKind::Command, row.code, Words({RequestValue(row, input)}));
                    return;
                case RequestWord::Password:
                    BuildInPacketBuffer(PacketKind::Command, row.code, PasswordBytes(input.param));
                    return;
            }
            return;
        case PhaseStep::AnnounceTemplate:
            // The announcement carries only the template length, one word of TEMPLATE_SIZE.
            BuildInPacketBuffer(PacketKind::Command, row.code, Words({TEMPLATE_SIZE}));
            return;
        case PhaseStep::Template:
            BuildInPacketBuffer(PacketKind::CommandData, row.code, first);
            return;
        case PhaseStep::NumberAndTemplate:
            // The template number comes from the parameter, read the same way as a Parameter
            // request.
            BuildInPacketBuffer(PacketKind::CommandData, row.code, WordThenTemplate(RequestValue(row, input), first));
            return;
        case PhaseStep::FirstOfTwo:
            // The words 1 and 2 tell the module which of the two templates each packet carries.
            BuildInPacketBuffer(PacketKind::CommandData, row.code, WordThenTemplate(1, first));
            return;
        case PhaseStep::SecondOfTwo:
            BuildInPacketBuffer(PacketKind::CommandData, row.code, WordThenTemplate(2, second));
            return;
        // Nothing is built; RunPhase receives into the buffer.
        case PhaseStep::ReceiveData:
            return;
    }
}

// Exactly the phases built as CommandData packets in BuildPhasePacket.
bool SendsDataPacket(PhaseStep step) {
    return step == PhaseStep::Template || step == PhaseStep::NumberAndTemplate || step == PhaseStep::FirstOfTwo ||
           step == PhaseStep::SecondOfTwo;
}

bool RunPhase(PacketExchange& exchange, PhaseStep step, std::uint16_t code) {
    // This test must come first: ReceiveData is not a data-sending phase, so without it a
    // receive-only phase would send a command packet.
    if (step == PhaseStep::ReceiveData) {
        return exchange.ReceiveDataPacket(code);
    }
    // Returns the exchange's own result, so false means that step of the exchange failed.
    return SendsDataPacket(step) ? exchange.SendDataPacket(code) : exchange.SendCommandPacket(code);
}
