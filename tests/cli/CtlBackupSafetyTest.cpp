#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Sha256.h"
#include "tests/cli/FleetFixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Backup folders and the folders an overwrite keeps templates in, as operators treat them: snapshots
// made of hard links, runs one after another in the same second, links planted in a folder, disks that
// fill up, a process killed at any moment.
class Safety : public Fleet {
protected:
    static void Store(sim::ModuleHost& module, int slot, const TemplateRecord& record) {
        module.WithEngine([&](sim::ModuleEngine& engine) { engine.State().templateSlots.Store(slot, record); });
    }
    static void Write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static void WriteManifest(const fs::path& folder, const QJsonObject& manifest) {
        Write(folder / "manifest.json", QJsonDocument(manifest).toJson().toStdString());
    }
    // quillonctl under a file size limit of so many 512-byte blocks, as `ulimit -f` sets it.
    static int RunLimited(int blocks, const std::vector<std::string>& args, std::string* errors) {
        std::vector<std::string> shell = {"-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
                                          QUILLONCTL_BINARY};
        shell.insert(shell.end(), args.begin(), args.end());
        return ChildProcess::Run("/bin/sh", shell, nullptr, errors);
    }
    // The folders in `folder`, by name.
    static std::set<std::string> Folders(const fs::path& folder) {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_directory()) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }
    // A backup of slots 1..3 holding fingers 1..3.
    fs::path ThreeSlotBackup() {
        sim::ModuleHost& source = AddModule(3);
        fs::path backup = Path("backup");
        EXPECT_EQ(Run({"--port", source.DevicePath(), "backup", backup.string()}), 0);
        return backup;
    }
    static bool Wrote(sim::ModuleHost& module) {
        for (const std::uint16_t code : CodesTaken(module)) {
            if (code == CMD_WRITE_TEMPLATE || code == CMD_CLEAR_TEMPLATE) {
                return true;
            }
        }
        return false;
    }
};

// A snapshot made with `cp -al` shares the backup's files: a new backup into the folder leaves the snapshot
// as it was, and the earlier backup is kept beside the new one, whole.
TEST_F(Safety, ABackupOverAnEarlierOneLeavesItsSnapshotsAndKeepsItBeside) {
    sim::ModuleHost& module = AddModule(3);
    const fs::path backup = Path("backup");
    ASSERT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}), 0);
    const std::string earlierManifest = Contents(backup / "manifest.json");
    const fs::path snapshot = Path("snapshot");
    fs::create_directory(snapshot);
    for (const fs::directory_entry& file : fs::directory_iterator(backup)) {
        fs::create_hard_link(file.path(), snapshot / file.path().filename());
    }

    Store(module, 2, sim::MakeTemplate(77));
    std::string errors;
    ASSERT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}, nullptr, &errors), 0) << errors;
    EXPECT_EQ(Contents(backup / "slot-0002.fpt"), Bytes(sim::MakeTemplate(77)));
    EXPECT_EQ(Contents(snapshot / "slot-0002.fpt"), Bytes(sim::MakeTemplate(2)));
    EXPECT_EQ(Contents(snapshot / "manifest.json"), earlierManifest);
    const std::string said = "quillonctl: note: the earlier backup in " + backup.string() + " is kept in ";
    ASSERT_EQ(errors.rfind(said, 0), 0u) << errors;
    const fs::path earlier = errors.substr(said.size(), errors.find('\n') - said.size());
    EXPECT_EQ(earlier.parent_path(), backup.parent_path());
    EXPECT_EQ(Contents(earlier / "manifest.json"), earlierManifest);
    EXPECT_EQ(Contents(earlier / "slot-0002.fpt"), Bytes(sim::MakeTemplate(2)));

    // The snapshot restores what it held then.
    sim::ModuleHost& empty = AddModule(0);
    EXPECT_EQ(Run({"--port", empty.DevicePath(), "restore", snapshot.string()}), 0);
    EXPECT_EQ(SlotOf(empty, 2), sim::MakeTemplate(2));
}

