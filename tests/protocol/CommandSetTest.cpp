#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/CommandSet.h"

namespace {

TEST(CommandSet, TableHas35EntriesInScreenOrderThenTheTerminator) {
    int entries = 0;
    while (CommandTable[entries].code != 0) {
        ++entries;
    }
    EXPECT_EQ(entries, COMMAND_COUNT);
    EXPECT_STREQ(CommandTable[0].name, "Verify");
    EXPECT_STREQ(CommandTable[2].name, "Identify Free");
    EXPECT_EQ(CommandTable[2].code, CMD_IDENTIFY_FREE);
    EXPECT_EQ(CommandTable[8].code, CMD_GET_ENROLL_COUNT);
    EXPECT_EQ(CommandTable[30].code, CMD_GET_DEVICE_NAME);
    EXPECT_STREQ(CommandTable[34].name, "Clear Device Password");
    EXPECT_STREQ(CommandTable[35].name, "");
}

TEST(CommandSet, NamesAreZeroPaddedTo64Bytes) {
    for (const CommandRecord& record : CommandTable) {
        const std::size_t length = std::strlen(record.name);
        for (std::size_t i = length; i < sizeof record.name; ++i) {
            ASSERT_EQ(record.name[i], '\0') << record.name;
        }
    }
}

TEST(CommandSet, FingerCaptureCodesWait61SecondsAndAllOthers15) {
    const std::uint16_t capture[] = {CMD_VERIFY,
                                     CMD_IDENTIFY,
                                     CMD_ENROLL,
                                     CMD_ENROLL_ONE_TIME,
                                     CMD_ENROLL_AND_STORE_IN_RAM,
                                     CMD_GET_FEATURE_DATA_OF_CAPTURED_FP,
                                     CMD_VERIFY_DOWNLOADED_FEATURE,
                                     CMD_IDENTIFY_DOWNLOADED_FEATURE,
                                     CMD_IDENTIFY_FREE};
    int captureCount = 0;
    for (const CommandRecord& record : CommandTable) {
        const bool isCapture = std::find(std::begin(capture), std::end(capture), record.code) != std::end(capture);
        captureCount += isCapture ? 1 : 0;
        EXPECT_EQ(ReceiveTimeoutFor(record.code), isCapture ? 61000u : 15000u) << record.name;
    }
    EXPECT_EQ(captureCount, 9);
    for (std::uint16_t outside : {CMD_SLED_CONTROL, CMD_FP_CANCEL, CMD_TEST_CONNECTION}) {
        EXPECT_EQ(ReceiveTimeoutFor(outside), 15000u);
    }
}

}  // namespace
