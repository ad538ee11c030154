/*
 * Drives the simulated module engine directly through EngineDriver, one command packet at a time,
 * and checks each reply's code and value. The areas covered are settings with their range checks,
 * device id and name, template slot bookkeeping, broken templates, and the device password.
 * RunSteps sends a list of steps in order on one driver, so each step sees the state the earlier
 * ones left behind. It expects exactly one response packet per step, with a failure written in
 * Series form through Failed(error).
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/CommandSet.h"
#include "protocol/ResultCodes.h"
#include "tests/simulator/EngineDriver.h"

namespace {

// One command, its optional parameter word, and the single response value it must get.
struct Step {
    std::uint16_t code;
    std::optional<std::uint16_t> word;  // LEN 2 with this parameter; none: LEN 0
    std::uint32_t expected;             // Series() form: value, or Failed(error)
};

// Each step must draw exactly one non-data reply carrying the same code. The ASSERT ends the test
// at the first step that does not, and the later steps are not sent.
void RunSteps(EngineDriver& driver, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const auto replies = step.word ? driver.Send(step.code, *step.word) : driver.Send(step.code);
        ASSERT_EQ(replies.size(), 1u) << std::hex << step.code;
        EXPECT_FALSE(replies[0].isData);
        EXPECT_EQ(replies[0].code, step.code);
        // The hex code and parameter word in the message identify which step gave the wrong value.
        EXPECT_EQ(Series(replies)[0], step.expected) << std::hex << step.code << " " << step.word.value_or(0);
    }
}

TEST(EngineCommands, SettingsAreKeptAndOutOfRangeValuesRefused) {
    EngineDriver driver;
    // Order matters here: refused values must leave the earlier setting in place. For example,
    // level 5 survives the refusals of 0, 6 and no parameter, and the next get still reads 5.
    RunSteps(driver, {
                         {CMD_TEST_CONNECTION, {}, 0},
                         {CMD_GET_SECURITY_LEVEL, {}, 3},
                         {CMD_SET_SECURITY_LEVEL, 5, 5},
                         {CMD_SET_SECURITY_LEVEL, 0, Failed(ERR_INVALID_SECURITY_LEVEL)},
                         {CMD_SET_SECURITY_LEVEL, 6, Failed(ERR_INVALID_SECURITY_LEVEL)},
                         {CMD_SET_SECURITY_LEVEL, {}, Failed(ERR_INVALID_SECURITY_LEVEL)},
                         {CMD_GET_SECURITY_LEVEL, {}, 5},
                         {CMD_SET_FINGER_TIME_OUT, 0, 0},
                         {CMD_SET_FINGER_TIME_OUT, 61, Failed(ERR_INVALID_TIME_OUT_VALUE)},
                         {CMD_SET_FINGER_TIME_OUT, 60, 60},
                         {CMD_GET_FINGER_TIME_OUT, {}, 60},
                         {CMD_SET_DEVICE_ID, 0, Failed(ERR_INVALID_PARAMETER)},
                         {CMD_SET_DEVICE_ID, 255, Failed(ERR_INVALID_PARAMETER)},
                         {CMD_SET_DEVICE_ID, 254, 254},
                         {CMD_GET_DEVICE_ID, {}, 254},
                         {CMD_SET_BAUDRATE, 0, Failed(ERR_INVALID_PARAMETER)},
                         {CMD_SET_BAUDRATE, 6, Failed(ERR_INVALID_PARAMETER)},
                         {CMD_SET_BAUDRATE, {}, Failed(ERR_INVALID_PARAMETER)},
                         {CMD_SET_BAUDRATE, 1, 1},
                         {CMD_SET_BAUDRATE, 5, 5},
                         {CMD_SET_DUPLICATION_CHECK, 2, Failed(ERR_INVALID_DUPLICATION_OPTION)},
                         {CMD_SET_DUPLICATION_CHECK, 0, 0},
                         {CMD_GET_DUPLICATION_CHECK, {}, 0},
                         {CMD_GET_FW_VERSION, {}, 0x0201},
                         {CMD_FINGER_DETECT, {}, 0},
                         {CMD_SLED_CONTROL, 1, 1},
                         {CMD_SLED_CONTROL, 2, Failed(ERR_INVALID_PARAMETER)},
                         {CMD_ENTER_STANDBY_MODE, {}, 0},
                         {CMD_ENTER_ISP_MODE, {}, 0},
                         {0x0199, {}, Failed(ERR_INVALID_PARAMETER)},
                     });
    // The state keeps the last accepted settings: level 5, duplication check off after option 0,
    // and the LED on after sled control 1.
    const sim::ModuleState& state = driver.Engine().State();
    EXPECT_EQ(state.securityLevel, 5);
    EXPECT_FALSE(state.duplicationCheck);
    EXPECT_TRUE(state.ledOn);
}

TEST(EngineCommands, DeviceIdThatWasNeverSetIsReported) {
    sim::ModuleConfig config = EngineDriver::FastConfig();
    // A device id of 0 stands for an id that was never set, so the get is refused.
    config.deviceId = 0;
    EngineDriver driver(config);
    RunSteps(driver, {{CMD_GET_DEVICE_ID, {}, Failed(ERR_DEVICE_ID_NOT_SET)}});
}

TEST(EngineCommands, DeviceNameTravelsInTheFourteenBytesAfterRet) {
    EngineDriver driver;
    const auto replies = driver.Send(CMD_GET_DEVICE_NAME);
    ASSERT_EQ(replies.size(), 1u);
    // A length of 16 is two bytes ahead of the fourteen name bytes.
    EXPECT_EQ(replies[0].len, 16);
    // The name is read as a C string starting at byte 8, where the fourteen bytes begin.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(replies[0].bytes.data() + 8)), "QUILLON-SIM");
}

TEST(EngineCommands, TemplateSlotsAreManaged) {
    sim::ModuleConfig config = EngineDriver::FastConfig();
    config.preEnrolled = 2;
    EngineDriver driver(config);
    // With slots 1 and 2 enrolled, slots 0 and 3001 are refused as out of range while slot 5 is
    // only empty. Clearing slot 1 makes 1 the lowest empty id, and clear-all then reports 1, the
    // one template left in slot 2.
    RunSteps(driver, {
                         {CMD_GET_ENROLL_COUNT, {}, 2},
                         {CMD_GET_EMPTY_ID, {}, 3},
                         {CMD_GET_TEMPLATE_STATUS, 2, 1},
                         {CMD_GET_TEMPLATE_STATUS, 3, 0},
                         {CMD_GET_TEMPLATE_STATUS, 3001, Failed(ERR_INVALID_TEMPLATE_NO)},
                         {CMD_GET_BROKEN_TEMPLATE, {}, Failed(ERR_NO_BROKEN_TEMPLATE)},
                         {CMD_CLEAR_TEMPLATE, 0, Failed(ERR_INVALID_TEMPLATE_NO)},
                         {CMD_CLEAR_TEMPLATE, 5, Failed(ERR_TEMPLATE_ALREADY_EMPTY)},
                         {CMD_CLEAR_TEMPLATE, 1, 1},
                         {CMD_GET_EMPTY_ID, {}, 1},
                         {CMD_VERIFY, 1, Failed(ERR_TEMPLATE_ALREADY_EMPTY)},
                         {CMD_ENROLL, 2, Failed(ERR_TEMPLATE_ALREADY_EXISTS)},
                         {CMD_READ_TEMPLATE, 1, Failed(ERR_TEMPLATE_ALREADY_EMPTY)},
                         {CMD_CLEAR_ALL_TEMPLATE, {}, 1},
                         {CMD_CLEAR_ALL_TEMPLATE, {}, Failed(ERR_ALL_TEMPLATES_EMPTY)},
                         {CMD_IDENTIFY, {}, Failed(ERR_ALL_TEMPLATES_EMPTY)},
                         {CMD_IDENTIFY_FREE, {}, Failed(ERR_ALL_TEMPLATES_EMPTY)},
                     });
}

TEST(EngineCommands, BrokenTemplatesAreCountedWithTheFirstId) {
    sim::ModuleConfig config = EngineDriver::FastConfig();
    config.preEnrolled = 9;
    EngineDriver driver(config);
    // Slots 7 and 4 are broken, in that order. The reply below gives the count 2 and the lowest
    // broken id, 4, not the one broken first.
    EXPECT_TRUE(driver.Engine().BreakStoredTemplate(7));
    EXPECT_TRUE(driver.Engine().BreakStoredTemplate(4));
    // Slot 10 lies past the nine enrolled slots.
    EXPECT_FALSE(driver.Engine().BreakStoredTemplate(10)) << "an empty slot has no template to break";
    const auto replies = driver.Send(CMD_GET_BROKEN_TEMPLATE);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].Ok());
    EXPECT_EQ(replies[0].value, 2);
    EXPECT_EQ(replies[0].value2, 4);
}

TEST(EngineCommands, EmptyIdIsTheLowestSlotFreed) {
    sim::ModuleConfig config = EngineDriver::FastConfig();
    config.preEnrolled = 5;
    EngineDriver driver(config);
    // Clearing slot 3 and then slot 1 moves the empty id down each time; five enrolled minus two
    // cleared gives a count of 3.
    RunSteps(driver, {
                         {CMD_CLEAR_TEMPLATE, 3, 3},
                         {CMD_GET_EMPTY_ID, {}, 3},
                         {CMD_CLEAR_TEMPLATE, 1, 1},
                         {CMD_GET_EMPTY_ID, {}, 1},
                         {CMD_GET_ENROLL_COUNT, {}, 3},
                         {CMD_GET_TEMPLATE_STATUS, 3, 0},
                         {CMD_GET_TEMPLATE_STATUS, 4, 1},
                     });
}

TEST(EngineCommands, FullModuleHasNoEmptyId) {
    sim::ModuleConfig config = EngineDriver::FastConfig();
    // 3000 enrolled fills every slot, the same limit at which TemplateStatus refuses 3001 as out
    // of range.
    config.preEnrolled = 3000;
    EngineDriver driver(config);
    RunSteps(driver, {{CMD_GET_EMPTY_ID, {}, Failed(ERR_NO_EMPTY_TEMPLATE)}, {CMD_GET_ENROLL_COUNT, {}, 3000}});
}

// Pads the text with zeros to the fourteen bytes the password commands carry; empty text gives
// fourteen zero bytes.
std::vector<std::uint8_t> Password(const std::string& text) {
    std::vector<std::uint8_t> bytes(14, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

TEST(EngineCommands, DevicePasswordGuardsCommandsUntilAuthorized) {
    sim::ModuleConfig config = EngineDriver::FastConfig();
    config.preEnrolled = 1;
    EngineDriver driver(config);
    EXPECT_TRUE(driver.SendBytes(CMD_SET_DEVICE_PASSWORD, Password("ABCDEFGHIJKLMN"))[0].Ok());
    EXPECT_TRUE(driver.Send(CMD_GET_ENROLL_COUNT)[0].Ok());  // the session that set it stays authorised

    driver.Send(CMD_TEST_CONNECTION);  // a new host session
    // In the new session, the enroll count and verify are refused until the session authorises,
    // while the security-level read still answers.
    RunSteps(driver, {
                         {CMD_GET_ENROLL_COUNT, {}, Failed(ERR_DEVICE_NOT_AUTHORIZED)},
                         {CMD_VERIFY, 1, Failed(ERR_DEVICE_NOT_AUTHORIZED)},
                         {CMD_GET_SECURITY_LEVEL, {}, 3},  // a connect still works
                     });
    // A password differing in its last byte is refused with the not-authorized error.
    EXPECT_EQ(Series(driver.SendBytes(CMD_AUTHORIZE_DEVICE_PASSWORD, Password("ABCDEFGHIJKLMX"))),
              std::vector<std::uint32_t>{Failed(ERR_DEVICE_NOT_AUTHORIZED)});
    EXPECT_TRUE(driver.SendBytes(CMD_AUTHORIZE_DEVICE_PASSWORD, Password("ABCDEFGHIJKLMN"))[0].Ok());
    RunSteps(driver, {{CMD_GET_ENROLL_COUNT, {}, 1}});

    // Fourteen zero bytes remove the password.
    EXPECT_TRUE(driver.SendBytes(CMD_SET_DEVICE_PASSWORD, Password(""))[0].Ok());
    driver.Send(CMD_TEST_CONNECTION);
    RunSteps(driver, {{CMD_GET_ENROLL_COUNT, {}, 1}});
    // Two bytes instead of fourteen are refused as an invalid parameter.
    EXPECT_EQ(Series(driver.SendBytes(CMD_SET_DEVICE_PASSWORD, {1, 2})),
              std::vector<std::uint32_t>{Failed(ERR_INVALID_PARAMETER)});
}

TEST(EngineCommands, ClearDevicePasswordOpensTheModuleWithoutAuthorization) {
    EngineDriver driver;
    driver.SendBytes(CMD_SET_DEVICE_PASSWORD, Password("ABCDEFGHIJKLMN"));
    driver.Send(CMD_TEST_CONNECTION);
    // The clear is sent in a new, unauthorised session, right after the connection test.
    const auto cleared = driver.Send(CMD_CLEAR_DEVICE_PASSWORD);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_TRUE(cleared[0].Ok());
    EXPECT_EQ(cleared[0].len, 2);
    // The enroll count answers without any authorisation; it is 0 in the default configuration.
    RunSteps(driver, {{CMD_GET_ENROLL_COUNT, {}, 0}});
}

}  // namespace