TEST_F(Safety, AFailedBackupLeavesTheEarlierOneAsItWasAndSaysWhereThePartialOneIs) {
    sim::ModuleHost& module = AddModule(3);
    const fs::path backup = Path("backup");
    ASSERT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}), 0);
    const std::string earlierManifest = Contents(backup / "manifest.json");

    Store(module, 1, sim::MakeTemplate(77));
    sim::Fault unplug = sim::Fault::Of(sim::FaultKind::CloseMidPacket, 8).For(CMD_READ_TEMPLATE);
    unplug.after = 2;  // one slot read whole
    module.WithEngine([&](sim::ModuleEngine& engine) { engine.InjectFault(unplug); });
    std::string errors;
    EXPECT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}, nullptr, &errors), 3);
    EXPECT_EQ(Contents(backup / "manifest.json"), earlierManifest);
    EXPECT_EQ(Contents(backup / "slot-0001.fpt"), Bytes(sim::MakeTemplate(1)));
    const std::string said =
        "warning: the earlier backup in " + backup.string() + " is as it was; this one, not whole, is in ";
    const std::size_t at = errors.find(said);
    ASSERT_NE(at, std::string::npos) << errors;
    const fs::path partial = errors.substr(at + said.size(), errors.find('\n', at) - at - said.size());
    EXPECT_FALSE(Manifest(partial)["complete"].toBool());
    EXPECT_EQ(Contents(partial / "slot-0001.fpt"), Bytes(sim::MakeTemplate(77)));
}

// A full disk or a file size limit (SIGXFSZ ignored, so the write fails with EFBIG) is a file's failure
// with the reason: no manifest is left empty, and none that was there is replaced.
TEST_F(Safety, AFileSizeLimitIsAFilesFailureWithTheReasonAndLeavesEveryManifestWhole) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime writes files of its own and is stopped by the limit first";
#endif
    sim::ModuleHost& module = AddModule(3);
    std::string errors;
    // Not even a slot's file fits.
    EXPECT_EQ(RunLimited(0, {"--port", module.DevicePath(), "backup", Path("fresh")}, &errors), 4);
    EXPECT_NE(errors.find("Fail to save template file\nFile too large\n" + Path("fresh") + "/slot-0001.fpt"),
              std::string::npos)
        << errors;

    // The slots' files fit in 512 bytes, the manifest does not: the earlier backup stays.
    const fs::path backup = Path("backup");
    ASSERT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}), 0);
    const std::string earlierManifest = Contents(backup / "manifest.json");
    EXPECT_EQ(RunLimited(1, {"--port", module.DevicePath(), "backup", backup.string()}, &errors), 4);
    EXPECT_NE(errors.find("/manifest.json: File too large"), std::string::npos) << errors;
    EXPECT_EQ(Contents(backup / "manifest.json"), earlierManifest);

    // An overwrite whose kept template cannot be written leaves the slot as it was.
    Store(module, 2, sim::MakeTemplate(77));
    const fs::path keep = Path("keep");
    EXPECT_EQ(
        RunLimited(1,
                   {"--port", module.DevicePath(), "restore", backup.string(), "--overwrite", "--keep", keep.string()},
                   &errors),
        4);
    EXPECT_NE(errors.find("File too large"), std::string::npos) << errors;
    EXPECT_EQ(SlotOf(module, 2), sim::MakeTemplate(77));
}

// A small disk of the test's own that fills up (a tmpfs of 64 KiB), unmounted whatever the test's end.
class FullDisk : public Safety {
protected:
    void SetUp() override {
        Safety::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a small disk needs root";
        }
        m_disk = Path("disk");
        fs::create_directory(m_disk);
        if (::mount("tmpfs", m_disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            GTEST_SKIP() << "a tmpfs could not be mounted: " << std::strerror(errno);
        }
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted) {
            ::umount2(m_disk.c_str(), MNT_DETACH);
        }
        Safety::TearDown();
    }
    // Every manifest on the disk, with its size.
    std::vector<std::pair<fs::path, std::uintmax_t>> Manifests() const {
        std::vector<std::pair<fs::path, std::uintmax_t>> found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_disk)) {
            if (entry.path().filename().string().rfind("manifest", 0) == 0) {
                found.emplace_back(entry.path(), entry.file_size());
            }
        }
        return found;
    }

    std::string m_disk;
    bool m_mounted = false;
};

