/*
 * Checks the program's command table against a list typed out here: each entry's index, name and
 * code, the lookups from code to index and from code to name, the terminating record with code 0
 * after 35 entries, and three host-only codes that are not in the table. It also checks the
 * receive time-out that Connection picks for each code, and that changing the normal time-out
 * leaves the finger-capture time-outs as they are.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/SerialLine.h"

namespace {

// The Command list as the module's documentation gives it, typed out here so that the table in the code
// is checked against it and not against itself; with the receive time-out of each command.
struct ListedCommand {
    int index;
    const char* name;
    std::uint16_t code;
    // The time-out ReceiveTimeoutFor should return while the normal time-out is still at its
    // default.
    std::uint32_t receiveTimeoutMs;
};

// 61 s for commands that may wait for a finger; 15 s for every other command.
constexpr std::uint32_t FINGER = 61000;
constexpr std::uint32_t NORMAL = 15000;

// Each index is the entry's position in the combo box, so the order of rows matters as well as
// their content.
constexpr ListedCommand kDocumentedList[] = {
    {0, "Verify", 0x0101, FINGER},
    {1, "Identify", 0x0102, FINGER},
    {2, "Identify Free", 0x0125, FINGER},
    {3, "Enroll", 0x0103, FINGER},
    {4, "Enroll One Time", 0x0104, FINGER},
    {5, "Clear Template", 0x0105, NORMAL},
    {6, "Clear All Template", 0x0106, NORMAL},
    {7, "Get Empty ID", 0x0107, NORMAL},
    {8, "Get Enroll Count", 0x0128, NORMAL},
    {9, "Get Template Status", 0x0108, NORMAL},
    {10, "Get Broken Template", 0x0109, NORMAL},
    {11, "Read Template", 0x010A, NORMAL},
    {12, "Write Template", 0x010B, NORMAL},
    {13, "Set Security Level", 0x010C, NORMAL},
    {14, "Get Security Level", 0x010D, NORMAL},
    {15, "Set Finger Time Out", 0x010E, NORMAL},
    {16, "Get Finger Time Out", 0x010F, NORMAL},
    {17, "Set Device ID", 0x0110, NORMAL},
    {18, "Get Device ID", 0x0111, NORMAL},
    {19, "Get F/W Version", 0x0112, NORMAL},
    {20, "Finger Detect", 0x0113, NORMAL},
    {21, "Set BaudRate", 0x0114, NORMAL},
    {22, "Set Duplication Check", 0x0115, NORMAL},
    {23, "Get Duplication Check", 0x0116, NORMAL},
    {24, "Entering Standby Mode", 0x0117, NORMAL},
    {25, "Enroll And Store in RAM", 0x0118, FINGER},
    {26, "Get Enroll Data", 0x0119, NORMAL},
    {27, "Get Feature Data of Captured FP", 0x011A, FINGER},
    {28, "Verify Downloaded Feature with Captured FP", 0x011B, FINGER},
    {29, "Identify Downloaded Feature with Captured FP", 0x011C, FINGER},
    {30, "Get Device Name", 0x0121, NORMAL},
    {31, "Set Device Password", 0x0126, NORMAL},
    {32, "Authorize Device Password", 0x0127, NORMAL},
    {33, "Enter ISP Mode", 0x0171, NORMAL},
    {34, "Clear Device Password", 0x0172, NORMAL},
};

TEST(CommandSet, TableIsTheDocumentedListInScreenOrderThenTheTerminator) {
    // Both counts are checked, so a row added to either list makes this fail.
    ASSERT_EQ(std::size(kDocumentedList), 35u);
    ASSERT_EQ(COMMAND_COUNT, 35);
    for (const ListedCommand& listed : kDocumentedList) {
        SCOPED_TRACE(listed.name);
        EXPECT_STREQ(CommandTable[listed.index].name, listed.name);
        EXPECT_EQ(CommandTable[listed.index].code, listed.code);
        // The lookup back from code to index must give the same position.
        EXPECT_EQ(CommandIndexOf(listed.code), listed.index);
        EXPECT_STREQ(CommandName(listed.code), listed.name);
    }
    // The combo box is filled up to the record with code 0, which is no entry.
    ASSERT_EQ(std::size(CommandTable), 36u);
    EXPECT_EQ(CommandTable[35].code, 0);
    EXPECT_STREQ(CommandTable[35].name, "");
    int entries = 0;
    // Counting until the first code 0 also finds any zero code placed before the end.
    while (CommandTable[entries].code != 0) {
        ++entries;
    }
    EXPECT_EQ(entries, 35);
}

TEST(CommandSet, ThreeCodesTheHostSendsOnItsOwnAreOutsideTheList) {
    EXPECT_EQ(CMD_SLED_CONTROL, 0x0124);
    EXPECT_EQ(CMD_FP_CANCEL, 0x0130);
    EXPECT_EQ(CMD_TEST_CONNECTION, 0x0150);
    for (std::uint16_t outside : {std::uint16_t{0x0124}, std::uint16_t{0x0130}, std::uint16_t{0x0150}}) {
        // Codes that are not in the table give -1 from CommandIndexOf.
        EXPECT_EQ(CommandIndexOf(outside), -1) << std::hex << outside;
    }
}

TEST(CommandSet, FingerCaptureCodesWait61SecondsAndAllOthers15) {
    // The SerialLine is never opened; choosing a time-out does not need a line.
    SerialLine line;
    Connection connection(line);
    for (const ListedCommand& listed : kDocumentedList) {
        EXPECT_EQ(connection.ReceiveTimeoutFor(listed.code), listed.receiveTimeoutMs) << listed.name;
    }
    for (std::uint16_t outside : {std::uint16_t{0x0124}, std::uint16_t{0x0130}, std::uint16_t{0x0150}}) {
        // Codes outside the table get the normal time-out.
        EXPECT_EQ(connection.ReceiveTimeoutFor(outside), 15000u) << std::hex << outside;
    }
    // A shorter normal time-out leaves the finger waits as they are.
    connection.SetNormalTimeout(2000);
    EXPECT_EQ(connection.ReceiveTimeoutFor(CMD_GET_FW_VERSION), 2000u);
    EXPECT_EQ(connection.ReceiveTimeoutFor(CMD_VERIFY), 61000u);
}

}  // namespace
