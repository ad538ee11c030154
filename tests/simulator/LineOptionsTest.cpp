/*
 * Table-driven check of how ParseSimulatorOptions turns --pace, --latency, --processing, --baud
 * and --pause into a LineConfig, or refuses them with the exact reason. A row expects either a
 * config with an empty reason, or the reason alone, in which case its config is ignored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "simulator/ModuleOptions.h"

namespace {

struct LineOptionCase {
    const char* name;
    std::vector<std::string> args;
    sim::LineConfig line;  // when accepted
    std::string error;     // empty when accepted
};

// Builds the expected config in field order; moduleBaud 0 and no pauses are what rows without
// --baud or --pause expect.
sim::LineConfig Line(bool paced, sim::Millis latency, sim::Millis processing, std::uint32_t moduleBaud = 0,
                     std::vector<sim::LinePause> pauses = {}) {
    return {paced, latency, processing, moduleBaud, std::move(pauses)};
}

class LineOptions : public ::testing::TestWithParam<LineOptionCase> {};

TEST_P(LineOptions, ParseIntoTheLineConfigOrSayWhy) {
    const LineOptionCase& c = GetParam();
    const Result<sim::SimulatorOptions> parsed = sim::ParseSimulatorOptions(c.args);
    // Reason is empty on success, so this one comparison covers both outcomes.
    EXPECT_EQ(parsed.Reason(), c.error);
    EXPECT_EQ(parsed.Ok(), c.error.empty());
    if (parsed) {
        EXPECT_EQ(parsed->line, c.line);
    }
}

const std::string kPauseError =
    "--pause needs CODE:AFTER:MS (AFTER 1-65535 bytes, MS 1-60000), for example 0x0112:10:50";
const std::string kBaudError = "--baud is one of 9600, 19200, 38400, 57600 and 115200";

// Without --pace the line still reports latency 16 and processing 0. --latency and --processing
// may precede --pace but never stand without it. A pause code may be decimal or 0x/0X hex (274 is
// 0x0112), and AFTER and MS must each be at least 1.
const LineOptionCase kCases[] = {
    {"NoneKeepsNoTime", {"--enrolled", "3"}, Line(false, 16, 0), ""},
    {"PaceWithDefaults", {"--pace"}, Line(true, 16, 0), ""},
    {"PaceRefined", {"--pace", "--latency", "1", "--processing", "25"}, Line(true, 1, 25), ""},
    {"RefinedBeforePace", {"--processing", "0", "--latency", "16", "--pace"}, Line(true, 16, 0), ""},
    {"LatencyTooShort", {"--pace", "--latency", "0"}, {}, "--latency needs a number from 1 to 16"},
    {"LatencyTooLong", {"--pace", "--latency", "17"}, {}, "--latency needs a number from 1 to 16"},
    {"LatencyWithoutPace", {"--latency", "4"}, {}, "--latency is an option of --pace"},
    {"ProcessingWithoutPace", {"--processing", "4"}, {}, "--processing is an option of --pace"},
    {"ProcessingNegative", {"--pace", "--processing", "-1"}, {}, "--processing needs a number from 0 to 60000"},
    {"BaudOfTheModule", {"--baud", "38400"}, Line(false, 16, 0, 38400), ""},
    {"BaudWithPace", {"--baud", "9600", "--pace"}, Line(true, 16, 0, 9600), ""},
    {"BaudNotTheModules", {"--baud", "4800"}, {}, kBaudError},
    {"BaudNotANumber", {"--baud", "fast"}, {}, kBaudError},
    {"BaudMissing", {"--baud"}, {}, kBaudError},
    {"PauseHexCode", {"--pause", "0x0112:10:50"}, Line(false, 16, 0, 0, {{CMD_GET_FW_VERSION, 10, 50}}), ""},
    {"PausesRepeated",
     {"--pause", "274:24:40", "--pause", "0X20:1:1"},
     Line(false, 16, 0, 0, {{0x0112, 24, 40}, {0x0020, 1, 1}}),
     ""},
    {"PauseAfterNothing", {"--pause", "0x0112:0:50"}, {}, kPauseError},
    {"PauseOfNoLength", {"--pause", "0x0112:10:0"}, {}, kPauseError},
    {"PauseCodeTooLarge", {"--pause", "0x10000:10:50"}, {}, kPauseError},
    {"PauseMissingPart", {"--pause", "0x0112:10"}, {}, kPauseError},
    {"PauseExtraPart", {"--pause", "0x0112:10:50:5"}, {}, kPauseError},
    {"PauseEmptyCode", {"--pause", ":10:50"}, {}, kPauseError},
    {"PauseMissing", {"--pause"}, {}, kPauseError},
};

// Row names become test names, so each must be a unique valid identifier.
INSTANTIATE_TEST_SUITE_P(Simulator, LineOptions, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
