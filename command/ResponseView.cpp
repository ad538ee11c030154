/*
 * Reads a response packet into what the operator is shown: the RCM/RET/DAT/CKS fields, a result
 * text, a beep, a hex dump, and flags for the form (disconnect, template file and path, FP CANCEL,
 * enroll stored). InterpretResponse reads the fields once into Fields and then sends the packet
 * down one of three paths: the commands that answer with prompts, then the commands that send or
 * receive templates, then single-response commands. Whether more answers follow comes from the
 * command's series, not from this reading. Nothing is kept between calls.
 */
#include "command/ResponseView.h"

#include <algorithm>
#include <cstring>

#include "base/StringFormat.h"
#include "command/CommandRows.h"
#include "command/PacketText.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"

namespace {

// The fields are read from fixed offsets. The checksum and the size depend on whether the prefix
// marks a data response: LEN 502 gives a size of 510.
struct Fields {
    std::uint16_t prefix, len, value, value2, cks;
    std::uint8_t outcome;
    bool isData;
    std::size_t size;  // the whole packet: 24, or LEN + 8 for a data packet

    explicit Fields(const std::uint8_t* packet) {
        prefix = ReadWord(packet, OFFSET_PREFIX);
        len = ReadWord(packet, OFFSET_LEN);
        value = ReadWord(packet, OFFSET_VALUE);
        value2 = ReadWord(packet, OFFSET_VALUE2);
        // RET is the first byte of the data area, and zero means success.
        outcome = packet[OFFSET_DATA];
        isData = prefix == PREFIX_RESPONSE_DATA;
        const std::size_t cksAt = isData ? ChecksumCoverage(false, len) : OFFSET_FIXED_CKS;
        cks = ReadWord(packet, cksAt);
        size = isData ? cksAt + CHECKSUM_SIZE : FIXED_PACKET_SIZE;
    }
};

// The commands that answer with a series of prompts before their result.
bool FollowsPromptSeries(std::uint16_t rcm) {
    switch (rcm) {
        case CMD_VERIFY:
        case CMD_IDENTIFY:
        case CMD_IDENTIFY_FREE:
        case CMD_ENROLL:
        case CMD_ENROLL_ONE_TIME:
        case CMD_ENROLL_AND_STORE_IN_RAM:
            return true;
        default:
            return false;
    }
}

// The shared text of a failure: the module's error named.
std::string FailureText(const Fields& f) {
    // The error is named from the whole DAT word.
    return "Result : Fail\r\n" + ResultText(f.value);
}

// Bytes of the dump, never past the packet area.
std::string Dump(const std::uint8_t* packet, std::size_t count) {
    // The count is clamped so that an oversized LEN cannot dump past the packet area.
    return HexDump(packet, static_cast<int>(std::min(count, PACKET_BUFFER_SIZE)));
}

// The device name: the LEN - 2 bytes after RET, up to the first zero, as far as both the 522-byte
// scratch area (which keeps a terminating zero) and the packet area reach.
std::string DeviceName(const std::uint8_t* packet, std::uint16_t len) {
    // With LEN below 2 there are no name bytes at all.
    if (len < 2) {
        return {};
    }
    char scratch[PACKET_BUFFER_SIZE] = {};
    // The smallest of the three limits is used: LEN 18 copies 16 bytes. Keeping one scratch byte
    // back leaves a terminating zero, and the string stops at the first zero anyway.
    const std::size_t count = std::min<std::size_t>(
        {static_cast<std::size_t>(len - 2), sizeof scratch - 1, PACKET_BUFFER_SIZE - OFFSET_VALUE});
    std::memcpy(scratch, packet + OFFSET_VALUE, count);
    return scratch;
}

void InterpretFingerCommand(std::uint16_t rcm, const std::uint8_t* packet, const Fields& f, ResponseView& view) {
    // Error comparisons for finger commands mostly use the low byte of DAT.
    const std::uint8_t error = static_cast<std::uint8_t>(f.value & 0xFF);
    if (f.outcome == 0) {
        // RET 0 with a progress value is a prompt in the series. Any other DAT with RET 0 is the
        // final template number.
        if (IsProgressValue(f.value)) {
            view.result = ProgressText(f.value);
        } else {
            // Identify Free keeps the line after a success. After a failure it disconnects only
            // when EndsLoop says the error ends its loop.
            if (rcm != CMD_IDENTIFY_FREE) {
                view.disconnect = true;
            }
            view.beep = Beep::Success;
            view.result = Format("Result : Success\r\nTemplate No : %d", f.value);
        }
        // The mark is set only on RET 0, that is, on any prompt or on the success of Enroll And
        // Store in RAM.
        view.enrollStored = rcm == CMD_ENROLL_AND_STORE_IN_RAM;
    } else {
        view.beep = Beep::Failure;
        view.result = FailureText(f);
        // Bad quality is tested on the low byte, but a duplicated ID is tested on the whole DAT,
        // and then VALUE2 is appended.
        if (error == ERR_BAD_QUALITY_IMAGE) {
            view.result += "\r\nAgain... !";
        } else if (f.value == ERR_DUPLICATED_ID) {
            view.result += Format(" %d.", f.value2);
        }
        if (rcm != CMD_IDENTIFY_FREE || EndsLoop(error)) {
            view.disconnect = true;
        }
    }
    view.dump = Dump(packet, FIXED_PACKET_SIZE);
}

// The success text of a command with a single response, or none for a status it does not name.
std::optional<std::string> SingleResponseText(std::uint16_t rcm, const std::uint8_t* packet, const Fields& f,
                                              ResponseView& view) {
    const unsigned v = f.value;
    const unsigned low = v & 0xFF;
    switch (rcm) {
        case CMD_CLEAR_TEMPLATE:
            return Format("Result : Success\r\nTemplate No : %u", v);
        case CMD_CLEAR_ALL_TEMPLATE:
            return Format("Result : Success\r\nCleared Template Count : %u", v);
        case CMD_GET_EMPTY_ID:
            return Format("Result : Success\r\nEmpty ID : %u", v);
        case CMD_GET_ENROLL_COUNT:
            return Format("Result : Success\r\nEnroll Count : %u", v);
        case CMD_GET_TEMPLATE_STATUS:
            // A status other than 0 or 1 gives an empty text. That is not nullopt, so the command
            // is still treated as named and is shown with an empty result.
            return v == 1   ? "Result : Success\r\nStatus : Not Empty"
                   : v == 0 ? "Result : Success\r\nStatus : Empty"
                            : "";
        case CMD_GET_BROKEN_TEMPLATE:
            return Format("Result : Success\r\nBroken Template Count : %u\r\nFirst Broken Template ID : %u", v,
                          static_cast<unsigned>(f.value2));
        case CMD_SET_SECURITY_LEVEL:
        case CMD_GET_SECURITY_LEVEL:
            // The field keeps the whole DAT, while the text shows only its low byte. Both field
            // values are cleared again on failure.
            view.securityLevel = Format("%u", v);
            return Format("Result : Success\r\nSecurity Level : %u", low);
        case CMD_SET_FINGER_TIME_OUT:
        case CMD_GET_FINGER_TIME_OUT:
            view.fingerTimeOut = Format("%u s", v);
            return Format("Result : Success\r\nFinger Time Out: %u s", low);
        case CMD_SET_DEVICE_ID:
        case CMD_GET_DEVICE_ID:
            return Format("Result : Success.\nDevice ID : %u", v);
        case CMD_GET_FW_VERSION:
            // Low byte first, then high byte: DAT 0x0201 reads "1.2".
            return Format("Result : Success\r\nFirmware Version: %u.%u", low, v >> 8);
        case CMD_FINGER_DETECT:
            return v == 1 ? "Finger Detected." : v == 0 ? "Finger not Detected." : "";
        case CMD_SET_BAUDRATE:
            if (const int number = static_cast<int>(v);
                number >= BAUD_RATE_NUMBER_MIN && number <= BAUD_RATE_NUMBER_MAX) {
                // The baud-rate number indexes kBaudRates counting from BAUD_RATE_NUMBER_MIN. A
                // number out of range still counts as success, with its own text.
                return Format(
                    "Result : Success\r\nBaudRate: %u\r\nYou need to restart unit before the new setting "
                    "will take effect.",
                    kBaudRates[static_cast<std::size_t>(number - BAUD_RATE_NUMBER_MIN)]);
            }
            return "Result : Success\r\nInvalid Baud Rate Value";
        case CMD_SET_DUPLICATION_CHECK:
        case CMD_GET_DUPLICATION_CHECK:
            return v == 1   ? "Result : Success\r\nDuplication Check : ON"
                   : v == 0 ? "Result : Success\r\nDuplication Check : OFF"
                            : "";
        case CMD_ENTER_STANDBY_MODE:
        case CMD_SET_DEVICE_PASSWORD:
        case CMD_AUTHORIZE_DEVICE_PASSWORD:
            return "Result : Success.";
        case CMD_GET_DEVICE_NAME:
            return "Result : Success.\nDevice ID : " + DeviceName(packet, f.len);
        case CMD_FP_CANCEL:
            return "Result : FP Cancel Success.";
        case CMD_ENTER_ISP_MODE:
            return "Result : Success\r\nRunning ISP. Can you programming.";
        case CMD_CLEAR_DEVICE_PASSWORD:
            return "Result : Success\r\nClear Device Password:.\r\n";
        default:
            // nullopt marks a code with no text of its own; its answer then gets fields only.
            return std::nullopt;
    }
}

// "Read Template", "Get Enroll Data" and "Get Feature Data of Captured FP": a template, or why none came.
void InterpretReceivedTemplate(std::uint16_t rcm, const std::uint8_t* packet, const Fields& f, ResponseView& view) {
    // Each of the three commands disconnects, whatever the outcome.
    view.disconnect = true;
    const bool read = rcm == CMD_READ_TEMPLATE;
    if (f.outcome != 0) {
        view.beep = Beep::Failure;
        view.result = FailureText(f);
        view.templateFile = false;
        view.dump = Dump(packet, read ? FIXED_PACKET_SIZE : f.size);
    } else if (f.len == (read ? 502 : 500)) {
        view.beep = Beep::Success;
        view.templateOffset = read ? 10 : 8;
        view.result = read ? Format("Result : Success\r\nTemplate No : %d", f.value) : "Result : Success";
        view.templatePath = true;
        view.templateFile = true;
        view.dump = Dump(packet, f.len + 8u);
    } else {
        // A template of the wrong size is not stored.
        view.beep = Beep::Failure;
        view.result = "Result : Fail\r\nCommunication Error";
        // Read Template shows no dump for a wrongly sized answer; the other two dump LEN + 8
        // bytes.
        view.dump = read ? "" : Dump(packet, f.len + 8u);
    }
}

void InterpretIdentifyDownloaded(const std::uint8_t* packet, const Fields& f, ResponseView& view) {
    view.dump = Dump(packet, f.size);
    view.fpCancel = false;
    // Only RET 0 with the download-success low byte keeps the command going; every other answer
    // ends it.
    if (f.outcome == 0 && (f.value & 0xFF) == STATUS_DOWNLOAD_SUCCESS) {
        // The module took both templates and now waits for a finger: its result follows, and the wait can
        // be cancelled like any other.
        view.beep = Beep::Success;
        view.result = "Result : Download Success\r\nInput your finger";
        view.fpCancel = true;
        return;
    }
    view.disconnect = true;
    view.beep = f.outcome == 0 ? Beep::Success : Beep::Failure;
    view.result = f.outcome == 0 ? "Result : Identify OK." : FailureText(f);
    view.templateFile = true;
    view.secondTemplateFile = true;
}

// The commands that send or receive a template; false for any other.
bool InterpretTemplateCommand(std::uint16_t rcm, const std::uint8_t* packet, const Fields& f, ResponseView& view) {
    switch (rcm) {
        case CMD_READ_TEMPLATE:
        case CMD_GET_ENROLL_DATA:
        case CMD_GET_FEATURE_DATA_OF_CAPTURED_FP:
            InterpretReceivedTemplate(rcm, packet, f, view);
            return true;
        case CMD_WRITE_TEMPLATE:
            view.disconnect = true;
            if (f.outcome == 0) {
                view.beep = Beep::Success;
                view.result = Format("Result : Success\r\nTemplate No : %d", f.value);
                view.templatePath = true;
                view.templateFile = true;
            } else {
                view.beep = Beep::Failure;
                view.result = FailureText(f);
            }
            view.dump = Dump(packet, f.size);
            return true;
        case CMD_VERIFY_DOWNLOADED_FEATURE:
            view.disconnect = true;
            view.beep = f.outcome == 0 ? Beep::Success : Beep::Failure;
            view.result = f.outcome == 0 ? "Result : Verify OK" : FailureText(f);
            view.dump = Dump(packet, f.size);
            view.templateFile = true;
            return true;
        case CMD_IDENTIFY_DOWNLOADED_FEATURE:
            InterpretIdentifyDownloaded(packet, f, view);
            return true;
        default:
            return false;
    }
}

void InterpretSingleResponse(std::uint16_t rcm, const std::uint8_t* packet, const Fields& f, ResponseView& view) {
    std::optional<std::string> success = SingleResponseText(rcm, packet, f, view);
    if (!success) {
        return;  // a code without text of its own, such as the LED's: fields only
    }
    view.disconnect = true;
    if (f.outcome == 0) {
        view.beep = Beep::Success;
        view.result = *success;
    } else {
        view.beep = Beep::Failure;
        view.result = FailureText(f);
        view.securityLevel.reset();
        view.fingerTimeOut.reset();
    }
    // Clear Device Password dumps LEN + 8 bytes; every other single-response code dumps the fixed
    // size.
    view.dump = Dump(packet, rcm == CMD_CLEAR_DEVICE_PASSWORD ? f.len + 8u : FIXED_PACKET_SIZE);
}

}  // namespace