// The disk fills up in the middle of a backup: exit code 4 with the reason, no manifest left empty, and
// the earlier backup in the folder as it was.
TEST_F(FullDisk, ABackupThatFillsTheDiskFailsWithTheReasonAndLeavesTheEarlierOneAsItWas) {
    std::vector<int> more(40);
    std::iota(more.begin(), more.end(), 4);
    sim::ModuleHost& module = AddModule(3);
    const fs::path backup = fs::path(m_disk) / "backup";
    std::string errors;
    ASSERT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}, nullptr, &errors), 0) << errors;
    std::map<fs::path, std::string> earlier;
    for (const fs::directory_entry& file : fs::directory_iterator(backup)) {
        earlier[file.path()] = Contents(file.path());
    }
    module.WithEngine([&](sim::ModuleEngine& engine) {
        for (const int slot : more) {
            engine.State().templateSlots.Store(slot, sim::MakeTemplate(static_cast<sim::FingerId>(slot)));
        }
    });

    EXPECT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}, nullptr, &errors), 4);
    EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
    for (const auto& [file, contents] : earlier) {
        EXPECT_EQ(Contents(file), contents) << file;
    }
    for (const auto& [file, size] : Manifests()) {
        EXPECT_GT(size, 0u) << file;
    }
    // A backup into a new folder on the full disk fails the same way.
    EXPECT_EQ(Run({"--port", module.DevicePath(), "backup", (fs::path(m_disk) / "fresh").string()}, nullptr, &errors),
              4);
    EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
    for (const auto& [file, size] : Manifests()) {
        EXPECT_GT(size, 0u) << file;
    }
}

