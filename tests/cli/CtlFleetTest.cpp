/*
 * Drives quillonctl's multi-module commands (backup, restore, clone, scan and run over several
 * ports) against simulated modules that the Fleet fixture adds per test. Each test checks exit
 * codes, printed text, JSON lines, files on disk and the codes each module received. Faults are
 * injected into a module's engine before a run, so a refusal, a cut line, a wrong read-back or a
 * stray byte appears at a known exchange. Runs that must be interrupted start the program as a
 * ChildProcess, wait for a module-side condition, then send SIGINT and expect 130. The exit codes
 * checked here are 0 on success, 1 for a failed slot or command, 2 for a bad run file and 3 for an
 * unreachable module.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "simulator/ModuleHost.h"
#include "simulator/Templates.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FastModule.h"
#include "tests/support/PtyPair.h"

#include "tests/cli/FleetFixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST_F(Fleet, BackupKeepsEachEnrolledTemplateWithItsManifestAndNeverChangesTheModule) {
    // The manifest below lists slots 1, 2, 3 and 10 in that order, so slot 10 is enrolled apart
    // from the first three.
    sim::ModuleHost& module = AddModule(3, {10});
    const fs::path backup = Path("backup");
    std::string output;
    std::string errors;
    ASSERT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}, &output, &errors), 0) << errors;

    const QJsonObject manifest = Manifest(backup);
    EXPECT_EQ(manifest["complete"].toBool(), true);
    EXPECT_EQ(manifest["module"].toObject()["device_name"].toString(), "QUILLON-SIM");
    EXPECT_EQ(manifest["module"].toObject()["firmware"].toString(), "1.2");
    EXPECT_EQ(manifest["module"].toObject()["security_level"].toInt(), 3);
    EXPECT_EQ(manifest["module"].toObject()["device_id"].toInt(), 1);
    EXPECT_FALSE(manifest["time"].toString().isEmpty());
    const QJsonArray templates = manifest["templates"].toArray();
    ASSERT_EQ(templates.size(), 4);
    const int enrolled[] = {1, 2, 3, 10};
    for (int index = 0; index < 4; ++index) {
        const QJsonObject entry = templates[index].toObject();
        const TemplateRecord record = sim::MakeTemplate(static_cast<sim::FingerId>(enrolled[index]));
        EXPECT_EQ(entry["slot"].toInt(), enrolled[index]);
        EXPECT_TRUE(entry["valid"].toBool());
        // The manifest's checksum is hex text. It must equal the word read at offset
        // TEMPLATE_DATA_SIZE of the record itself.
        EXPECT_EQ(entry["checksum"].toString().toUInt(nullptr, 16), ReadWord(record.data(), TEMPLATE_DATA_SIZE));
        EXPECT_EQ(Contents(backup / entry["file"].toString().toStdString()), Bytes(record));
    }
    // Slot numbers are padded to four digits in file names, so slot 10 becomes slot-0010.fpt.
    EXPECT_TRUE(fs::exists(backup / "slot-0010.fpt"));
    // manifest.txt is a readable table with the slot number right-aligned ahead of its file name.
    EXPECT_NE(Contents(backup / "manifest.txt").find("  10  slot-0010.fpt"), std::string::npos);
    EXPECT_NE(output.find("Backed up 4 templates into " + backup.string() + ", 0 invalid"), std::string::npos);
    // A backup only reads, so neither a write nor a clear code may reach the module.
    for (const std::uint16_t code : CodesTaken(module)) {
        EXPECT_NE(code, CMD_WRITE_TEMPLATE);
        EXPECT_NE(code, CMD_CLEAR_TEMPLATE);
    }

    // Again over the same folder, limited: the files are replaced whole and the manifest says what now.
    ASSERT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string(), "--slots", "2-3"}), 0);
    // With --slots 2-3 only slots 2 and 3 are taken, so the list shrinks from 4 to 2 and the range
    // is recorded as given.
    EXPECT_EQ(Manifest(backup)["templates"].toArray().size(), 2);
    EXPECT_EQ(Manifest(backup)["slots"].toString(), "2-3");
}

TEST_F(Fleet, ARecordThatFailsItsOwnChecksumIsKeptMarkedInvalidAndTheBackupIsNotClean) {
    sim::ModuleHost& module = AddModule(3);
    // Slot 2's record is damaged so that it fails its own checksum. The backup still saves it,
    // marks it invalid and ends with 1.
    module.WithEngine([](sim::ModuleEngine& engine) { engine.BreakStoredTemplate(2); });
    const fs::path backup = Path("backup");
    std::string output;
    EXPECT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}, &output), 1);
    const QJsonArray templates = Manifest(backup)["templates"].toArray();
    ASSERT_EQ(templates.size(), 3);
    EXPECT_TRUE(templates[0].toObject()["valid"].toBool());
    EXPECT_FALSE(templates[1].toObject()["valid"].toBool());
    // The file holds the record byte for byte as the module had it, damage included.
    EXPECT_EQ(Contents(backup / "slot-0002.fpt"), Bytes(*SlotOf(module, 2)));
    EXPECT_NE(output.find("   2  slot-0002.fpt  "), std::string::npos);
    EXPECT_NE(output.find("NO: the record's checksum does not match its data"), std::string::npos);
    EXPECT_NE(output.find("1 invalid"), std::string::npos);

    // The restore of that backup refuses the record, and says why.
    sim::ModuleHost& empty = AddModule(0);
    // Restoring into an empty module writes the valid slot 1 but refuses slot 2, and the run ends
    // with 1.
    EXPECT_EQ(Run({"--port", empty.DevicePath(), "restore", backup.string()}, &output), 1);
    EXPECT_NE(output.find("refused        the backup marks it invalid"), std::string::npos) << output;
    EXPECT_TRUE(SlotOf(empty, 1));
    EXPECT_FALSE(SlotOf(empty, 2));
}

TEST_F(Fleet, AModuleUnpluggedDuringABackupLeavesWhatWasReadAndAManifestThatSaysWhere) {
    sim::ModuleHost& module = AddModule(5);
    sim::Fault unplug = sim::Fault::Of(sim::FaultKind::CloseMidPacket, 8).For(CMD_READ_TEMPLATE);
    unplug.after = 4;  // two slots read whole
    module.WithEngine([&](sim::ModuleEngine& engine) { engine.InjectFault(unplug); });
    const fs::path backup = Path("backup");
    std::string output;
    std::string errors;
    // A cut line ends the backup with 3, unlike the 1 for a bad record. Slots 1 and 2 are kept,
    // and stopped_at names slot 3 as the first slot not saved.
    EXPECT_EQ(Run({"--port", module.DevicePath(), "backup", backup.string()}, &output, &errors), 3);
    const QJsonObject manifest = Manifest(backup);
    EXPECT_FALSE(manifest["complete"].toBool());
    EXPECT_EQ(manifest["stopped_at"].toInt(), 3);
    EXPECT_EQ(manifest["templates"].toArray().size(), 2);
    EXPECT_EQ(Contents(backup / "slot-0002.fpt"), Bytes(sim::MakeTemplate(2)));
    // The slot whose read was cut off leaves no partial file.
    EXPECT_FALSE(fs::exists(backup / "slot-0003.fpt"));
    EXPECT_NE(output.find("Backup incomplete: stopped at slot 3"), std::string::npos) << output;
    EXPECT_FALSE(errors.empty());

    // What was read restores only when asked for, with a word that it is not all.
    sim::ModuleHost& empty = AddModule(0);
    // Without --allow-incomplete the whole backup is refused, nothing is written and the run ends
    // with 1.
    EXPECT_EQ(Run({"--port", empty.DevicePath(), "restore", backup.string()}, &output, &errors), 1);
    EXPECT_NE(errors.find("the backup in " + backup.string() +
                          " is incomplete: it stopped at slot 3 (the line failed); nothing was restored "
                          "(--allow-incomplete restores what it holds)"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(SlotOf(empty, 2));
    // With --allow-incomplete the kept slots are written, the run ends with 0 and the
    // incompleteness becomes a warning on stderr.
    EXPECT_EQ(Run({"--port", empty.DevicePath(), "restore", backup.string(), "--allow-incomplete"}, &output, &errors),
              0);
    EXPECT_NE(errors.find("warning: the backup in " + backup.string() + " is incomplete: it stopped at slot 3"),
              std::string::npos)
        << errors;
    EXPECT_EQ(SlotOf(empty, 2), sim::MakeTemplate(2));
}

// Backup, then restores one after another as people run them: into an empty module, into a partly
// full one without and then with --overwrite, a damaged file, a shift of slots.
TEST_F(Fleet, RestoreWritesVerifiesSkipsAndOverwritesKeepingWhatItReplaced) {
    sim::ModuleHost& source = AddModule(3);
    const fs::path backup = Path("backup");
    ASSERT_EQ(Run({"--port", source.DevicePath(), "backup", backup.string()}), 0);

    sim::ModuleHost& empty = AddModule(0);
    std::string output;
    // Into an empty module all three slots are written, so the summary reads 3 of 3 in place, 3
    // written.
    EXPECT_EQ(Run({"--port", empty.DevicePath(), "restore", backup.string()}, &output), 0) << output;
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_EQ(SlotOf(empty, slot), sim::MakeTemplate(static_cast<sim::FingerId>(slot)));
    }
    EXPECT_NE(output.find("3 of 3 templates in place, 3 written"), std::string::npos) << output;

    sim::ModuleHost& partly = AddModule(0);
    // Slot 2 is filled beforehand with a different template (77), so the restore meets an occupied
    // slot.
    partly.WithEngine([](sim::ModuleEngine& engine) { engine.State().templateSlots.Store(2, sim::MakeTemplate(77)); });
    // Without --overwrite the occupied slot is skipped and left as it was, and the run ends with
    // 1.
    EXPECT_EQ(Run({"--port", partly.DevicePath(), "restore", backup.string()}, &output), 1);
    EXPECT_NE(
        output.find("   2  slot-0002.fpt  skipped        it holds another template; --overwrite replaces it and keeps "
                    "the old one\n"),
        std::string::npos)
        << output;
    EXPECT_EQ(SlotOf(partly, 2), sim::MakeTemplate(77));

    const fs::path keep = Path("kept");
    // --overwrite replaces the occupied slot, and --keep names the folder where the template it
    // replaced is saved.
    EXPECT_EQ(Run({"--port", partly.DevicePath(), "restore", backup.string(), "--overwrite", "--keep", keep.string()},
                  &output),
              0)
        << output;
    EXPECT_NE(output.find("   2  slot-0002.fpt  replaced"), std::string::npos) << output;
    EXPECT_EQ(SlotOf(partly, 2), sim::MakeTemplate(2));
    // The replaced template is a backup of its own, which restore takes back.
    ASSERT_EQ(std::distance(fs::directory_iterator(keep), fs::directory_iterator()), 1);
    const fs::path replaced = fs::directory_iterator(keep)->path();
    EXPECT_EQ(Contents(replaced / "slot-0002.fpt"), Bytes(sim::MakeTemplate(77)));
    EXPECT_EQ(Manifest(replaced)["templates"].toArray().size(), 1);

    // A file spoiled on disk is refused with the reason; --offset shifts the rest.
    std::fstream spoiled(backup / "slot-0001.fpt", std::ios::in | std::ios::out | std::ios::binary);
    spoiled.seekp(20);
    spoiled.put('\x7F');
    spoiled.close();
    // --offset adds 100 to each slot: 1 goes to 101, 2 to 102 and 3 to 103. Slot 101 stays empty
    // because its file is refused, so the run ends with 1.
    EXPECT_EQ(Run({"--port", empty.DevicePath(), "restore", backup.string(), "--offset", "100"}, &output), 1);
    EXPECT_NE(output.find(" 101  slot-0001.fpt  refused        Invalid template data ! (the checksum does not match)"),
              std::string::npos)
        << output;
    EXPECT_EQ(SlotOf(empty, 102), sim::MakeTemplate(2));
    EXPECT_EQ(SlotOf(empty, 103), sim::MakeTemplate(3));
    EXPECT_FALSE(SlotOf(empty, 101));
}

// A target that reads back another template than was written: restore and clone say "verify failed" for
// the slot and end with 1.
TEST_F(Fleet, ATemplateReadBackOtherwiseThanWrittenFailsRestoreAndClone) {
    sim::ModuleHost& source = AddModule(2);
    const fs::path backup = Path("backup");
    ASSERT_EQ(Run({"--port", source.DevicePath(), "backup", backup.string()}), 0);
    // The same fault and the same checks apply to restore from the backup and to clone straight
    // from the source, each pass on a fresh target.
    for (const bool clone : {false, true}) {
        sim::ModuleHost& target = AddModule(0);
        target.WithEngine([](sim::ModuleEngine& engine) {
            sim::Fault another = sim::Fault::Of(sim::FaultKind::OtherTemplate).For(CMD_READ_TEMPLATE);
            another.after = 1;  // slot 1 reads back as written; slot 2 does not
            engine.InjectFault(another);
        });
        std::string output;
        const std::vector<std::string> words =
            clone ? std::vector<std::string>{"clone", "--from", source.DevicePath(), "--to", target.DevicePath()}
                  : std::vector<std::string>{"--port", target.DevicePath(), "restore", backup.string()};
        // The mismatch on slot 2 ends the run with 1, and only slot 1 counts as in place.
        EXPECT_EQ(Run(words, &output), 1) << output;
        EXPECT_NE(output.find("verify failed  the template read back differs from the one written"), std::string::npos)
            << output;
        EXPECT_NE(output.find("1 of 2 templates in place"), std::string::npos) << output;
    }
}

TEST_F(Fleet, CloneCopiesModuleToModuleVerifiedAndWarnsOfDifferentSecurityLevels) {
    sim::ModuleHost& from = AddModule(3, {40});
    sim::ModuleHost& to = AddModule(0);
    // The target's security level is made to differ from the source's; clone still succeeds and
    // only warns on stderr.
    to.WithEngine([](sim::ModuleEngine& engine) { engine.State().securityLevel = 5; });
    std::string output;
    std::string errors;
    EXPECT_EQ(
        Run({"clone", "--from", from.DevicePath(), "--to", to.DevicePath(), "--slots", "2-3000"}, &output, &errors), 0)
        << errors;
    EXPECT_NE(errors.find("warning: the security levels differ: " + from.DevicePath() + " has 3, " + to.DevicePath() +
                          " has 5"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(SlotOf(to, 1));
    EXPECT_EQ(SlotOf(to, 2), sim::MakeTemplate(2));
    EXPECT_EQ(SlotOf(to, 40), sim::MakeTemplate(40));
    EXPECT_NE(output.find("3 of 3 templates in place, 3 written"), std::string::npos) << output;

    // A module that does not answer is found before anything is read.
    PtyPair silent;
    // The bare pty has nothing behind it, so clone ends with 3.
    EXPECT_EQ(Run({"clone", "--from", from.DevicePath(), "--to", silent.DevicePath()}, &output, &errors), 3);
}

// Scan and --baud auto, against a module that hears only 38400 among ports where nothing answers.
TEST_F(Fleet, ScanFindsTheModulesRateAmongSilentPortsAndAutoUsesIt) {
    PtyPair first;
    PtyPair second;
    std::string output;
    std::string errors;
    // --simulate with --module-baud gives a simulated module that answers only at 38400, listed
    // first as COM1 ahead of the two given ports.
    EXPECT_EQ(Run({"--simulate", "--module-baud", "38400", "--port", first.DevicePath(), "--port", second.DevicePath(),
                   "scan"},
                  &output, &errors),
              0)
        << errors;
    std::istringstream lines(output);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(line);
    }
    // Four lines: a header, the simulated module, then each silent port in the order given.
    ASSERT_EQ(rows.size(), 4u) << output;
    EXPECT_EQ(rows[1].substr(0, 6), "COM1  ");
    EXPECT_NE(rows[1].find("  38400   1          QUILLON-SIM       1.2"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find(first.DevicePath()), std::string::npos);
    // A silent port's row names every rate that was tried.
    EXPECT_NE(rows[2].find("no module answered at 9600, 19200, 38400, 57600 or 115200"), std::string::npos);
    EXPECT_NE(rows[3].find("no module answered at"), std::string::npos);

    // --baud auto probes the rates and reports the one found on stderr only, so stdout is just the
    // command's usual output.
    EXPECT_EQ(Run({"--simulate", "--module-baud", "38400", "--baud", "auto", "get-fw-version"}, &output, &errors), 0);
    EXPECT_EQ(output, "Result : Success\nFirmware Version: 1.2\n");
    EXPECT_EQ(errors, "quillonctl: the module answered at 38400 baud\n");
    // Against a silent port, auto gives up with 3 after every rate fails.
    EXPECT_EQ(Run({"--port", first.DevicePath(), "--baud", "auto", "get-fw-version"}, &output, &errors), 3);
    EXPECT_NE(errors.find("no module answered at 9600, 19200, 38400, 57600 or 115200"), std::string::npos);
}

// A module that refuses the connection test, or puts a stray byte ahead of its first answer, still answers
// at its own rate: scan and --baud auto find it there.
TEST_F(Fleet, AModuleThatRefusesTheTestOrSendsAStrayByteFirstIsFoundAtItsRate) {
    // Each fault spec is passed through --fault as written; both must leave scan and auto finding
    // the module at 19200.
    for (const char* fault : {"reject=0x63@0x0150", "noise=1@0x0150#1"}) {
        SCOPED_TRACE(fault);
        const std::vector<std::string> module = {"--simulate", "--module-baud", "19200", "--fault", fault};
        std::vector<std::string> scan = module;
        scan.emplace_back("scan");
        std::string output;
        std::string errors;
        EXPECT_EQ(Run(scan, &output, &errors), 0) << errors;
        // Skips the header line; the module's row is everything after the first newline.
        const std::string row = output.substr(output.find('\n') + 1);
        EXPECT_EQ(row.substr(0, 6), "COM1  ") << output;
        EXPECT_NE(row.find("  19200  "), std::string::npos) << output;
        EXPECT_EQ(output.find("no module answered"), std::string::npos) << output;

        std::vector<std::string> automatic = module;
        automatic.insert(automatic.end(), {"--baud", "auto", "get-fw-version"});
        EXPECT_EQ(Run(automatic, &output, &errors), 0) << errors;
        EXPECT_EQ(output, "Result : Success\nFirmware Version: 1.2\n");
        EXPECT_EQ(errors, "quillonctl: the module answered at 19200 baud\n");
    }
}

// One run file on four modules at once; one module refuses, one is gone: the others go on.
TEST_F(Fleet, FourModulesRunTheSameFileAtOnceAndTheFirstFailureInPortOrderIsTheExitCode) {
    std::vector<std::string> paths;
    paths.reserve(4);
    for (int index = 0; index < 3; ++index) {
        // The first argument is the number of templates, so the third module later reports Enroll
        // Count : 3.
        paths.push_back(AddModule(index + 1).DevicePath());
    }
    // The module that stops is named by a link that goes with it: its pty's number may be another test's by
    // the time the run opens it.
    paths.push_back(AddModule(4, {}, {}, Path("m4")).DevicePath());
    m_modules[1]->WithEngine([](sim::ModuleEngine& engine) {
        sim::Fault refusal = sim::Fault::Rejecting(ERR_INTERNAL).For(CMD_GET_ENROLL_COUNT);
        refusal.times = -1;
        engine.InjectFault(refusal);
    });
    // The fourth module is stopped before the run, so its port cannot be reached and its row shows
    // 3.
    m_modules[3]->Stop();
    std::string output;
    std::string errors;
    const std::string script = "get-fw-version\nget-enroll-count\nget-device-name\n";
    EXPECT_EQ(Run({"--log", Path("packets.log"), "--port", paths[0], "--ports",
                   paths[1] + "," + paths[2] + "," + paths[3], "run", "--keep-going", "-"},
                  &output, &errors, script),
              1)
        << errors;
    // The modules share the packet log: each line says whose packet it is.
    std::istringstream logged(Contents(m_folder / "packets.log"));
    int loggedLines = 0;
    for (std::string line; std::getline(logged, line); ++loggedLines) {
        EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
            return line.rfind(path + ": ", 0) == 0;
        })) << line;
    }
    // 18 is three reachable modules times three commands times a request and an answer each.
    EXPECT_GE(loggedLines, 18);
    // Every line of a module is marked with its port and the run file's line; the last lines are the summary.
    std::istringstream lines(output);
    std::vector<std::string> summary;
    for (std::string line; std::getline(lines, line);) {
        const bool marked = std::any_of(paths.begin(), paths.end(),
                                        [&](const std::string& path) { return line.rfind(path + " line ", 0) == 0; });
        if (!marked) {
            summary.push_back(line);
        }
    }
    // A header plus one row for each of the four ports.
    ASSERT_EQ(summary.size(), 5u) << output;
    // The port column is as wide as the longest port (the link's here), 24 at least.
    const std::size_t width = std::max<std::size_t>(24, paths[3].size());
    const auto row = [&](const std::string& path, const char* code) {
        // Each row pads the port to the column width, then two spaces and the exit code.
        return path + std::string(width - path.size(), ' ') + "  " + code;
    };
    EXPECT_EQ(summary[1], row(paths[0], "0"));
    EXPECT_EQ(summary[2], row(paths[1], "1"));
    EXPECT_EQ(summary[3], row(paths[2], "0"));
    EXPECT_EQ(summary[4], row(paths[3], "3"));
    EXPECT_NE(output.find(paths[2] + " line 2: Enroll Count : 3"), std::string::npos);
    EXPECT_NE(output.find(paths[1] + " line 3: Device ID : QUILLON-SIM"), std::string::npos) << "it went on";
    EXPECT_NE(errors.find("quillonctl: " + paths[1] + " line 2: exit code 1"), std::string::npos) << errors;

    // As JSON: every object carries its port, and the final result sums up each module's run.
    EXPECT_EQ(Run({"--json", "--ports", paths[0] + "," + paths[1], "run", "-"}, &output, &errors, script), 1);
    const std::vector<QJsonObject> objects = JsonLines(output);
    ASSERT_FALSE(objects.empty());
    // Every object but the last carries its port; the last is the result event.
    for (std::size_t index = 0; index + 1 < objects.size(); ++index) {
        const QString port = objects[index]["port"].toString();
        EXPECT_TRUE(port == QString::fromStdString(paths[0]) || port == QString::fromStdString(paths[1])) << index;
    }
    const QJsonObject& result = objects.back();
    EXPECT_EQ(result["event"].toString(), "result");
    EXPECT_EQ(result["exit_code"].toInt(), 1);
    const QJsonArray modules = result["modules"].toArray();
    ASSERT_EQ(modules.size(), 2);
    EXPECT_EQ(modules[0].toObject()["exit_code"].toInt(), 0);
    EXPECT_EQ(modules[0].toObject()["commands"].toInt(), 3);
    EXPECT_EQ(modules[1].toObject()["exit_code"].toInt(), 1);
    EXPECT_EQ(modules[1].toObject()["text"].toString(), "2 commands, 1 failed; the first on line 2 with exit code 1");
}

TEST_F(Fleet, JsonShowsProgressEventsInPlaceOfTheBar) {
    sim::ModuleHost& module = AddModule(4);
    std::string output;
    std::string errors;
    ASSERT_EQ(Run({"--json", "--port", module.DevicePath(), "backup", Path("backup")}, &output, &errors), 0);
    // With --json nothing goes to stderr, because progress is reported as JSON events on stdout.
    EXPECT_EQ(errors, "");
    int progress = 0;
    for (const QJsonObject& object : JsonLines(output)) {
        if (object["event"].toString() == "progress") {
            ++progress;
            EXPECT_EQ(object["total"].toInt(), 4);
            // One event per template, with done counting 1 to 4 against a total of 4.
            EXPECT_EQ(object["done"].toInt(), progress);
        }
    }
    EXPECT_EQ(progress, 4);
    EXPECT_EQ(JsonLines(output).back()["event"].toString(), "result");
    EXPECT_EQ(JsonLines(output).back()["exit_code"].toInt(), 0);
}

// One Ctrl+C reaches every module that waits for a finger: each is cancelled, none left waiting.
TEST_F(Fleet, CtrlCCancelsTheFingerWaitOfEveryModule) {
    std::vector<std::string> paths;
    for (int index = 0; index < 3; ++index) {
        sim::ModuleHost& module = AddModule(1);
        // Manual finger mode makes verify wait for a finger that never comes.
        module.WithEngine([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
        paths.push_back(module.DevicePath());
    }
    ChildProcess ctl(QUILLONCTL_BINARY, {"--ports", paths[0] + "," + paths[1] + "," + paths[2], "verify", "1"});
    for (const std::unique_ptr<sim::ModuleHost>& module : m_modules) {
        // Every module must have a pending finger job before the signal, so SIGINT lands while all
        // of them wait.
        ASSERT_TRUE(module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    }
    ctl.Signal(SIGINT);
    // 130 is 128 plus SIGINT's number 2, the usual exit code for a run ended by Ctrl+C.
    EXPECT_EQ(ctl.Wait(10s), 130) << ctl.Errors();
    for (const std::unique_ptr<sim::ModuleHost>& module : m_modules) {
        // Each module hears exactly its verify and then the cancel, nothing more.
        EXPECT_EQ(CodesTaken(*module), (std::vector<std::uint16_t>{CMD_VERIFY, CMD_FP_CANCEL}));
        EXPECT_FALSE(module->WithEngine([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }));
    }
}

// A run file on several modules is read once and checked whole before any port is opened: a bad line is
// told once, not once a module, and no module hears anything.
TEST_F(Fleet, ARunFileOnSeveralModulesIsCheckedOnceBeforeAnyPortOpens) {
    sim::ModuleHost& first = AddModule(1);
    sim::ModuleHost& second = AddModule(1);
    std::string output;
    std::string errors;
    EXPECT_EQ(Run({"--ports", first.DevicePath() + "," + second.DevicePath(), "run", "-"}, &output, &errors,
                  "get-fw-version\nverify 3abc\nget-fw-verison\n"),
              2);
    EXPECT_EQ(output, "");
    EXPECT_EQ(errors.find("quillonctl: line 2: "), errors.rfind("quillonctl: line 2: ")) << errors;
    EXPECT_NE(errors.find("quillonctl: line 3: unknown command 'get-fw-verison'"), std::string::npos) << errors;
    // No error names a port, since no port was opened.
    EXPECT_EQ(errors.find(first.DevicePath()), std::string::npos) << errors;
    EXPECT_TRUE(CodesTaken(first).empty());
    EXPECT_TRUE(CodesTaken(second).empty());
}

// One Ctrl+C ends the backups of every module between two exchanges: each keeps what it read, with a
// manifest that says it was interrupted, and the port is given back.
TEST_F(Fleet, CtrlCEndsTheBackupOfEveryModuleWithManifestsThatSaySo) {
    sim::LineConfig paced;
    // A paced line makes a 300-template backup slow enough to interrupt partway.
    paced.paced = true;
    const std::vector<std::string> paths = {AddModule(300, {}, paced).DevicePath(),
                                            AddModule(300, {}, paced).DevicePath()};
    const fs::path backup = Path("backup");
    ChildProcess ctl(QUILLONCTL_BINARY, {"--ports", paths[0] + "," + paths[1], "backup", backup.string()});
    for (const std::string& path : paths) {
        // Each module backs up into its own folder under backup; the signal waits until both have
        // saved slot 1.
        ASSERT_TRUE(Eventually([&] { return fs::exists(backup / FolderOf(path) / "slot-0001.fpt"); }, 20s));
    }
    ctl.Signal(SIGINT);
    EXPECT_EQ(ctl.Wait(10s), 130) << ctl.Errors();
    for (const std::string& path : paths) {
        const QJsonObject manifest = Manifest(backup / FolderOf(path));
        EXPECT_FALSE(manifest["complete"].toBool()) << path;
        EXPECT_EQ(manifest["stop_reason"].toString(), "interrupted") << path;
        const int kept = static_cast<int>(manifest["templates"].toArray().size());
        EXPECT_GE(kept, 1);
        EXPECT_LT(kept, 300);
        // stopped_at is the first slot not kept: slots are saved from 1 upward, so it is the count
        // kept plus one.
        EXPECT_EQ(manifest["stopped_at"].toInt(), kept + 1);
    }
    EXPECT_EQ(ctl.Errors(), "") << "a stop is no failure of the line";
    EXPECT_NE(ctl.Output().find("Backup incomplete: stopped at slot"), std::string::npos) << ctl.Output();
}

// On a terminal the progress bar stays below the output: it steps aside for every line printed, never
// shares a line with one, and is gone at the end.
TEST_F(Fleet, TheProgressBarStepsAsideForEveryLineOnATerminal) {
    sim::ModuleHost& first = AddModule(1);
    sim::ModuleHost& second = AddModule(1);
    // The pty stands in for a terminal, so the program sees a tty on its output and draws the bar.
    PtyPair terminal;
    const std::string script = Path("script.txt");
    std::ofstream(script) << "get-fw-version\nget-enroll-count\n";
    // exec replaces bash with quillonctl, whose stdout and stderr both go to the pty's device.
    const std::string command = std::string("exec '") + QUILLONCTL_BINARY + "' --ports " + first.DevicePath() + "," +
                                second.DevicePath() + " run " + script + " >" + terminal.DevicePath() + " 2>&1";
    ASSERT_EQ(ChildProcess::Run("/bin/bash", {"-c", command}), 0);
    const std::vector<std::uint8_t> bytes = terminal.Read(1 << 16, 500ms);
    const std::string shown(bytes.begin(), bytes.end());
    // 4/4 is two modules times two commands.
    EXPECT_NE(shown.find("] 4/4 commands"), std::string::npos) << shown;
    // A carriage return then ESC [K, which erases the line; the output is split into pieces at
    // each one.
    const std::string erase = "\r\033[K";
    std::size_t printed = 0;
    for (std::size_t at = 0; at < shown.size();) {
        const std::size_t next = std::min(shown.find(erase, at), shown.size());
        const std::string piece = shown.substr(at, next - at);
        // A piece starting with "[" is a drawing of the bar; anything else non-empty is printed
        // output.
        if (piece.starts_with("[")) {
            EXPECT_EQ(piece.find('\n'), std::string::npos) << "a bar ends no line: " << piece;
        } else if (!piece.empty()) {
            EXPECT_TRUE(piece.ends_with("\n")) << "a line is printed whole: " << piece;
            ++printed;
        }
        // Steps past the erase sequence, or stops at the end when none is left.
        at = next == shown.size() ? next : next + erase.size();
    }
    EXPECT_GE(printed, 5u);
    // After the last erase only the table of exit codes remains, starting with its "Port" header.
    const std::string last = shown.substr(shown.rfind(erase) + erase.size());
    EXPECT_TRUE(last.starts_with("Port  ")) << "the bar is gone before the table of exit codes: " << last;
    EXPECT_NE(shown.find(first.DevicePath() + " line 2: Enroll Count : 1\n"), std::string::npos) << shown;
}

}  // namespace
