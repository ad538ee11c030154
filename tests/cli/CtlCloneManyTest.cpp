#include <map>

#include "base/StringFormat.h"
#include "tests/cli/FleetFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One module's templates on many: the source read once, every target written at once on its own line.
class CloneMany : public Fleet {
protected:
    static void Store(sim::ModuleHost& module, int slot, int finger) {
        module.WithEngine([&](sim::ModuleEngine& engine) {
            engine.State().templateSlots.Store(slot, sim::MakeTemplate(static_cast<sim::FingerId>(finger)));
        });
    }
    static long Count(const std::vector<std::uint16_t>& codes, std::uint16_t code) {
        return std::count(codes.begin(), codes.end(), code);
    }
    static std::vector<std::string> Folders(const fs::path& folder) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Three targets unlike each other: an empty one, one holding other fingers elsewhere, one whose full slot
// is replaced. Each ends with the source's templates; the source is read once for all of them.
TEST_F(CloneMany, ThreeDifferentTargetsEachGetTheSourcesTemplatesFromOneRead) {
    sim::ModuleHost& source = AddModule(3);
    sim::ModuleHost& empty = AddModule(0);
    sim::ModuleHost& others = AddModule(0, {50, 60});
    sim::ModuleHost& full = AddModule(0);
    Store(full, 2, 77);
    std::string output;
    std::string errors;
    ASSERT_EQ(Run({"clone", "--from", source.DevicePath(), "--to", empty.DevicePath(), "--to-ports",
                   others.DevicePath() + "," + full.DevicePath(), "--overwrite", "--keep", Path("keep")},
                  &output, &errors),
              0)
        << output << errors;
    for (sim::ModuleHost* target : {&empty, &others, &full}) {
        for (int slot = 1; slot <= 3; ++slot) {
            EXPECT_EQ(SlotOf(*target, slot), sim::MakeTemplate(static_cast<sim::FingerId>(slot))) << slot;
        }
    }
    EXPECT_EQ(SlotOf(others, 50), sim::MakeTemplate(50));  // no mirror: what the source lacks stays
    EXPECT_EQ(Count(CodesTaken(source), CMD_READ_TEMPLATE), 3);
    // Each target's own table, its lines marked with its port.
    EXPECT_NE(output.find(empty.DevicePath() + ": 3 of 3 templates in place, 3 written"), std::string::npos) << output;
    EXPECT_NE(output.find(others.DevicePath() + ": 3 of 3 templates in place, 3 written"), std::string::npos) << output;
    EXPECT_NE(output.find(full.DevicePath() + ": " + Format("%4d  %-13s  replaced", 2, source.DevicePath().c_str())),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(full.DevicePath() + ": 3 of 3 templates in place, 1 replaced, 2 written"), std::string::npos)
        << output;
    EXPECT_NE(output.find(full.DevicePath() + ": The replaced templates are kept in " + Path("keep")),
              std::string::npos)
        << output;

    // The same in JSON, one run after another: every slot now "already there", each event naming its target.
    ASSERT_EQ(Run({"--json", "clone", "--from", source.DevicePath(), "--to", empty.DevicePath(), "--to",
                   others.DevicePath(), "--to", full.DevicePath()},
                  &output, &errors),
              0)
        << errors;
    std::map<std::string, int> slotsOf;
    for (const QJsonObject& event : JsonLines(output)) {
        if (event["event"].toString() == "slot") {
            EXPECT_EQ(event["outcome"].toString(), "already there");
            ++slotsOf[event["port"].toString().toStdString()];
        }
        if (event["event"].toString() == "result") {
            EXPECT_EQ(event["modules"].toArray().size(), 3);
        }
    }
    EXPECT_EQ(slotsOf,
              (std::map<std::string, int>{{empty.DevicePath(), 3}, {others.DevicePath(), 3}, {full.DevicePath(), 3}}));
}

// A mirror empties what the source lacks among --slots, and only there; what it cleared and what it
// replaced is kept, and a restore of the kept folder brings it back.
TEST_F(CloneMany, AMirrorClearsWhatTheSourceLacksWithinSlotsAndKeepsItRestorable) {
    sim::ModuleHost& source = AddModule(2);
    sim::ModuleHost& first = AddModule(0, {5, 40});
    sim::ModuleHost& second = AddModule(0, {6});
    Store(second, 1, 91);
    const fs::path keep = Path("keep");
    std::string output;
    std::string errors;
    ASSERT_EQ(Run({"clone", "--from", source.DevicePath(), "--to-ports", first.DevicePath() + "," + second.DevicePath(),
                   "--slots", "1-10", "--mirror", "--overwrite", "--keep", keep.string()},
                  &output, &errors),
              0)
        << output << errors;
    EXPECT_FALSE(SlotOf(first, 5));
    EXPECT_EQ(SlotOf(first, 40), sim::MakeTemplate(40));  // outside --slots
    EXPECT_FALSE(SlotOf(second, 6));
    for (sim::ModuleHost* target : {&first, &second}) {
        EXPECT_EQ(SlotOf(*target, 1), sim::MakeTemplate(1));
        EXPECT_EQ(SlotOf(*target, 2), sim::MakeTemplate(2));
    }
    EXPECT_NE(output.find(first.DevicePath() + ":    5  -              cleared"), std::string::npos) << output;
    EXPECT_NE(output.find(second.DevicePath() + ": 2 of 2 templates in place, 1 cleared, 1 replaced, 1 written"),
              std::string::npos)
        << output;

    // One kept folder a target, each restorable into a fresh module.
    const std::vector<std::string> kept = Folders(keep);
    ASSERT_EQ(kept.size(), 2u);
    const std::map<std::string, std::map<int, int>> expected = {{FolderOf(first.DevicePath()), {{5, 5}}},
                                                                {FolderOf(second.DevicePath()), {{1, 91}, {6, 6}}}};
    for (const std::string& folder : kept) {
        const auto wanted = std::find_if(expected.begin(), expected.end(),
                                         [&](const auto& entry) { return folder.ends_with("-" + entry.first); });
        ASSERT_NE(wanted, expected.end()) << folder;
        sim::ModuleHost& fresh = AddModule(0);
        EXPECT_EQ(Run({"--port", fresh.DevicePath(), "restore", (keep / folder).string()}, nullptr, &errors), 0)
            << errors;
        for (const auto& [slot, finger] : wanted->second) {
            EXPECT_EQ(SlotOf(fresh, slot), sim::MakeTemplate(static_cast<sim::FingerId>(finger))) << folder << slot;
        }
    }
}

// A target whose line goes midway: its report says where, the others finish, and its exit code stands.
TEST_F(CloneMany, ATargetThatFailsMidwayLeavesTheOthersToFinishAndItsCodeStands) {
    sim::ModuleHost& source = AddModule(4);
    sim::ModuleHost& before = AddModule(0);
    sim::ModuleHost& failing = AddModule(0);
    sim::ModuleHost& after = AddModule(0);
    failing.WithEngine([](sim::ModuleEngine& engine) {
        sim::Fault unplug = sim::Fault::Of(sim::FaultKind::CloseMidPacket, 5).For(CMD_WRITE_TEMPLATE);
        unplug.after = 2;  // slot 1's command and its data go through
        engine.InjectFault(unplug);
    });
    std::string output;
    std::string errors;
    EXPECT_EQ(Run({"clone", "--from", source.DevicePath(), "--to-ports",
                   before.DevicePath() + "," + failing.DevicePath() + "," + after.DevicePath()},
                  &output, &errors),
              3)
        << output << errors;
    for (sim::ModuleHost* target : {&before, &after}) {
        EXPECT_EQ(SlotOf(*target, 4), sim::MakeTemplate(4));
    }
    EXPECT_EQ(SlotOf(failing, 1), sim::MakeTemplate(1));
    EXPECT_FALSE(SlotOf(failing, 3));
    EXPECT_NE(output.find(failing.DevicePath() + ": " +
                          Format("%4d  %-13s  %-13s  %s", 3, source.DevicePath().c_str(), "not tried",
                                 "the clone stopped before it")),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(failing.DevicePath() + ": 1 of 4 templates in place"), std::string::npos) << output;
    EXPECT_NE(output.find(before.DevicePath() + ": 4 of 4 templates in place, 4 written"), std::string::npos) << output;
    EXPECT_NE(output.find(Format("\n%-24s  3\n", failing.DevicePath().c_str())), std::string::npos) << output;
    EXPECT_NE(output.find(Format("\n%-24s  0", after.DevicePath().c_str())), std::string::npos) << output;
}

// Ports named by long paths (as by-id links and network URLs are): each table's columns widen to the longest,
// so every row's outcome and exit code stand under their heading.
TEST_F(CloneMany, LongPortNamesKeepTheTablesInLine) {
    sim::ModuleHost& source = AddModule(2, {}, {}, Path("usb-Door_Controller_East_Wing_Ground_Floor-if00"));
    sim::ModuleHost& target = AddModule(0, {}, {}, Path("usb-Door_Controller_West_Wing_First_Floor-if00"));
    sim::ModuleHost& near = AddModule(0);
    std::string output;
    std::string errors;
    ASSERT_EQ(Run({"clone", "--from", source.DevicePath(), "--to", target.DevicePath(), "--to", near.DevicePath()},
                  &output, &errors),
              0)
        << errors;
    // Each line as it follows a newline: the targets finish in either order, so any may come first.
    const std::string lines = "\n" + output;
    const auto lineOf = [&](const std::string& start) {
        const std::size_t at = lines.find(start);
        return at == std::string::npos ? std::string() : lines.substr(at + 1, lines.find('\n', at + 1) - at - 1);
    };
    const std::string rows = "\n" + target.DevicePath() + ": ";
    const std::size_t outcome = lineOf(rows + "Slot  From").find("Outcome");
    ASSERT_NE(outcome, std::string::npos) << output;
    EXPECT_EQ(lineOf(rows + "   1  ").find("written"), outcome) << output;
    const std::size_t exitCode = lineOf("\nPort  ").find("Exit code");
    ASSERT_NE(exitCode, std::string::npos) << output;
    EXPECT_EQ(lineOf("\n" + target.DevicePath() + "  ").rfind(" 0"), exitCode - 1) << output;
    EXPECT_EQ(lineOf("\n" + near.DevicePath() + "  ").rfind(" 0"), exitCode - 1) << output;
}

// The same device twice among source and targets, whatever names it: refused before a byte is sent.
TEST_F(CloneMany, TheSameDeviceNamedTwiceIsRefused) {
    sim::ModuleHost& source = AddModule(1);
    sim::ModuleHost& linked = AddModule(0, {}, {}, Path("door-2"));
    const std::string device = fs::read_symlink(linked.DevicePath()).string();
    struct Case {
        std::vector<std::string> words;
        std::string said;
    };
    const Case cases[] = {
        {{"clone", "--from", source.DevicePath(), "--to", linked.DevicePath(), "--to", linked.DevicePath()},
         "clone needs two different ports at least: " + linked.DevicePath() + " is named twice"},
        {{"clone", "--from", source.DevicePath(), "--to-ports", linked.DevicePath() + "," + device},
         "clone needs two different ports at least: " + linked.DevicePath() + " and " + device +
             " are the same device"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(Run(c.words, nullptr, &errors), 2);
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
    }
    EXPECT_TRUE(CodesTaken(source).empty());
    EXPECT_TRUE(CodesTaken(linked).empty());
}

}  // namespace
