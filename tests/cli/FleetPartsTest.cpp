#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/TemplateCommands.h"
#include "cli/options/CtlOptions.h"
#include "tests/support/NamedRows.h"

namespace {

struct RequestRow {
    std::string name;
    std::vector<std::string> words;
    std::string error;  // empty: accepted
};

class TemplateRequestParse : public ::testing::TestWithParam<RequestRow> {};

TEST_P(TemplateRequestParse, AcceptsTheCommandsWordsOrSaysWhy) {
    const Result<TemplateRequest> parsed = ParseTemplateRequest(GetParam().words);
    EXPECT_EQ(parsed.Ok(), GetParam().error.empty()) << parsed.Reason();
    EXPECT_NE(parsed.Reason().find(GetParam().error), std::string::npos) << parsed.Reason();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TemplateRequestParse,
    ::testing::Values(
        RequestRow{"Backup", {"backup", "dir", "--slots", "1-5,9"}, ""},
        RequestRow{"BackupWithoutFolder", {"backup"}, "backup needs a folder"},
        RequestRow{"BackupTakesNoOverwrite", {"backup", "dir", "--overwrite"}, "unknown option --overwrite"},
        RequestRow{"BadSlots", {"backup", "dir", "--slots", "5-1"}, "--slots: the range '5-1' runs backwards"},
        RequestRow{"SlotsWithoutList", {"backup", "dir", "--slots"}, "--slots needs LIST"},
        RequestRow{"SlotsMistyped", {"backup", "dir", "--slot", "1"}, "unknown option --slot; did you mean --slots?"},
        RequestRow{"SlotsAsOneWord", {"backup", "--slots=1-3", "dir"}, ""},
        RequestRow{"TwoFolders", {"restore", "a", "b"}, "unexpected argument 'b' after restore"},
        RequestRow{"Restore", {"restore", "dir", "--offset", "-2", "--overwrite", "--keep", "k"}, ""},
        RequestRow{"OffsetNotANumber", {"restore", "dir", "--offset", "3abc"}, "--offset needs a whole number"},
        RequestRow{"OffsetTooFar", {"restore", "dir", "--offset", "3000"}, "--offset needs a whole number"},
        RequestRow{"OffsetWithPlus", {"restore", "dir", "--offset", "+5"}, ""},
        RequestRow{"Clone", {"clone", "--from", "COM1", "--to", "COM2", "--slots", "1"}, ""},
        RequestRow{"CloneWithoutTarget", {"clone", "--from", "COM1"}, "clone needs --from PORT and --to PORT"},
        RequestRow{"CloneOntoItself", {"clone", "--from", "COM1", "--to", "COM1"}, "two different ports"},
        RequestRow{"CloneTakesNoFolder", {"clone", "dir", "--from", "a", "--to", "b"}, "unexpected argument 'dir'"}),
    RowName());

struct OptionsRow {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> ports;
    int simulated = 0;
    std::string error;
};

class FleetOptionsParse : public ::testing::TestWithParam<OptionsRow> {};

TEST_P(FleetOptionsParse, GivesThePortsAndTheSimulatedModules) {
    const OptionsRow& row = GetParam();
    const Result<CtlOptions> parsed = ParseCtlOptions(row.args);
    EXPECT_EQ(parsed.Ok(), row.error.empty()) << parsed.Reason();
    EXPECT_NE(parsed.Reason().find(row.error), std::string::npos) << parsed.Reason();
    if (parsed) {
        EXPECT_EQ(parsed->ports, row.ports);
        EXPECT_EQ(parsed->simulated, row.simulated);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FleetOptionsParse,
    ::testing::Values(
        OptionsRow{
            "PortsInOrder", {"--port", "COM2", "--ports", "COM1,/dev/x", "scan"}, {"COM2", "COM1", "/dev/x"}, 0, ""},
        OptionsRow{"EmptyPortInList", {"--ports", "COM1,,COM2", "scan"}, {}, 0, "--ports needs"},
        OptionsRow{"SimulateOne", {"--simulate", "--enrolled", "3", "scan"}, {}, 1, ""},
        OptionsRow{"SimulateFour", {"--simulate=4", "--ports", "COM1,COM4", "scan"}, {"COM1", "COM4"}, 4, ""},
        OptionsRow{"SimulateNine", {"--simulate=9", "scan"}, {}, 0, "--simulate=N takes N from 1 to 8"},
        OptionsRow{"SimulateSign", {"--simulate=+2", "scan"}, {}, 0, "--simulate=N takes N from 1 to 8"},
        OptionsRow{"StartOptionAlone", {"--enrolled", "3", "scan"}, {}, 0, "--enrolled is an option of --simulate"},
        OptionsRow{"ModuleBaudAlone", {"--module-baud", "38400", "scan"}, {}, 0, "--module-baud is an option of"},
        OptionsRow{
            "ModuleBaudNotARate", {"--simulate", "--module-baud", "300", "scan"}, {}, 0, "--module-baud is one of"},
        OptionsRow{"PortBeyondTheSimulated",
                   {"--simulate=2", "--port", "COM3", "scan"},
                   {},
                   0,
                   "COM3 is not one of the 2 simulated modules"},
        OptionsRow{"SimulatedBesideAPath", {"--simulate", "--port", "/dev/x", "scan"}, {"/dev/x"}, 1, ""},
        OptionsRow{"BaudAuto", {"--baud", "auto", "get-fw-version"}, {}, 0, ""},
        OptionsRow{"BaudNeitherRateNorAuto", {"--baud", "automatic", "get-fw-version"}, {}, 0, "--baud is auto or"}),
    RowName());

}  // namespace
