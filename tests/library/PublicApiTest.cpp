/*
 * Exercises the library's public surface against an in-process module simulator. Each test builds
 * a Simulator with chosen options, opens a Module on the simulator's port, and checks typed
 * answers, finger prompts, template transfer, exceptions and cancellation. The simulator both
 * plays the module and keeps its slots and a log of the commands it received, so tests read those
 * back to confirm what the library sent. Free functions such as Backup, Restore, Clone, Scan,
 * RunConformance and DecodeText are driven the same way, through a port or a Module. Tests share
 * no state: each makes its own simulators, and those that write files put them under HOME.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillon/Quillon.h"

namespace {

using quillon::Module;
using quillon::Prompt;
using quillon::PromptKind;
using quillon::Simulator;
using quillon::SimulatorOptions;
using quillon::Template;

// Options for a simulator with `slots` templates enrolled, as used here: Enrolled(3) fills slots 1
// to 3, so the first empty id is 4. The place and lift delays are kept short so finger commands
// finish quickly.
SimulatorOptions Enrolled(int slots) {
    SimulatorOptions options;
    options.enrolled = slots;
    options.placeDelayMs = 20;
    options.liftDelayMs = 10;
    return options;
}

// The prompts of a finger command as its caller heard them.
struct Heard {
    // Prompt texts in the order the handler received them.
    std::vector<std::string> texts;
    // The lambda captures this, so the Heard must outlive every call that is given this handler.
    quillon::PromptHandler Handler() {
        return [this](const Prompt& prompt) { texts.push_back(prompt.text); };
    }
};

// Searches a snapshot of the simulator's command log for one code; the cancel test polls this from
// a second thread.
bool TookCommand(const Simulator& simulator, std::uint16_t code) {
    const std::vector<std::uint16_t> taken = simulator.CommandsReceived();
    return std::find(taken.begin(), taken.end(), code) != taken.end();
}

TEST(PublicApi, TheVersionIsTheHeadersOwn) {
    // Run-time version values must equal the compile-time macros of the header the test was built
    // with.
    const quillon::Version version = quillon::LibraryVersion();
    EXPECT_EQ(version.major, QUILLON_VERSION_MAJOR);
    EXPECT_EQ(version.minor, QUILLON_VERSION_MINOR);
    EXPECT_STREQ(quillon::LibraryVersionString(), QUILLON_VERSION_STRING);
}

TEST(PublicApi, QueriesAnswerWithTypedValues) {
    // With no baud option the Module talks at 115200. Enrolled(3) makes slot 3 hold a template and
    // slot 4 the first empty id.
    const Simulator simulator(Enrolled(3));
    Module module(simulator.Port());
    EXPECT_EQ(module.Baud(), 115200u);
    EXPECT_EQ(module.GetFirmwareVersion().ToString(), "1.2");
    EXPECT_EQ(module.GetDeviceName(), "QUILLON-SIM");
    EXPECT_EQ(module.GetEnrollCount(), 3);
    EXPECT_EQ(module.GetEmptyId(), 4);
    EXPECT_TRUE(module.GetTemplateStatus(3));
    EXPECT_FALSE(module.GetTemplateStatus(4));
    // Each setter is checked by reading the value back through its getter.
    module.SetSecurityLevel(5);
    EXPECT_EQ(module.GetSecurityLevel(), 5);
    module.SetDuplicationCheck(false);
    EXPECT_FALSE(module.GetDuplicationCheck());
    EXPECT_EQ(module.GetBrokenTemplate().count, 0);
}

TEST(PublicApi, AutoBaudFindsTheModulesRate) {
    SimulatorOptions options;
    options.baud = 38400;
    const Simulator simulator(options);
    // With kAutoBaud the constructor has to find the simulator's 38400 without being told, and
    // Baud() reports the rate it settled on.
    const Module module(simulator.Port(), {.baud = quillon::kAutoBaud});
    EXPECT_EQ(module.Baud(), 38400u);
}

TEST(PublicApi, FingerCommandsTellEachPromptAndTheirResult) {
    Simulator simulator(Enrolled(3));
    Module module(simulator.Port());
    Heard verify;
    // Finger 2 is on the sensor: Verify(2) matches and hands both prompts to the handler,
    // Verify(3) does not match, and Identify names slot 2.
    simulator.SetFinger(2);
    EXPECT_TRUE(module.Verify(2, verify.Handler()));
    EXPECT_EQ(verify.texts, (std::vector<std::string>{"Input your finger", "Release your finger"}));
    EXPECT_FALSE(module.Verify(3));
    EXPECT_EQ(module.Identify(), std::optional<int>(2));
    // Finger 9 is enrolled nowhere, so Identify returns nullopt rather than throwing.
    simulator.SetFinger(9);
    EXPECT_EQ(module.Identify(), std::nullopt);

    Heard enroll;
    // Enroll stores the finger on the sensor, still 9, in slot 7; that is why the Identify that
    // follows now returns 7.
    module.Enroll(7, enroll.Handler());
    EXPECT_EQ(enroll.texts.front(), "Input your finger");
    EXPECT_EQ(enroll.texts.back(), "Release your finger");
    EXPECT_TRUE(simulator.Slot(7).has_value());
    EXPECT_EQ(module.Identify(), std::optional<int>(7));
}

TEST(PublicApi, TemplatesTravelAsCheckedValues) {
    Simulator simulator(Enrolled(2));
    Module module(simulator.Port());
    // The template read equals the simulator's slot 2, and writing it to slot 9 and reading it
    // back gives an equal value.
    const Template read = module.ReadTemplate(2);
    EXPECT_EQ(read, *simulator.Slot(2));
    module.WriteTemplate(9, read);
    EXPECT_EQ(module.ReadTemplate(9), read);

    const std::filesystem::path file = std::filesystem::path(std::getenv("HOME")) / "two.fpt";
    // Save followed by Load must give back an equal Template.
    read.Save(file.string());
    EXPECT_EQ(Template::Load(file.string()), read);
    // VerifyDownloaded compares the template with the finger on the sensor: with none set it is
    // false, and with finger 2 it matches the template read from slot 2.
    EXPECT_FALSE(module.VerifyDownloaded(read));
    simulator.SetFinger(2);
    EXPECT_TRUE(module.VerifyDownloaded(read));

    std::vector<std::uint8_t> spoiled(read.Data().begin(), read.Data().end());
    // Flipping the first byte keeps the length but spoils the contents, and the Template
    // constructor refuses it with InputError; a zero-filled 497-byte buffer is refused as well.
    spoiled[0] ^= 0xFF;
    EXPECT_THROW(Template{spoiled}, quillon::InputError);
    EXPECT_THROW(Template(std::vector<std::uint8_t>(497)), quillon::InputError);
    // A missing file is a FileError, kept apart from the InputError raised for bad bytes.
    EXPECT_THROW(Template::Load((file.parent_path() / "none.fpt").string()), quillon::FileError);
}

// A backup into a folder, restored into another module and cloned into a third; one call each, and a slot
// that holds another template is left alone.
TEST(PublicApi, TemplatesMoveBetweenModulesAndFolders) {
    // A source with slots 1 to 3 enrolled, and two empty simulators to receive a restore and a
    // clone.
    const Simulator source(Enrolled(3));
    const Simulator restored(Enrolled(0));
    const Simulator cloned(Enrolled(0));
    Module from(source.Port());
    Module into(restored.Port());
    Module copy(cloned.Port());
    const std::string folder = (std::filesystem::path(std::getenv("HOME")) / "backup").string();

    // The range "2-3" backs up two slots, one file each, named by slot number padded to four
    // digits.
    const quillon::BackupResult backup = quillon::Backup(from, folder, "2-3");
    ASSERT_EQ(backup.templates.size(), 2u);
    EXPECT_EQ(backup.templates[0].file, "slot-0002.fpt");
    EXPECT_EQ(backup.Invalid(), 0);
    // The offset shifts each slot number: source slot 2 lands in slot 7 and slot 3 in slot 8.
    const quillon::TransferResult restore = quillon::Restore(into, folder, {.offset = 5});
    EXPECT_TRUE(restore.Succeeded());
    EXPECT_EQ(into.ReadTemplate(7), *source.Slot(2));
    EXPECT_EQ(into.ReadTemplate(8), *source.Slot(3));

    // Slot 1 of the copy is filled first with source slot 3. Clone then finds a different template
    // there, records slot 1 as "skipped" and leaves it, while slot 2 is still written; that one
    // skip makes Succeeded() false.
    copy.WriteTemplate(1, *source.Slot(3));
    const quillon::TransferResult clone = quillon::Clone(from, copy);
    ASSERT_EQ(clone.slots.size(), 3u);
    EXPECT_EQ(clone.slots[0].outcome, "skipped");
    EXPECT_FALSE(clone.Succeeded());
    EXPECT_EQ(*cloned.Slot(1), *source.Slot(3));
    EXPECT_EQ(*cloned.Slot(2), *source.Slot(2));

    // A folder that does not exist is a FileError, and a range such as "3000-1" is refused as an
    // InputError.
    EXPECT_THROW(quillon::Restore(into, folder + "/none"), quillon::FileError);
    EXPECT_THROW(quillon::Backup(from, folder, "3000-1"), quillon::InputError);
}

// A backup the line ended is refused by a restore, before the module is touched, unless it is allowed.
TEST(PublicApi, AnIncompleteBackupIsRestoredOnlyWhenAllowed) {
    SimulatorOptions broken = Enrolled(3);
    broken.faults = {"bad-checksum@0x010A#3"};  // the second slot's Read Template
    const Simulator source(broken);
    const Simulator restored(Enrolled(0));
    Module from(source.Port());
    Module into(restored.Port());
    const std::string folder = (std::filesystem::path(std::getenv("HOME")) / "stopped").string();
    // The injected bad checksum makes Backup throw LineError partway through, after slot 1 has
    // reached the folder.
    EXPECT_THROW(quillon::Backup(from, folder), quillon::LineError);

    // Restore sees that the backup stopped, and throws an InputError naming the slot and the
    // cause; the enroll count of 0 checked next shows nothing was written.
    try {
        quillon::Restore(into, folder);
        ADD_FAILURE() << "an incomplete backup was restored";
    } catch (const quillon::InputError& error) {
        EXPECT_NE(std::string(error.what()).find("incomplete: it stopped at slot 2 (the line failed); nothing"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(into.GetEnrollCount(), 0);
    // With allowIncomplete the restore writes what the backup holds: only slot 1, saved before it
    // stopped.
    const quillon::TransferResult restore = quillon::Restore(into, folder, {.allowIncomplete = true});
    ASSERT_EQ(restore.slots.size(), 1u);
    EXPECT_EQ(restore.slots[0].outcome, "written");
    EXPECT_EQ(into.ReadTemplate(1), *source.Slot(1));
}

TEST(PublicApi, EachKindOfFailureIsItsOwnException) {
    const Simulator simulator(Enrolled(1));
    Module module(simulator.Port());
    // Clearing empty slot 5 is refused by the module: ModuleError carries the module's code, its
    // text and the command code, and what() joins the command name to that text.
    try {
        module.ClearTemplate(5);
        FAIL() << "an empty slot was cleared";
    } catch (const quillon::ModuleError& error) {
        EXPECT_EQ(error.Code(), 0x13);
        EXPECT_EQ(error.Text(), "This Template is Already Empty");
        EXPECT_EQ(error.Command(), 0x0105);
        EXPECT_STREQ(error.what(), "Clear Template: This Template is Already Empty");
    }
    // Out-of-range arguments are InputError: slot 0, security level 6, baud rate 12345.
    EXPECT_THROW(module.Verify(0), quillon::InputError);
    EXPECT_THROW(module.SetSecurityLevel(6), quillon::InputError);
    EXPECT_THROW(module.SetBaudRate(12345), quillon::InputError);
    // A port that cannot be opened gives a LineError that keeps the OS errno, ENOENT here, and the
    // port path.
    try {
        Module absent("/dev/quillon-no-such-port");
        FAIL() << "a missing port was opened";
    } catch (const quillon::LineError& error) {
        EXPECT_EQ(error.OsError(), ENOENT);
        EXPECT_EQ(error.Port(), "/dev/quillon-no-such-port");
    }
    // The simulator itself refuses 4000 enrolled slots.
    EXPECT_THROW(Simulator({.enrolled = 4000}), quillon::InputError);
    // Both a moved-from Module and a closed one throw quillon::Error when used.
    Module moved = std::move(module);
    EXPECT_THROW(module.GetEnrollCount(), quillon::Error);  // NOLINT(bugprone-use-after-move): on purpose
    moved.Close();
    EXPECT_THROW(moved.GetEnrollCount(), quillon::Error);
}

TEST(PublicApi, ABrokenAnswerSaysWhatIsWrongAndTheModuleGoesOn) {
    SimulatorOptions options;
    // The fault truncates one answer to 10 bytes, and the reason names the command, the cause and
    // the count, 10 of the 24 expected.
    options.faults = {"truncate=10@0x0112#1"};
    const Simulator simulator(options);
    Module module(simulator.Port());
    try {
        module.GetFirmwareVersion();
        FAIL() << "a cut answer was taken";
    } catch (const quillon::LineError& error) {
        EXPECT_EQ(error.Reason(), "Get F/W Version: a broken answer: Incomplete: 10 of 24 bytes");
    }
    // The fault fires only once, so the next call on the same Module succeeds: a broken answer
    // does not leave the line unusable.
    EXPECT_EQ(module.GetFirmwareVersion().ToString(), "1.2");
}

TEST(PublicApi, CancelFromAnotherThreadEndsAFingerWaitAndLeavesTheModuleReady) {
    SimulatorOptions options = Enrolled(1);
    // manualFinger leaves the sensor empty, so Verify keeps waiting for a finger until the Cancel
    // arrives.
    options.manualFinger = true;
    const Simulator simulator(options);
    Module module(simulator.Port());
    // Once the module has the command and waits for the finger.
    std::thread canceller([&] {
        // The 10-second deadline ends the polling if 0x0101 never appears in the log; Cancel is
        // called either way, so the thread always finishes and join returns.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!TookCommand(simulator, 0x0101) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        module.Cancel();
    });
    // Verify throws Cancelled on this thread; the log must then end with the cancel command, and
    // an ordinary query afterwards must still answer.
    EXPECT_THROW(module.Verify(1), quillon::Cancelled);
    canceller.join();
    const std::vector<std::uint16_t> taken = simulator.CommandsReceived();
    ASSERT_GE(taken.size(), 2u);
    EXPECT_EQ(taken.back(), 0x0130);  // FP CANCEL
    EXPECT_EQ(module.GetEnrollCount(), 1);
}

TEST(PublicApi, IdentifyFreeRunsUntilItsHandlerStopsIt) {
    Simulator simulator(Enrolled(3));
    Module module(simulator.Port());
    std::vector<std::optional<int>> results;
    simulator.SetFinger(3);
    // The handler returns whether to go on: finger 3 gives slot 3, the handler then switches to
    // unenrolled finger 8, which gives nullopt, and with two results it returns false and the loop
    // ends.
    module.IdentifyFree([&](std::optional<int> slot) {
        results.push_back(slot);
        simulator.SetFinger(8);
        return results.size() < 2;
    });
    EXPECT_EQ(results, (std::vector<std::optional<int>>{3, std::nullopt}));
    EXPECT_EQ(module.GetEnrollCount(), 3);
}

TEST(PublicApi, WhatAPromptHandlerThrowsComesOutOnceTheModuleIsReady) {
    SimulatorOptions options = Enrolled(1);
    // A 5-second lift delay keeps the module waiting for the lift at the moment the ReleaseFinger
    // prompt throws.
    options.liftDelayMs = 5000;
    const Simulator simulator(options);
    Module module(simulator.Port());
    const auto doorForced = [](const Prompt& prompt) {
        if (prompt.kind == PromptKind::ReleaseFinger) {
            throw std::runtime_error("the door was forced");
        }
    };
    // The handler's exception reaches the caller only after the library has sent the cancel, and
    // the next query still answers.
    EXPECT_THROW(module.Identify(doorForced), std::runtime_error);
    EXPECT_EQ(simulator.CommandsReceived().back(), 0x0130);  // FP CANCEL, while the module waited for the lift
    EXPECT_EQ(module.GetEnrollCount(), 1);
}

TEST(PublicApi, ScanSaysWhatEachPortHolds) {
    SimulatorOptions options;
    options.baud = 19200;
    const Simulator simulator(options);
    // Findings come back in the order the ports were given: the simulator answers at its 19200
    // with its device id and firmware, while the missing path is CannotOpen.
    const std::vector<quillon::PortFinding> found = quillon::Scan({simulator.Port(), "/dev/quillon-no-such-port"});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].status, quillon::PortStatus::Answered);
    EXPECT_EQ(found[0].baud, 19200u);
    EXPECT_EQ(found[0].deviceId, 1);
    EXPECT_EQ(found[0].firmware, "1.2");
    EXPECT_EQ(found[1].status, quillon::PortStatus::CannotOpen);
}

TEST(PublicApi, ConformanceJudgesTheModuleAndACancelPutsBackWhatItChanged) {
    const Simulator simulator(Enrolled(1));
    // Two repetitions against an ordinary simulator: no check fails and more than ten pass.
    const quillon::ConformanceResult passed = quillon::RunConformance(simulator.Port(), {.repetitions = 2});
    EXPECT_FALSE(passed.noModule);
    EXPECT_EQ(passed.Count(quillon::Verdict::Fail), 0);
    EXPECT_GT(passed.Count(quillon::Verdict::Pass), 10);

    SimulatorOptions manual = Enrolled(1);
    manual.manualFinger = true;
    const Simulator waiting(manual);
    quillon::Canceller canceller;
    std::vector<std::string> said;
    // The text callback cancels as soon as anything is said, so the run stops early. stopped is
    // set, notRestored is empty, and a fresh Module still sees the one enrolled template.
    const quillon::ConformanceResult cancelled = quillon::RunConformance(
        waiting.Port(), {.finger = true, .repetitions = 2},
        [&](const std::string& text) {
            said.push_back(text);
            canceller.Cancel();  // as a person at the terminal would, once a finger is asked for
        },
        &canceller);
    EXPECT_FALSE(said.empty());
    EXPECT_TRUE(cancelled.stopped);
    EXPECT_TRUE(cancelled.notRestored.empty());
    Module module(waiting.Port());
    EXPECT_EQ(module.GetEnrollCount(), 1);
}

TEST(PublicApi, DecodeSplitsACaptureIntoLabelledPackets) {
    // The first 24 bytes form one command packet, labelled with its command name, and the trailing
    // FF comes out as a Stray packet. Text that is not hex, such as "xy", is an InputError.
    const std::vector<quillon::DecodedPacket> packets =
        quillon::DecodeText("55 AA 12 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 01 FF");
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].kind, quillon::PacketKind::Command);
    EXPECT_EQ(packets[0].command, "Get F/W Version");
    EXPECT_EQ(packets[1].kind, quillon::PacketKind::Stray);
    EXPECT_THROW(quillon::DecodeText("55 AA xy"), quillon::InputError);
}

}  // namespace
