/*
 * Checks InterpretResponse, which takes the command code and a received packet and returns a
 * ResponseView: the text to show, a beep, a hex dump of part of the packet, changes to the enables
 * of five controls, whether to wait for another packet, the header fields as hex, and values kept
 * for later commands. Packets come from the shared frame helpers, so each case fixes what one RET
 * byte, value word and LEN produce for one command. The device-name test edits a packet in place
 * to probe how LEN and the end of the packet area bound what is read.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "command/PacketText.h"
#include "command/ResponseView.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "tests/support/Frames.h"

namespace {

using Packet = PacketArea;

// A response as the frame check would have accepted it. A data packet's LEN is given; a 24-byte
// response says LEN 4 unless told otherwise.
Packet Response(std::uint16_t rcm, std::uint8_t outcome, std::uint16_t value, std::uint16_t value2 = 0,
                bool isData = false, std::uint16_t len = 4) {
    // Both frames are placed in a packet area, so the interpreter can read up to the area's end
    // (522 bytes, as the device-name test relies on). value2 goes only into the 24-byte frame, and
    // len is the LEN word written into either kind.
    return InPacketArea(isData ? DataResponseFrame(rcm, outcome, value, len)
                               : ResponseFrame(rcm, outcome, value, value2, len));
}

// The outcome byte written as RET: 0 selects the success texts and 1 the failure texts, as the
// table shows.
constexpr std::uint8_t OK = 0;
constexpr std::uint8_t FAIL = 1;

// Enable changes of a control: switched on, switched off, or left as it was.
constexpr std::optional<bool> ON = true;
constexpr std::optional<bool> OFF = false;
// SAME is nullopt, which differs from OFF: the view must leave that control's enable alone rather
// than switch it off.
constexpr std::optional<bool> SAME = std::nullopt;

// The controls a response may switch, in the order of the table's columns.
struct Enables {
    // Each field is compared with the matching optional in ResponseView, so SAME asserts that the
    // view leaves that control untouched.
    std::optional<bool> disconnect, templatePath, templateFile, secondTemplateFile, fpCancel;
};

// Prompts, the identify-free outcomes that keep the exchange going, and the LED command give NONE;
// most finished commands give DISCONNECT, which enables only the Disconnect control.
constexpr Enables NONE = {SAME, SAME, SAME, SAME, SAME};
constexpr Enables DISCONNECT = {ON, SAME, SAME, SAME, SAME};

// Each row pairs a command with one response and states all nine outputs it must produce.
TEST(ResponseView, TextsBeepsDumpsEnablesAndNextStep) {
    struct Case {
        // Streamed after every failed expectation, so a report names the row that broke.
        const char* what;
        std::uint16_t rcm;
        Packet packet;
        // An empty string means no text at all, as for a template status of 2 (which still beeps
        // Success) or the LED command.
        std::string result;
        // The beep follows the text, not the RET byte: a data packet of the wrong LEN with RET OK
        // reads as Communication Error and beeps Failure, while "Finger not Detected." beeps
        // Success.
        Beep beep;
        // The number of leading packet bytes the dump covers: 24 for a standard response, and 8 +
        // LEN for data packets and for Clear Device Password (6 header bytes, LEN payload bytes, 2
        // checksum bytes), so LEN 502 gives 510 and LEN 2 gives 10. It is 0 where the LEN is
        // refused or the command gets no view.
        int dumpBytes;
        // Successes of read template, get enroll data and write template also enable the template
        // path and file controls. Refusals of read template and of feature data switch the
        // template file control off.
        Enables enables;  // Disconnect, template path, template file, second template file, FP CANCEL
        // In these cases ReceiveMore comes from enroll prompts and bad-image failures, verify's
        // release prompt, identify-free success and NG, and the download step of identify
        // downloaded; all other rows finish.
        NextStep next;
    };
    // Rows worth tracing: a verify value of 0x0121 reads as Bad Quality Image; a security level of
    // 0x0104 shows as 4 and a firmware word of 0x0201 as 1.2; baud values 0 and 6 are both invalid
    // while 3 is 38400; the duplicated ID comes from value2. A read-template packet of LEN 500
    // instead of 502 becomes a Communication Error with no dump.
    const Case cases[] = {
        {"enroll prompt", CMD_ENROLL, Response(CMD_ENROLL, OK, PROGRESS_INPUT_FINGER), "Input your finger", Beep::None,
         24, NONE, NextStep::ReceiveMore},
        {"enroll two more", CMD_ENROLL, Response(CMD_ENROLL, OK, PROGRESS_TWO_MORE), "Two More", Beep::None, 24, NONE,
         NextStep::ReceiveMore},
        {"enroll one more", CMD_ENROLL, Response(CMD_ENROLL, OK, PROGRESS_ONE_MORE), "One More", Beep::None, 24, NONE,
         NextStep::ReceiveMore},
        {"enroll done", CMD_ENROLL, Response(CMD_ENROLL, OK, 5), "Result : Success\r\nTemplate No : 5", Beep::Success,
         24, DISCONNECT, NextStep::Finish},
        {"enroll bad image goes on, Disconnect open while it waits", CMD_ENROLL,
         Response(CMD_ENROLL, FAIL, ERR_BAD_QUALITY_IMAGE), "Result : Fail\r\nBad Quality Image\r\nAgain... !",
         Beep::Failure, 24, DISCONNECT, NextStep::ReceiveMore},
        {"enroll other failure ends", CMD_ENROLL, Response(CMD_ENROLL, FAIL, ERR_TIME_OUT), "Result : Fail\r\nTime Out",
         Beep::Failure, 24, DISCONNECT, NextStep::Finish},
        {"enroll duplicated id", CMD_ENROLL, Response(CMD_ENROLL, FAIL, ERR_DUPLICATED_ID, 7),
         "Result : Fail\r\nDuplicated ID :  7.", Beep::Failure, 24, DISCONNECT, NextStep::Finish},
        {"verify release", CMD_VERIFY, Response(CMD_VERIFY, OK, PROGRESS_RELEASE_FINGER), "Release your finger",
         Beep::None, 24, NONE, NextStep::ReceiveMore},
        {"verify other prompt ends", CMD_VERIFY, Response(CMD_VERIFY, OK, PROGRESS_TWO_MORE), "Two More", Beep::None,
         24, NONE, NextStep::Finish},
        {"verify bad image ends", CMD_VERIFY, Response(CMD_VERIFY, FAIL, 0x0121),
         "Result : Fail\r\nBad Quality Image\r\nAgain... !", Beep::Failure, 24, DISCONNECT, NextStep::Finish},
        {"identify free success, Disconnect stays closed", CMD_IDENTIFY_FREE, Response(CMD_IDENTIFY_FREE, OK, 2),
         "Result : Success\r\nTemplate No : 2", Beep::Success, 24, NONE, NextStep::ReceiveMore},
        {"identify free NG, Disconnect stays closed", CMD_IDENTIFY_FREE,
         Response(CMD_IDENTIFY_FREE, FAIL, ERR_IDENTIFY_NG), "Result : Fail\r\nIdentify NG", Beep::Failure, 24, NONE,
         NextStep::ReceiveMore},
        {"identify free canceled", CMD_IDENTIFY_FREE, Response(CMD_IDENTIFY_FREE, FAIL, ERR_CANCELED),
         "Result : Fail\r\nCanceled.", Beep::Failure, 24, DISCONNECT, NextStep::Finish},
        {"identify free all empty", CMD_IDENTIFY_FREE, Response(CMD_IDENTIFY_FREE, FAIL, ERR_ALL_TEMPLATES_EMPTY),
         "Result : Fail\r\nAll Templates are Empty", Beep::Failure, 24, DISCONNECT, NextStep::Finish},
        {"identify free not authorized", CMD_IDENTIFY_FREE,
         Response(CMD_IDENTIFY_FREE, FAIL, ERR_DEVICE_NOT_AUTHORIZED), "Result : Fail\r\nDevice not authorized.",
         Beep::Failure, 24, DISCONNECT, NextStep::Finish},
        {"failure of code 0", CMD_GET_EMPTY_ID, Response(CMD_GET_EMPTY_ID, FAIL, 0), "Result : Fail\r\nFail",
         Beep::Failure, 24, DISCONNECT, NextStep::Finish},
        {"clear template", CMD_CLEAR_TEMPLATE, Response(CMD_CLEAR_TEMPLATE, OK, 9),
         "Result : Success\r\nTemplate No : 9", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"clear all", CMD_CLEAR_ALL_TEMPLATE, Response(CMD_CLEAR_ALL_TEMPLATE, OK, 3),
         "Result : Success\r\nCleared Template Count : 3", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"empty id", CMD_GET_EMPTY_ID, Response(CMD_GET_EMPTY_ID, OK, 4), "Result : Success\r\nEmpty ID : 4",
         Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"enroll count", CMD_GET_ENROLL_COUNT, Response(CMD_GET_ENROLL_COUNT, OK, 12),
         "Result : Success\r\nEnroll Count : 12", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"status not empty", CMD_GET_TEMPLATE_STATUS, Response(CMD_GET_TEMPLATE_STATUS, OK, 1),
         "Result : Success\r\nStatus : Not Empty", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"status empty", CMD_GET_TEMPLATE_STATUS, Response(CMD_GET_TEMPLATE_STATUS, OK, 0),
         "Result : Success\r\nStatus : Empty", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"status 2", CMD_GET_TEMPLATE_STATUS, Response(CMD_GET_TEMPLATE_STATUS, OK, 2), "", Beep::Success, 24,
         DISCONNECT, NextStep::Finish},
        {"broken", CMD_GET_BROKEN_TEMPLATE, Response(CMD_GET_BROKEN_TEMPLATE, OK, 2, 17),
         "Result : Success\r\nBroken Template Count : 2\r\nFirst Broken Template ID : 17", Beep::Success, 24,
         DISCONNECT, NextStep::Finish},
        {"security level", CMD_GET_SECURITY_LEVEL, Response(CMD_GET_SECURITY_LEVEL, OK, 0x0104),
         "Result : Success\r\nSecurity Level : 4", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"finger time-out", CMD_SET_FINGER_TIME_OUT, Response(CMD_SET_FINGER_TIME_OUT, OK, 30),
         "Result : Success\r\nFinger Time Out: 30 s", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"device id", CMD_GET_DEVICE_ID, Response(CMD_GET_DEVICE_ID, OK, 7), "Result : Success.\nDevice ID : 7",
         Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"firmware", CMD_GET_FW_VERSION, Response(CMD_GET_FW_VERSION, OK, 0x0201),
         "Result : Success\r\nFirmware Version: 1.2", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"finger detected", CMD_FINGER_DETECT, Response(CMD_FINGER_DETECT, OK, 1), "Finger Detected.", Beep::Success,
         24, DISCONNECT, NextStep::Finish},
        {"finger not detected", CMD_FINGER_DETECT, Response(CMD_FINGER_DETECT, OK, 0), "Finger not Detected.",
         Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"baud 3", CMD_SET_BAUDRATE, Response(CMD_SET_BAUDRATE, OK, 3),
         "Result : Success\r\nBaudRate: 38400\r\nYou need to restart unit before the new setting will take effect.",
         Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"baud 0", CMD_SET_BAUDRATE, Response(CMD_SET_BAUDRATE, OK, 0), "Result : Success\r\nInvalid Baud Rate Value",
         Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"baud 6", CMD_SET_BAUDRATE, Response(CMD_SET_BAUDRATE, OK, 6), "Result : Success\r\nInvalid Baud Rate Value",
         Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"duplication on", CMD_GET_DUPLICATION_CHECK, Response(CMD_GET_DUPLICATION_CHECK, OK, 1),
         "Result : Success\r\nDuplication Check : ON", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"duplication off", CMD_SET_DUPLICATION_CHECK, Response(CMD_SET_DUPLICATION_CHECK, OK, 0),
         "Result : Success\r\nDuplication Check : OFF", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"standby", CMD_ENTER_STANDBY_MODE, Response(CMD_ENTER_STANDBY_MODE, OK, 0), "Result : Success.", Beep::Success,
         24, DISCONNECT, NextStep::Finish},
        {"authorize", CMD_AUTHORIZE_DEVICE_PASSWORD, Response(CMD_AUTHORIZE_DEVICE_PASSWORD, OK, 0),
         "Result : Success.", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"cancel", CMD_FP_CANCEL, Response(CMD_FP_CANCEL, OK, 0), "Result : FP Cancel Success.", Beep::Success, 24,
         DISCONNECT, NextStep::Finish},
        {"isp", CMD_ENTER_ISP_MODE, Response(CMD_ENTER_ISP_MODE, OK, 0),
         "Result : Success\r\nRunning ISP. Can you programming.", Beep::Success, 24, DISCONNECT, NextStep::Finish},
        {"clear password LEN 2", CMD_CLEAR_DEVICE_PASSWORD, Response(CMD_CLEAR_DEVICE_PASSWORD, OK, 0, 0, false, 2),
         "Result : Success\r\nClear Device Password:.\r\n", Beep::Success, 10, DISCONNECT, NextStep::Finish},
        {"clear password failed", CMD_CLEAR_DEVICE_PASSWORD,
         Response(CMD_CLEAR_DEVICE_PASSWORD, FAIL, ERR_INTERNAL, 0, false, 4), "Result : Fail\r\nInternal Error.",
         Beep::Failure, 12, DISCONNECT, NextStep::Finish},
        {"LED changes no control", CMD_SLED_CONTROL, Response(CMD_SLED_CONTROL, OK, 1), "", Beep::None, 0, NONE,
         NextStep::Finish},
        {"read template LEN 502",
         CMD_READ_TEMPLATE,
         Response(CMD_READ_TEMPLATE, OK, 3, 0, true, 502),
         "Result : Success\r\nTemplate No : 3",
         Beep::Success,
         510,
         {ON, ON, ON, SAME, SAME},
         NextStep::Finish},
        {"read template LEN 500", CMD_READ_TEMPLATE, Response(CMD_READ_TEMPLATE, OK, 3, 0, true, 500),
         "Result : Fail\r\nCommunication Error", Beep::Failure, 0, DISCONNECT, NextStep::Finish},
        {"read template refused",
         CMD_READ_TEMPLATE,
         Response(CMD_READ_TEMPLATE, FAIL, ERR_TEMPLATE_ALREADY_EMPTY),
         "Result : Fail\r\nThis Template is Already Empty",
         Beep::Failure,
         24,
         {ON, SAME, OFF, SAME, SAME},
         NextStep::Finish},
        {"enroll data LEN 500",
         CMD_GET_ENROLL_DATA,
         Response(CMD_GET_ENROLL_DATA, OK, 0, 0, true, 500),
         "Result : Success",
         Beep::Success,
         508,
         {ON, ON, ON, SAME, SAME},
         NextStep::Finish},
        {"feature data LEN 4", CMD_GET_FEATURE_DATA_OF_CAPTURED_FP,
         Response(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, OK, 0, 0, true, 4), "Result : Fail\r\nCommunication Error",
         Beep::Failure, 12, DISCONNECT, NextStep::Finish},
        {"feature data failed",
         CMD_GET_FEATURE_DATA_OF_CAPTURED_FP,
         Response(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, FAIL, ERR_TIME_OUT, 0, true, 4),
         "Result : Fail\r\nTime Out",
         Beep::Failure,
         12,
         {ON, SAME, OFF, SAME, SAME},
         NextStep::Finish},
        {"write template",
         CMD_WRITE_TEMPLATE,
         Response(CMD_WRITE_TEMPLATE, OK, 10, 0, true, 4),
         "Result : Success\r\nTemplate No : 10",
         Beep::Success,
         12,
         {ON, ON, ON, SAME, SAME},
         NextStep::Finish},
        {"write template refused", CMD_WRITE_TEMPLATE, Response(CMD_WRITE_TEMPLATE, FAIL, ERR_INVALID_TEMPLATE_DATA),
         "Result : Fail\r\nInvalid Template Data", Beep::Failure, 24, DISCONNECT, NextStep::Finish},
        {"verify downloaded",
         CMD_VERIFY_DOWNLOADED_FEATURE,
         Response(CMD_VERIFY_DOWNLOADED_FEATURE, OK, 0, 0, true, 4),
         "Result : Verify OK",
         Beep::Success,
         12,
         {ON, SAME, ON, SAME, SAME},
         NextStep::Finish},
        {"verify downloaded NG",
         CMD_VERIFY_DOWNLOADED_FEATURE,
         Response(CMD_VERIFY_DOWNLOADED_FEATURE, FAIL, ERR_VERIFY_NG, 0, true, 4),
         "Result : Fail\r\nVerify NG",
         Beep::Failure,
         12,
         {ON, SAME, ON, SAME, SAME},
         NextStep::Finish},
        {"identify downloaded: download success, the finger wait can be cancelled",
         CMD_IDENTIFY_DOWNLOADED_FEATURE,
         Response(CMD_IDENTIFY_DOWNLOADED_FEATURE, OK, 0x00A1, 0, true, 4),
         "Result : Download Success\r\nInput your finger",
         Beep::Success,
         12,
         {SAME, SAME, SAME, SAME, ON},
         NextStep::ReceiveMore},
        {"identify downloaded: identified",
         CMD_IDENTIFY_DOWNLOADED_FEATURE,
         Response(CMD_IDENTIFY_DOWNLOADED_FEATURE, OK, 2),
         "Result : Identify OK.",
         Beep::Success,
         24,
         {ON, SAME, ON, ON, OFF},
         NextStep::Finish},
        {"identify downloaded: NG",
         CMD_IDENTIFY_DOWNLOADED_FEATURE,
         Response(CMD_IDENTIFY_DOWNLOADED_FEATURE, FAIL, ERR_IDENTIFY_NG),
         "Result : Fail\r\nIdentify NG",
         Beep::Failure,
         24,
         {ON, SAME, ON, ON, OFF},
         NextStep::Finish},
    };
    // Every row passes the same command code to Response and to InterpretResponse, so the rows do
    // not test a code that differs from the packet's own.
    for (const Case& c : cases) {
        const ResponseView view = InterpretResponse(c.rcm, c.packet.data());
        EXPECT_EQ(view.result, c.result) << c.what;
        EXPECT_EQ(view.beep, c.beep) << c.what;
        // The expected dump is built with HexDump over dumpBytes bytes, so this checks which bytes
        // are dumped; PacketTextTest checks the layout.
        EXPECT_EQ(view.dump, HexDump(c.packet.data(), c.dumpBytes)) << c.what;
        // The optionals compare nullopt only with nullopt, so an unexpected enable change fails
        // the row even when it sets the control to the value it already had.
        EXPECT_EQ(view.disconnect, c.enables.disconnect) << c.what;
        EXPECT_EQ(view.templatePath, c.enables.templatePath) << c.what;
        EXPECT_EQ(view.templateFile, c.enables.templateFile) << c.what;
        EXPECT_EQ(view.secondTemplateFile, c.enables.secondTemplateFile) << c.what;
        EXPECT_EQ(view.fpCancel, c.enables.fpCancel) << c.what;
        EXPECT_EQ(view.next, c.next) << c.what;
    }
}

// Each header field is four upper-case hex digits: rcm is the command word, ret the outcome byte,
// dat the first value word, and cks the checksum word, read where the packet kind puts it.
TEST(ResponseView, FieldsAreFourHexDigitsOfRcmRetByteValueAndChecksum) {
    const Packet packet = Response(CMD_VERIFY, 0x01, ERR_VERIFY_NG);
    const ResponseView view = InterpretResponse(CMD_VERIFY, packet.data());
    EXPECT_EQ(view.rcm, "0101");
    EXPECT_EQ(view.ret, "0001");
    EXPECT_EQ(view.dat, "0011");
    EXPECT_EQ(view.cks, "0117");  // AA + 55 + 01 + 01 + 04 (LEN) + 01 (RET) + 11 (value), at offset 22
    // A data packet's checksum follows its LEN payload instead of sitting at offset 22, so where
    // it is read from moves with LEN.
    const Packet data = Response(CMD_READ_TEMPLATE, 0, 3, 0, true, 502);
    // A5 + 5A + 0A + 01 + F6 + 01 (LEN 502) + 03 (value), at offset 6 + 502
    EXPECT_EQ(InterpretResponse(CMD_READ_TEMPLATE, data.data()).cks, "0204");
}

// templateOffset is where the kept template bytes begin. Read template has its number word at
// offsets 8-9 before them, giving 10; enroll data has none, giving 8. In both packets 498 bytes
// lie between that offset and the checksum.
TEST(ResponseView, WhatIsKeptForLaterCommands) {
    const Packet read = Response(CMD_READ_TEMPLATE, OK, 3, 0, true, 502);
    EXPECT_EQ(InterpretResponse(CMD_READ_TEMPLATE, read.data()).templateOffset, 10u);
    const Packet enrollData = Response(CMD_GET_ENROLL_DATA, OK, 0, 0, true, 500);
    EXPECT_EQ(InterpretResponse(CMD_GET_ENROLL_DATA, enrollData.data()).templateOffset, 8u);
    // The same LEN mismatch that yields Communication Error in the table keeps no offset.
    const Packet wrongLen = Response(CMD_READ_TEMPLATE, OK, 3, 0, true, 500);
    EXPECT_FALSE(InterpretResponse(CMD_READ_TEMPLATE, wrongLen.data()).templateOffset);

    // enrollStored is set by a successful answer to enroll-and-store-in-RAM, here a finger prompt.
    // A time-out failure leaves it false.
    EXPECT_TRUE(InterpretResponse(CMD_ENROLL_AND_STORE_IN_RAM,
                                  Response(CMD_ENROLL_AND_STORE_IN_RAM, OK, PROGRESS_INPUT_FINGER).data())
                    .enrollStored);
    EXPECT_FALSE(
        InterpretResponse(CMD_ENROLL_AND_STORE_IN_RAM, Response(CMD_ENROLL_AND_STORE_IN_RAM, FAIL, ERR_TIME_OUT).data())
            .enrollStored);

    // Settings are kept as display text: the level as "4" and the time-out with its " s" unit.
    const ResponseView level =
        InterpretResponse(CMD_SET_SECURITY_LEVEL, Response(CMD_SET_SECURITY_LEVEL, OK, 4).data());
    EXPECT_EQ(level.securityLevel, "4");
    const ResponseView timeOut =
        InterpretResponse(CMD_GET_FINGER_TIME_OUT, Response(CMD_GET_FINGER_TIME_OUT, OK, 20).data());
    EXPECT_EQ(timeOut.fingerTimeOut, "20 s");
    // A refused set keeps no value.
    const ResponseView refused = InterpretResponse(
        CMD_SET_SECURITY_LEVEL, Response(CMD_SET_SECURITY_LEVEL, FAIL, ERR_INVALID_SECURITY_LEVEL).data());
    EXPECT_FALSE(refused.securityLevel);
}

// The name is read as text from offset 8 and stops at its zero, at the end of the LEN payload, or
// at the end of the packet area, whichever comes first.
TEST(ResponseView, DeviceNameStopsAtItsZeroAndAtTheEndOfTheBuffer) {
    // LEN 16 covers the name and its zero, so the zero ends it.
    Packet packet = Response(CMD_GET_DEVICE_NAME, OK, 0, 0, false, 16);
    const char name[] = "MOD-7";
    std::copy(std::begin(name), std::end(name), packet.begin() + 8);
    EXPECT_EQ(InterpretResponse(CMD_GET_DEVICE_NAME, packet.data()).result, "Result : Success.\nDevice ID : MOD-7");
    // With LEN 1 the payload ends before offset 8, so the name is empty even though its bytes are
    // still in the buffer.
    WriteWord(packet.data(), OFFSET_LEN, 1);
    EXPECT_EQ(InterpretResponse(CMD_GET_DEVICE_NAME, packet.data()).result, "Result : Success.\nDevice ID : ");
    // A LEN far beyond the buffer: the name runs to the buffer's end and no further.
    WriteWord(packet.data(), OFFSET_LEN, 0xFFFF);
    // Overwriting the zero as well leaves only the area's end to stop the read: 522 - 8 = 514
    // characters.
    std::fill(packet.begin() + 8, packet.end(), 'x');
    EXPECT_EQ(InterpretResponse(CMD_GET_DEVICE_NAME, packet.data()).result,
              "Result : Success.\nDevice ID : " + std::string(522 - 8, 'x'));
}

}  // namespace