// Two files swapped, or a backup's files replaced under an older manifest: the wrong person's template
// would go into a slot. Every file is checked before the module is asked anything.
TEST_F(Safety, RestoreChecksEveryFileAgainstItsManifestBeforeTheModuleIsAsked) {
    const fs::path backup = ThreeSlotBackup();
    const std::string first = Contents(backup / "slot-0001.fpt");
    const std::string second = Contents(backup / "slot-0002.fpt");
    QJsonObject older = Manifest(backup);
    QJsonArray entries = older["templates"].toArray();
    for (QJsonValueRef entry : entries) {
        QJsonObject object = entry.toObject();
        object.remove("sha256");
        entry = object;
    }
    older["templates"] = entries;
    const std::string checksum1 = entries[0].toObject()["checksum"].toString().toStdString();
    const std::string checksum2 = entries[1].toObject()["checksum"].toString().toStdString();
    const std::string digest1 = Sha256Hex(first);
    const std::string digest2 = Sha256Hex(second);

    std::string errors;
    sim::ModuleHost& empty = AddModule(0);
    Write(backup / "slot-0001.fpt", second);
    Write(backup / "slot-0002.fpt", first);
    EXPECT_EQ(Run({"--port", empty.DevicePath(), "restore", backup.string()}, nullptr, &errors), 4);
    EXPECT_NE(
        errors.find("slot 1: slot-0001.fpt is not the file backed up (SHA-256 " + digest1 + " recorded, " + digest2 +
                    " found)\nquillonctl: slot 2: slot-0002.fpt is not the file backed up (SHA-256 " + digest2 +
                    " recorded, " + digest1 + " found)\nquillonctl: nothing was restored from " + backup.string()),
        std::string::npos)
        << errors;
    EXPECT_TRUE(CodesTaken(empty).empty());

    WriteManifest(backup, older);
    EXPECT_EQ(Run({"--port", empty.DevicePath(), "restore", backup.string()}, nullptr, &errors), 4);
    EXPECT_NE(errors.find("slot 1: slot-0001.fpt is not the file backed up (checksum " + checksum1 + " recorded, " +
                          checksum2 + " found)"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(CodesTaken(empty).empty());

    // An older manifest over its own files restores, with a word of what was checked.
    Write(backup / "slot-0001.fpt", first);
    Write(backup / "slot-0002.fpt", second);
    EXPECT_EQ(Run({"--port", empty.DevicePath(), "restore", backup.string()}, nullptr, &errors), 0) << errors;
    EXPECT_NE(errors.find("note: the manifest in " + backup.string() +
                          " records no SHA-256 of its files (an older backup): they were checked by their 16-bit "
                          "checksums only"),
              std::string::npos)
        << errors;
    EXPECT_EQ(SlotOf(empty, 1), sim::MakeTemplate(1));
}

// A slot listed twice would have its kept original written over by the second pass; a slot the backup
// does not hold was dropped without a word. Both are refused by name before anything is written.
TEST_F(Safety, AManifestThatListsASlotTwiceOrSlotsTheBackupLacksAreRefusedByName) {
    const fs::path backup = ThreeSlotBackup();
    sim::ModuleHost& module = AddModule(0, {2});
    QJsonObject manifest = Manifest(backup);
    QJsonArray entries = manifest["templates"].toArray();
    QJsonObject twice = entries[2].toObject();
    twice["slot"] = 2;
    entries[2] = twice;
    manifest["templates"] = entries;
    WriteManifest(backup, manifest);
    std::string errors;
    EXPECT_EQ(Run({"--port", module.DevicePath(), "restore", backup.string(), "--overwrite", "--keep", Path("keep")},
                  nullptr, &errors),
              4);
    EXPECT_NE(errors.find("the manifest lists slot 2 twice (slot-0002.fpt and slot-0003.fpt)"), std::string::npos)
        << errors;
    EXPECT_FALSE(Wrote(module));
    EXPECT_FALSE(fs::exists(Path("keep")));

    const fs::path whole = Path("whole");
    ASSERT_EQ(Run({"--port", module.DevicePath(), "backup", whole.string()}), 0);
    EXPECT_EQ(Run({"--port", module.DevicePath(), "restore", whole.string(), "--slots", "1-3,7"}, nullptr, &errors), 2);
    EXPECT_NE(errors.find("--slots names slots the backup in " + whole.string() + " does not hold: 1,3,7"),
              std::string::npos)
        << errors;
}

// Each overwrite keeps into a folder made by it alone, even when another run of the same second made one
// of the same name; links planted in a backup's folder are replaced, never followed.
TEST_F(Safety, KeptAndBackupFoldersAreEachRunsOwnAndNeverFollowALink) {
    const fs::path backup = ThreeSlotBackup();
    sim::ModuleHost& module = AddModule(0, {2});
    Store(module, 2, sim::MakeTemplate(77));
    const fs::path keep = Path("keep");
    std::string port = module.DevicePath();
    std::replace(port.begin(), port.end(), '/', '_');
    // Folders of an earlier run in this second or the next few, each with its own kept template.
    const auto now = std::chrono::system_clock::now();
    std::set<std::string> earlier;
    for (int second = -1; second <= 5; ++second) {
        const std::time_t when = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
        std::tm utc{};
        gmtime_r(&when, &utc);
        char stamp[sizeof "20260102T030405Z"] = {};
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        const std::string name = std::string("replaced-") + stamp + "-" + port;
        fs::create_directories(keep / name);
        Write(keep / name / "slot-0002.fpt", Bytes(sim::MakeTemplate(55)));
        Write(keep / name / "manifest.json", "the first run's");
        earlier.insert(name);
    }
    std::string output;
    ASSERT_EQ(Run({"--port", module.DevicePath(), "restore", backup.string(), "--slots", "2", "--overwrite", "--keep",
                   keep.string()},
                  &output),
              0)
        << output;
    for (const std::string& name : earlier) {
        EXPECT_EQ(Contents(keep / name / "slot-0002.fpt"), Bytes(sim::MakeTemplate(55))) << name;
        EXPECT_EQ(Contents(keep / name / "manifest.json"), "the first run's") << name;
    }
    std::set<std::string> made = Folders(keep);
    for (const std::string& name : earlier) {
        made.erase(name);
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(output.find("The replaced templates are kept in " + (keep / *made.begin()).string()), std::string::npos)
        << output;
    EXPECT_EQ(Contents(keep / *made.begin() / "slot-0002.fpt"), Bytes(sim::MakeTemplate(77)));

    // A link in the folder's place of a file, aimed at another file of the user's.
    const fs::path victim = Path("victim");
    Write(victim, "not a template");
    const fs::path planted = Path("planted");
    fs::create_directory(planted);
    fs::create_symlink(victim, planted / "slot-0002.fpt");
    EXPECT_EQ(Run({"--port", module.DevicePath(), "backup", planted.string()}), 0);
    EXPECT_EQ(Contents(victim), "not a template");
    EXPECT_FALSE(fs::is_symlink(planted / "slot-0002.fpt"));
    EXPECT_EQ(Contents(planted / "slot-0002.fpt"), Bytes(sim::MakeTemplate(2)));

    // The folder itself a link: refused, not followed.
    const fs::path linked = Path("linked");
    fs::create_directory_symlink(planted, linked);
    std::string errors;
    EXPECT_EQ(Run({"--port", module.DevicePath(), "backup", linked.string()}, nullptr, &errors), 4);
    EXPECT_NE(errors.find(linked.string() + " is a symbolic link: name the folder it points to"), std::string::npos)
        << errors;
}

// A clone keeps what it replaces in the user's data folder, never in whatever folder it was run from.
TEST_F(Safety, ACloneKeepsWhatItReplacesInTheUsersDataFolder) {
    sim::ModuleHost& from = AddModule(2);
    sim::ModuleHost& to = AddModule(0);
    Store(to, 2, sim::MakeTemplate(77));
    const char* data = std::getenv("XDG_DATA_HOME");
    const fs::path replaced =
        (data != nullptr && data[0] == '/' ? fs::path(data) : fs::path(std::getenv("HOME")) / ".local/share") /
        "quillon/replaced";
    std::string output;
    ASSERT_EQ(Run({"clone", "--from", from.DevicePath(), "--to", to.DevicePath(), "--overwrite"}, &output), 0)
        << output;
    const std::string said = "The replaced templates are kept in " + replaced.string() + "/replaced-";
    EXPECT_NE(output.find(said), std::string::npos) << output;
}

// Killed at a point drawn from the seed, again and again: every template that was in the module before is
// in its slot, or in a kept folder that restore takes back into a module. A mirror also clears two slots
// the source lacks.
TEST_F(Safety, KilledAtAnyPointAnOverwriteLosesNoTemplate) {
    const char* given = std::getenv("QUILLON_KILL_SEED");
    const std::uint32_t seed = given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10))
                                                : static_cast<std::uint32_t>(std::random_device{}());
    std::cout << "kill seed " << seed << " (QUILLON_KILL_SEED=" << seed << " repeats it)\n";
    SCOPED_TRACE("QUILLON_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const fs::path backup = ThreeSlotBackup();
    sim::ModuleHost& source = AddModule(3);
    constexpr int kSlots = 3;
    constexpr int kKills = 12;
    // The answer the module keeps to itself, its command done: the process waits for it when it is killed.
    const std::uint16_t codes[] = {CMD_GET_TEMPLATE_STATUS, CMD_CLEAR_TEMPLATE, CMD_WRITE_TEMPLATE};
    for (int kill = 0; kill < kKills; ++kill) {
        const bool clone = kill % 3 != 0;
        const bool mirror = kill % 3 == 2;
        const int targetSlots = mirror ? kSlots + 2 : kSlots;
        const std::uint16_t code = codes[random() % 3];
        const int answers = static_cast<int>(random() % (code == CMD_WRITE_TEMPLATE   ? 2 * kSlots
                                                         : code == CMD_CLEAR_TEMPLATE ? targetSlots
                                                                                      : kSlots));
        SCOPED_TRACE(std::string(mirror  ? "mirror"
                                 : clone ? "clone"
                                         : "restore") +
                     " killed at answer " + std::to_string(answers + 1) + " to command " + std::to_string(code));
        sim::ModuleHost& target = AddModule(0);
        for (int slot = 1; slot <= targetSlots; ++slot) {
            Store(target, slot, sim::MakeTemplate(static_cast<sim::FingerId>(100 + slot)));
        }
        sim::Fault silent = sim::Fault::Of(sim::FaultKind::Silent).For(code);
        silent.after = answers;
        target.WithEngine([&](sim::ModuleEngine& engine) { engine.InjectFault(silent); });
        const fs::path keep = Path("keep-" + std::to_string(kill));
        std::vector<std::string> args =
            clone ? std::vector<std::string>{"--timeout",
                                             "60000",
                                             "clone",
                                             "--from",
                                             source.DevicePath(),
                                             "--to",
                                             target.DevicePath(),
                                             "--overwrite",
                                             "--keep",
                                             keep.string()}
                  : std::vector<std::string>{"--timeout",     "60000",       "--port", target.DevicePath(), "restore",
                                             backup.string(), "--overwrite", "--keep", keep.string()};
        if (mirror) {
            args.emplace_back("--mirror");
        }
        ChildProcess run(QUILLONCTL_BINARY, args);
        ASSERT_TRUE(Eventually(
            [&] {
                const std::vector<std::uint16_t> taken = CodesTaken(target);
                return std::count(taken.begin(), taken.end(), code) > answers;
            },
            10s));
        run.Signal(SIGKILL);
        ASSERT_EQ(run.Wait(10s), 128 + SIGKILL);

        for (int slot = 1; slot <= targetSlots; ++slot) {
            const TemplateRecord original = sim::MakeTemplate(static_cast<sim::FingerId>(100 + slot));
            if (SlotOf(target, slot) == original) {
                continue;
            }
            SCOPED_TRACE("slot " + std::to_string(slot));
            ASSERT_TRUE(fs::is_directory(keep));
            const std::set<std::string> kept = Folders(keep);
            ASSERT_EQ(kept.size(), 1u);
            sim::ModuleHost& fresh = AddModule(0);
            std::string errors;
            EXPECT_EQ(Run({"--port", fresh.DevicePath(), "restore", (keep / *kept.begin()).string(), "--slots",
                           std::to_string(slot)},
                          nullptr, &errors),
                      0)
                << errors;
            EXPECT_EQ(SlotOf(fresh, slot), original);
        }
    }
}

}  // namespace
