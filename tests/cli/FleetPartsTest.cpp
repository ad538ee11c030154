/*
 * Table-driven unit tests of quillonctl's argument parsers that start no process and no module.
 * ParseTemplateRequest is checked against backup, restore and clone words, and ParseCtlOptions
 * against port lists, --simulate counts and start options given either for all modules or as
 * PORT=value for one. Each row carries an error fragment to look for in Reason(), and an empty
 * fragment means the parse must succeed. Two further tests check how options for all modules and
 * options for one combine. They also check that every start option SimulatorStartListing names is
 * accepted in each of its forms.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/commands/TemplateCommands.h"
#include "cli/options/CtlOptions.h"
#include "tests/support/NamedRows.h"

namespace {

// name labels the row in the generated test name; words are the command's arguments without the
// global options.
struct RequestRow {
    std::string name;
    std::vector<std::string> words;
    std::string error;  // empty: accepted
};

class TemplateRequestParse : public ::testing::TestWithParam<RequestRow> {};

TEST_P(TemplateRequestParse, AcceptsTheCommandsWordsOrSaysWhy) {
    const Result<TemplateRequest> parsed = ParseTemplateRequest(GetParam().words);
    EXPECT_EQ(parsed.Ok(), GetParam().error.empty()) << parsed.Reason();
    // find("") returns 0 on any string, so for accepted rows this check always passes and the Ok()
    // check above carries the row; for rejected rows the fragment must appear somewhere in
    // Reason().
    EXPECT_NE(parsed.Reason().find(GetParam().error), std::string::npos) << parsed.Reason();
}

// OffsetTooFar shows that 3000 is refused with the same message as a non-number, while "+5" and
// "-2" are accepted; SlotsAsOneWord shows that --slots=1-3 may come before the folder.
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

// ports is the expected list in command-line order; simulated is the expected --simulate count, 0
// when the option is absent or the parse fails.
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
    // ports and simulated are compared only when the parse succeeds; a failed Result is not
    // dereferenced.
    if (parsed) {
        EXPECT_EQ(parsed->ports, row.ports);
        EXPECT_EQ(parsed->simulated, row.simulated);
    }
}

// In PortsInOrder, --port COM2 comes before --ports COM1,/dev/x and the result keeps that order;
// SimulatedBesideAPath accepts a device path beside one simulated module, whereas a COM name
// beyond the simulated count is refused.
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
        OptionsRow{"StartOptionForOneModule", {"--simulate=2", "--enrolled", "COM2=1", "scan"}, {}, 2, ""},
        OptionsRow{"StartOptionForAModuleBeyond",
                   {"--simulate=2", "--enrolled", "COM3=1", "scan"},
                   {},
                   0,
                   "--enrolled COM3=1: COM3 is not one of the 2 simulated modules"},
        OptionsRow{"StartOptionForOneModuleRefused",
                   {"--simulate=2", "--finger-mode", "COM2=sometimes", "scan"},
                   {},
                   0,
                   "--finger-mode COM2=sometimes: --finger-mode is auto or manual"},
        OptionsRow{"StartOptionsForOneModuleDisagree",
                   {"--simulate=2", "--enrolled", "3", "--enrolled", "COM2=1", "--broken-template", "2", "scan"},
                   {},
                   0,
                   "COM2: --broken-template 2: slot 2 is not enrolled (--enrolled 1)"},
        OptionsRow{"BaudAuto", {"--baud", "auto", "get-fw-version"}, {}, 0, ""},
        OptionsRow{"BaudNeitherRateNorAuto", {"--baud", "automatic", "get-fw-version"}, {}, 0, "--baud is auto or"}),
    RowName());

// Each module starts with the options for all, then those given for it alone.
TEST(FleetOptions, AModuleTakesTheOptionsForAllThenItsOwn) {
    // COM2=1 comes before the plain "--enrolled 3", yet COM2 keeps 1, so a module's own option
    // wins regardless of where it appears. COM3 gets its own fault plus the one for all, giving 2
    // faults, while COM1 and COM2 each get only the one for all.
    const Result<CtlOptions> parsed =
        ParseCtlOptions({"--simulate=3", "--enrolled", "COM2=1", "--enrolled", "3", "--fault", "COM3=silent@0x0101",
                         "--fault", "silent@0x0102", "scan"});
    ASSERT_TRUE(parsed.Ok()) << parsed.Reason();
    ASSERT_EQ(parsed->modules.size(), 3u);
    // Rows are in module order, index 0 to 2 being COM1 to COM3.
    const struct {
        int enrolled;
        std::size_t faults;
    } expected[] = {{3, 1}, {1, 1}, {3, 2}};
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(parsed->modules[index].config.preEnrolled, expected[index].enrolled) << index;
        EXPECT_EQ(parsed->modules[index].config.faults.size(), expected[index].faults) << index;
    }
}

// Every start option that --help lists after --simulate is taken there, for all the modules and, when it
// has a value, for one alone.
TEST(FleetOptions, SimulateTakesEveryStartOptionItsHelpLists) {
    // One sample value per start option; an empty value marks a flag that takes no value.
    const std::map<std::string, std::string> samples = {{"--enrolled", "2"},
                                                        {"--broken-template", "2"},
                                                        {"--finger-mode", "manual"},
                                                        {"--finger", "2"},
                                                        {"--place-delay", "10"},
                                                        {"--lift-delay", "10"},
                                                        {"--finger-timeout", "5"},
                                                        {"--fault", "silent@0x0101"},
                                                        {"--security-level", "4"},
                                                        {"--device-id", "2"},
                                                        {"--module-baud", "38400"},
                                                        {"--latency", "5"},
                                                        {"--processing", "5"},
                                                        {"--pause", "0x0112:10:50"},
                                                        {"--no-duplication-check", ""},
                                                        {"--pace", ""}};
    const std::string listing = SimulatorStartListing("");
    std::size_t listed = 0;
    // Each "--" in the listing starts a name that runs to the next space, comma or newline; the
    // search resumes two characters on, so the same "--" is not matched again.
    for (std::size_t at = listing.find("--"); at != std::string::npos; at = listing.find("--", at + 2)) {
        const std::size_t end = listing.find_first_of(" ,\n", at);
        const std::string name = listing.substr(at, end - at);
        ++listed;
        const auto sample = samples.find(name);
        // A listed option with no sample stops the test at once, so any option the listing gains
        // needs an entry here.
        ASSERT_NE(sample, samples.end()) << "no sample value for " << name;
        std::vector<std::vector<std::string>> forms = {{name}};
        // Options that take a value are tried both for all modules and as COM2=value for one;
        // flags are tried bare only.
        if (!sample->second.empty()) {
            forms = {{name, sample->second}, {name, "COM2=" + sample->second}};
        }
        for (const std::vector<std::string>& form : forms) {
            // "--enrolled 3" makes slot 2 an enrolled slot, so "--broken-template 2" is valid, and
            // --simulate=2 makes COM2 an existing module.
            std::vector<std::string> args = {"--simulate=2", "--pace", "--enrolled", "3"};
            args.insert(args.end(), form.begin(), form.end());
            args.emplace_back("scan");
            const Result<CtlOptions> parsed = ParseCtlOptions(args);
            EXPECT_TRUE(parsed.Ok()) << form.back() << ": " << parsed.Reason();
        }
    }
    // With each name listed once, equal counts mean samples holds no option that the listing
    // leaves out.
    EXPECT_EQ(listed, samples.size()) << listing;
}

}  // namespace
