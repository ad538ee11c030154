#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/BackupManifest.h"
#include "cli/CtlOptions.h"
#include "cli/TemplateCommands.h"
#include "simulator/Templates.h"
#include "tests/support/NamedRows.h"

namespace {

TEST(BackupManifest, ReadsBackWhatItWritesAndRefusesAnEntryThatLeavesTheFolder) {
    BackupManifest manifest;
    manifest.time = "2026-01-02T03:04:05Z";
    manifest.port = "COM2";
    manifest.path = "/dev/ttyUSB1";
    manifest.baud = 57600;
    manifest.module = {7, "GATE", "1.2", 4};
    manifest.slotsAsked = "1-10";
    manifest.complete = false;
    manifest.stoppedAt = 9;
    manifest.stopReason = "the line failed";
    TemplateRecord spoiled = sim::MakeTemplate(8);
    spoiled[3] ^= 1;
    manifest.entries = {EntryFor(3, sim::MakeTemplate(3)), EntryFor(8, spoiled)};

    std::string error;
    const std::optional<BackupManifest> back = ParseManifest(ManifestJson(manifest), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->port, "COM2");
    EXPECT_EQ(back->baud, 57600u);
    EXPECT_EQ(back->module.deviceName, "GATE");
    EXPECT_EQ(back->module.securityLevel, 4);
    EXPECT_FALSE(back->complete);
    EXPECT_EQ(back->stoppedAt, 9);
    ASSERT_EQ(back->entries.size(), 2u);
    EXPECT_EQ(back->entries[0].file, "slot-0003.fpt");
    EXPECT_TRUE(back->entries[0].valid);
    EXPECT_FALSE(back->entries[1].valid);
    EXPECT_EQ(back->entries[1].checksum, manifest.entries[1].checksum);

    const std::string table = ManifestTable(manifest);
    EXPECT_NE(table.find("   8  slot-0008.fpt  "), std::string::npos) << table;
    EXPECT_NE(table.find("2 templates, 1 invalid; INCOMPLETE: stopped at slot 9 (the line failed)"), std::string::npos)
        << table;

    for (const char* bad : {"not json", "{\"quillon_backup\":2,\"templates\":[]}",
                            "{\"quillon_backup\":1,\"templates\":[{\"slot\":1,\"file\":\"../etc/x.fpt\"}]}",
                            "{\"quillon_backup\":1,\"templates\":[{\"file\":\"slot-0001.fpt\"}]}"}) {
        EXPECT_FALSE(ParseManifest(bad, error)) << bad;
    }
}

// A manifest that is a FIFO (or a device) would hold restore up for good, where no signal ends it: it is
// refused as soon as its type is seen.
TEST(BackupManifest, OneThatIsNoRegularFileIsRefusedWithoutWaiting) {
    std::string folder = std::string(std::getenv("HOME")) + "/backup-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    ASSERT_EQ(::mkfifo((folder + "/manifest.json").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(LoadManifest(folder, error));
    EXPECT_EQ(error, "cannot read " + folder + "/manifest.json: not a regular file");
    std::filesystem::remove_all(folder);
}

struct RequestRow {
    std::string name;
    std::vector<std::string> words;
    std::string error;  // empty: accepted
};

class TemplateRequestParse : public ::testing::TestWithParam<RequestRow> {};

TEST_P(TemplateRequestParse, AcceptsTheCommandsWordsOrSaysWhy) {
    TemplateRequest request;
    std::string error;
    const bool parsed = ParseTemplateRequest(GetParam().words, request, error);
    EXPECT_EQ(parsed, GetParam().error.empty()) << error;
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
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
    CtlOptions options;
    std::string error;
    const bool parsed = ParseCtlOptions(row.args, options, error);
    EXPECT_EQ(parsed, row.error.empty()) << error;
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
    if (parsed) {
        EXPECT_EQ(options.ports, row.ports);
        EXPECT_EQ(options.simulated, row.simulated);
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