// A value that is not a progress code gives an empty text.
const char* ProgressText(std::uint16_t value) {
    switch (value) {
        case PROGRESS_INPUT_FINGER:
            return "Input your finger";
        case PROGRESS_TWO_MORE:
            return "Two More";
        case PROGRESS_ONE_MORE:
            return "One More";
        case PROGRESS_RELEASE_FINGER:
            return "Release your finger";
        default:
            return "";
    }
}

ResponseView InterpretResponse(std::uint16_t rcm, const std::uint8_t* packet) {
    const Fields f(packet);
    ResponseView view;
    view.rcm = Hex4(rcm);
    view.ret = Hex4(f.outcome);
    view.dat = Hex4(f.value);
    view.cks = Hex4(f.cks);
    // Prompt-series commands are tested first, then template commands; only what neither claims
    // falls through to the single-response texts.
    if (FollowsPromptSeries(rcm)) {
        InterpretFingerCommand(rcm, packet, f, view);
    } else if (!InterpretTemplateCommand(rcm, packet, f, view)) {
        InterpretSingleResponse(rcm, packet, f, view);
    }
    // Shown by the form as the command run follows it: from the command's series, not from this reading.
    view.next = GoesOn(SeriesOf(rcm), f.outcome, f.value) ? NextStep::ReceiveMore : NextStep::Finish;
    return view;
}
