/*
 * Checks the start options that shape the module itself. --fault strings are parsed into Fault
 * records, their effect is checked on an engine driven without a line, and --broken-template is
 * validated against --enrolled. A --fault value reads KIND[=N]@CODE[#K]. The parsed fault is
 * compared with one built from the Fault factories and Spoiling, and every refusal names the
 * option, its value and the reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "simulator/ModuleOptions.h"
#include "tests/simulator/EngineDriver.h"

namespace {

using Args = std::vector<std::string>;
using sim::Fault;
using sim::FaultKind;

// Maps #K onto FaultList's counters. Answer K gives after K-1 and times 1, so #2 skips one answer
// and spoils the next. No #K (answer 0) gives after 0 and times -1, spoiling every answer to the
// code.
Fault Spoiling(Fault fault, std::uint16_t code, int answer = 0) {
    fault.onlyForCode = code;
    fault.after = answer > 0 ? answer - 1 : 0;
    fault.times = answer > 0 ? 1 : -1;
    return fault;
}

TEST(ModuleOptions, FaultOptionsReadOrRefusedWithTheReason) {
    const std::string kinds =
        "silent, truncate=N, close=N, bad-checksum, wrong-code=CODE, oversize-len, noise=N, reject=ERR, accept=V, "
        "value=V, other-template, late=MS";
    struct Case {
        std::string option;
        Fault expected;     // when accepted
        std::string error;  // empty: accepted
    };
    // Codes may be hex or decimal (274 is 0x0112) but must name a known command. Each kind
    // range-checks its number (reject takes 0 to 255), and a kind without a number refuses one.
    const Case cases[] = {
        {"truncate=10@0x010A#2", Spoiling(Fault::Of(FaultKind::Truncate, 10), CMD_READ_TEMPLATE, 2), ""},
        {"silent@0x0112", Spoiling(Fault::Of(FaultKind::Silent), CMD_GET_FW_VERSION), ""},
        {"bad-checksum@274", Spoiling(Fault::Of(FaultKind::CorruptChecksum), CMD_GET_FW_VERSION), ""},
        {"wrong-code=0x0111@0x0112", Spoiling(Fault::AnswerAs(CMD_GET_DEVICE_ID), CMD_GET_FW_VERSION), ""},
        {"oversize-len@0x010A#2", Spoiling(Fault::Of(FaultKind::OversizeLen), CMD_READ_TEMPLATE, 2), ""},
        {"noise=7@0x0150", Spoiling(Fault::Of(FaultKind::Noise, 7), CMD_TEST_CONNECTION), ""},
        {"close=0@0x0112#3", Spoiling(Fault::Of(FaultKind::CloseMidPacket, 0), CMD_GET_FW_VERSION, 3), ""},
        {"reject=0x63@0x0128", Spoiling(Fault::Rejecting(0x63), CMD_GET_ENROLL_COUNT), ""},
        {"reject=255@0x0128#1", Spoiling(Fault::Rejecting(0xFF), CMD_GET_ENROLL_COUNT, 1), ""},
        {"value=3001@0x0107", Spoiling(Fault::WithValue(3001), CMD_GET_EMPTY_ID), ""},
        {"late=500@0x0112#1", Spoiling(Fault::Late(500), CMD_GET_FW_VERSION, 1), ""},
        {"truncate=10", {}, "no @CODE, the command whose answers it spoils"},
        {"shout@0x0112", {}, "no fault named \"shout\" (" + kinds + ")"},
        {"@0x0112", {}, "no fault named \"\" (" + kinds + ")"},
        {"truncate@0x0112", {}, "truncate=N: N is a number from 1 to 521"},
        {"truncate=0@0x0112", {}, "truncate=N: N is a number from 1 to 521"},
        {"late=abc@0x0112", {}, "late=MS: MS is a number from 1 to 600000"},
        {"reject=256@0x0128", {}, "reject=ERR: ERR is a number from 0 to 255"},
        {"reject=-1@0x0128", {}, "reject=ERR: ERR is a number from 0 to 255"},
        {"silent=1@0x0112", {}, "silent takes no number"},
        {"silent@0x0199", {}, "\"0x0199\" is not a command code"},
        {"silent@0x10112", {}, "\"0x10112\" is not a command code"},
        {"silent@", {}, "\"\" is not a command code"},
        {"silent@0x0112#0", {}, "#K counts the answers from 1"},
        {"silent@0x0112#", {}, "#K counts the answers from 1"},
        {"silent@0x0112#2nd", {}, "#K counts the answers from 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const Result<sim::SimulatorOptions> parsed = sim::ParseSimulatorOptions({"--fault", c.option});
        if (!c.error.empty()) {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(parsed.Reason(), "--fault " + c.option + ": " + c.error);
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.Reason();
        ASSERT_EQ(parsed->config.faults.size(), 1u);
        const Fault& fault = parsed->config.faults[0];
        // Compared field by field, so a failure names the field that differs.
        EXPECT_EQ(fault.kind, c.expected.kind);
        EXPECT_EQ(fault.bytes, c.expected.bytes);
        EXPECT_EQ(fault.word, c.expected.word);
        EXPECT_EQ(fault.delayMs, c.expected.delayMs);
        EXPECT_EQ(fault.onlyForCode, c.expected.onlyForCode);
        EXPECT_EQ(fault.after, c.expected.after);
        EXPECT_EQ(fault.times, c.expected.times);
    }
    // With no value at all, the reason spells out the whole syntax.
    const Result<sim::SimulatorOptions> missing = sim::ParseSimulatorOptions({"--fault"});
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.Reason(), "--fault needs KIND[=N]@CODE[#K]");
}

// The start options arm the module itself: the K-th answer is counted from the first, and faults given
// for one answer combine.
TEST(ModuleOptions, FaultsGivenAtStartSpoilTheAnswersTheyName) {
    const Result<sim::SimulatorOptions> options = sim::ParseSimulatorOptions(
        {"--fault", "truncate=10@0x0112#2", "--fault", "late=300@0x0112#2", "--fault", "reject=0x63@0x0128"});
    ASSERT_TRUE(options) << options.Reason();
    EngineDriver driver(options->config);
    // The first answer passes; the second is both delayed and truncated, the two faults naming
    // answer 2 combining on it.
    EXPECT_EQ(driver.Send(CMD_GET_FW_VERSION).size(), 1u);
    EXPECT_TRUE(driver.Send(CMD_GET_FW_VERSION).empty());
    // Nothing after 299 and ten bytes after one more ties the release to the 300 of late=300, and
    // what comes out is already cut to truncate's 10.
    EXPECT_TRUE(driver.RunBytes(299).empty());
    EXPECT_EQ(driver.RunBytes(1).size(), 10u);
    // The third answer is clean: both faults spent their single answer.
    EXPECT_EQ(driver.Send(CMD_GET_FW_VERSION).size(), 1u);
    // Without #K the reject fault spoils every answer to Get Enroll Count.
    for (int answer = 1; answer <= 2; ++answer) {
        EXPECT_EQ(Series(driver.Send(CMD_GET_ENROLL_COUNT)), std::vector<std::uint32_t>{Failed(0x63)}) << answer;
    }
}

TEST(ModuleOptions, BrokenTemplatesMustBeEnrolled) {
    struct Case {
        Args args;
        std::vector<int> broken;
        std::string error;  // empty: accepted
    };
    // Slots are checked against --enrolled only once all options are read, so --broken-template
    // may come first; the list keeps the order given.
    const Case cases[] = {
        {{"--enrolled", "5", "--broken-template", "3"}, {3}, ""},
        {{"--broken-template", "5", "--broken-template", "1", "--enrolled", "5"}, {5, 1}, ""},
        {{"--enrolled", "3", "--broken-template", "4"},
         {},
         "--broken-template 4: slot 4 is not enrolled (--enrolled 3)"},
        {{"--broken-template", "1"}, {}, "--broken-template 1: slot 1 is not enrolled (--enrolled 0)"},
        {{"--enrolled", "5", "--broken-template", "0"}, {}, "--broken-template needs a number from 1 to 3000"},
        {{"--enrolled", "5", "--broken-template"}, {}, "--broken-template needs a number from 1 to 3000"},
    };
    for (const Case& c : cases) {
        const Result<sim::SimulatorOptions> parsed = sim::ParseSimulatorOptions(c.args);
        EXPECT_EQ(parsed.Ok(), c.error.empty()) << c.args.back();
        EXPECT_EQ(parsed.Reason(), c.error);
        if (parsed) {
            EXPECT_EQ(parsed->config.brokenTemplates, c.broken);
        }
    }
}

}  // namespace
