#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/ResultCodes.h"
#include "session/ExchangeGate.h"
#include "simulator/Templates.h"
#include "templates/SlotList.h"
#include "templates/TemplateBackup.h"
#include "templates/TemplateClone.h"
#include "templates/TemplateRestore.h"
#include "tests/support/FastModule.h"
#include "tests/support/ModuleOnLine.h"
#include "tests/support/NamedRows.h"

namespace {

using Codes = std::vector<std::uint16_t>;

sim::ModuleConfig Holding(int enrolled) {
    sim::ModuleConfig config = FastModule();
    config.preEnrolled = enrolled;
    return config;
}

// Slots 1..enrolled hold fingers 1..enrolled, and each of `more` holds the finger of its own number.
class OneModule {
public:
    explicit OneModule(int enrolled, const std::vector<int>& more = {}) : module(Holding(enrolled)) {
        std::string error;
        EXPECT_TRUE(module.Open(error)) << error;
        module.OnEngine([&](sim::ModuleEngine& engine) {
            for (const int slot : more) {
                engine.State().templateSlots.Store(slot, sim::MakeTemplate(static_cast<sim::FingerId>(slot)));
            }
        });
    }
    ModuleOnLine module;
};

// Keeps what a backup reads.
class KeptTemplates : public BackupSink, public CloneSink {
public:
    bool Read(int slot, const TemplateRecord& record) override {
        read[slot] = record;
        return true;
    }
    bool KeepReplaced(int slot, const TemplateRecord& old) override {
        replaced[slot] = old;
        return keepSucceeds;
    }
    void Written(const SlotWrite& write) override { written.push_back(write); }

    std::map<int, TemplateRecord> read;
    std::map<int, TemplateRecord> replaced;
    std::vector<SlotWrite> written;
    bool keepSucceeds = true;
};

Codes Repeated(std::uint16_t code, int times) {
    return Codes(static_cast<std::size_t>(times), code);
}
Codes Then(Codes first, const Codes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(Backup, FindsEnrolledSlotsWithTheFewestQueriesAndReadsEachOnce) {
    OneModule one(3, {10, 20});
    KeptTemplates kept;
    const std::vector<int> all = AllSlots();
    const BackupOutcome outcome = BackupTemplates(one.module.Line(), all, kept);

    EXPECT_EQ(outcome.end, BackupEnd::Complete);
    EXPECT_EQ(outcome.enrolled, (std::vector<int>{1, 2, 3, 10, 20}));
    EXPECT_EQ(outcome.read, 5u);
    for (const int slot : outcome.enrolled) {
        EXPECT_EQ(kept.read[slot], sim::MakeTemplate(static_cast<sim::FingerId>(slot))) << slot;
    }
    // Slots below the first empty one are full without asking; the search ends at the fifth template.
    EXPECT_EQ(one.module.CodesTaken(),
              Then(Then({CMD_GET_ENROLL_COUNT, CMD_GET_EMPTY_ID}, Repeated(CMD_GET_TEMPLATE_STATUS, 17)),
                   Repeated(CMD_READ_TEMPLATE, 5)));

    // The same module again, limited to some slots: it was left as it was.
    KeptTemplates some;
    const std::vector<int> among = *ParseSlotList("2,15-30");
    const BackupOutcome limited = BackupTemplates(one.module.Line(), among, some);
    EXPECT_EQ(limited.end, BackupEnd::Complete);
    EXPECT_EQ(limited.enrolled, (std::vector<int>{2, 20}));
    // Slot 2 lies below the first empty slot; 15 to 30 are each asked, since slot 10, outside them, is
    // never seen and the count cannot end the search.
    EXPECT_EQ(one.module.CodesTaken().size(), 24u + 2 + 16 + 2);
}

// A first empty slot the module cannot mean (out of range, or above more full slots than it counts) is not
// believed: the slots are asked, and only the full ones are read.
TEST(Backup, AFirstEmptySlotThatCannotBeTrueIsNotBelieved) {
    for (const std::uint16_t firstEmpty : {0, 5, 3001, 0xFFFF}) {
        OneModule one(2, {9});
        one.module.OnEngine([firstEmpty](sim::ModuleEngine& engine) {
            engine.InjectFault(sim::Fault::WithValue(firstEmpty).For(CMD_GET_EMPTY_ID));
        });
        KeptTemplates kept;
        const BackupOutcome outcome = BackupTemplates(one.module.Line(), AllSlots(), kept);
        EXPECT_EQ(outcome.end, BackupEnd::Complete) << firstEmpty;
        EXPECT_EQ(outcome.enrolled, (std::vector<int>{1, 2, 9})) << firstEmpty;
    }
}

TEST(Backup, OfAnEmptyModuleAsksOnlyTheCount) {
    OneModule one(0);
    KeptTemplates kept;
    const BackupOutcome outcome = BackupTemplates(one.module.Line(), AllSlots(), kept);
    EXPECT_EQ(outcome.end, BackupEnd::Complete);
    EXPECT_TRUE(outcome.enrolled.empty());
    EXPECT_EQ(one.module.CodesTaken(), Codes{CMD_GET_ENROLL_COUNT});
}

TEST(Backup, ARecordThatFailsItsOwnChecksumIsReadAsTheModuleHoldsIt) {
    OneModule one(3);
    one.module.OnEngine([](sim::ModuleEngine& engine) { engine.BreakStoredTemplate(2); });
    KeptTemplates kept;
    const BackupOutcome outcome = BackupTemplates(one.module.Line(), AllSlots(), kept);
    EXPECT_EQ(outcome.end, BackupEnd::Complete);
    EXPECT_TRUE(HasValidChecksum(kept.read[1]));
    EXPECT_FALSE(HasValidChecksum(kept.read[2]));
    EXPECT_EQ(kept.read[2], *one.module.Slot(2));
}

TEST(Backup, AModuleUnpluggedInTheMiddleKeepsWhatWasReadAndSaysWhere) {
    OneModule one(5);
    sim::Fault unplug = sim::Fault::Of(sim::FaultKind::CloseMidPacket, 10).For(CMD_READ_TEMPLATE);
    unplug.after = 4;  // the command answer and data packet of two slots go through
    one.module.OnEngine([&](sim::ModuleEngine& engine) { engine.InjectFault(unplug); });
    KeptTemplates kept;
    const BackupOutcome outcome = BackupTemplates(one.module.Line(), AllSlots(), kept);
    EXPECT_EQ(outcome.end, BackupEnd::LineFailed);
    EXPECT_EQ(outcome.read, 2u);
    EXPECT_EQ(outcome.stoppedAt, 3);
    EXPECT_EQ(kept.read.size(), 2u);
    EXPECT_FALSE(one.module.failures.empty());
}

TEST(Backup, AModuleThatRefusesAQueryStopsItWithTheModulesWords) {
    OneModule one(3);
    one.module.OnEngine([](sim::ModuleEngine& engine) {
        engine.InjectFault(sim::Fault::Rejecting(ERR_DEVICE_NOT_AUTHORIZED).For(CMD_READ_TEMPLATE));
    });
    KeptTemplates kept;
    const BackupOutcome outcome = BackupTemplates(one.module.Line(), AllSlots(), kept);
    EXPECT_EQ(outcome.end, BackupEnd::ModuleFailed);
    EXPECT_EQ(outcome.stoppedAt, 1);
    EXPECT_EQ(outcome.failed.Reason(), "Device not authorized.");
}

// A stop (a signal, a time limit) that comes once the module has taken a command so many times: no
// exchange starts after it but a finishing one.
class StopOnceTaken : public ExchangeGate {
public:
    StopOnceTaken(ModuleOnLine& module, std::uint16_t code, std::ptrdiff_t times)
        : m_module(module), m_code(code), m_times(times) {}

    bool Enter(const GateEntry& entry) override {
        const Codes taken = m_module.CodesTaken();
        const bool stopped = std::count(taken.begin(), taken.end(), m_code) >= m_times;
        refused += stopped && !entry.finishing ? 1 : 0;
        return !stopped || entry.finishing;
    }
    void Leave() override {}

    int refused = 0;

private:
    ModuleOnLine& m_module;
    std::uint16_t m_code;
    std::ptrdiff_t m_times;
};

// The stop comes once slot 2's read was sent: its data is not waited for, and the backup ends there.
TEST(Stop, EndsABackupBeforeItsNextExchangeAndSaysWhere) {
    OneModule one(5);
    StopOnceTaken stop(one.module, CMD_READ_TEMPLATE, 2);
    ModuleLine line = one.module.Line();
    line.gate = &stop;
    KeptTemplates kept;
    const BackupOutcome outcome = BackupTemplates(line, AllSlots(), kept);
    EXPECT_EQ(outcome.end, BackupEnd::LineFailed);
    EXPECT_TRUE(outcome.failed.stopped);
    EXPECT_EQ(outcome.failed.Reason(), "stopped");
    EXPECT_EQ(outcome.read, 1u);
    EXPECT_EQ(kept.read.size(), 1u);
    EXPECT_EQ(outcome.stoppedAt, 2);
    EXPECT_EQ(stop.refused, 1);
    EXPECT_EQ(one.module.CodesTaken(),
              (Codes{CMD_GET_ENROLL_COUNT, CMD_GET_EMPTY_ID, CMD_READ_TEMPLATE, CMD_READ_TEMPLATE}));
    EXPECT_TRUE(one.module.failures.empty()) << "a stop is no failure of the line";
}

// A stop that finds a slot cleared lets its new template go in and be read back: the slot is never left
// empty by it. The next slot is not begun.
TEST(Stop, AfterASlotWasClearedLetsItBeWrittenAndReadBackFirst) {
    OneModule one(0);
    one.module.OnEngine([](sim::ModuleEngine& engine) { engine.State().templateSlots.Store(7, sim::MakeTemplate(5)); });
    StopOnceTaken stop(one.module, CMD_CLEAR_TEMPLATE, 1);
    ModuleLine line = one.module.Line();
    line.gate = &stop;
    const std::vector<SlotTemplate> backup = {{7, sim::MakeTemplate(42)}, {8, sim::MakeTemplate(43)}};
    KeptTemplates kept;
    const RestoreOutcome outcome = RestoreTemplates(line, backup, true, kept);
    ASSERT_EQ(outcome.writes.size(), 2u);
    EXPECT_EQ(outcome.writes[0].status, SlotWriteStatus::Replaced);
    EXPECT_EQ(outcome.writes[1].status, SlotWriteStatus::Failed);
    EXPECT_EQ(outcome.writes[1].reason, "stopped");
    EXPECT_TRUE(outcome.lineFailed);
    EXPECT_TRUE(outcome.lineFailure.stopped);
    EXPECT_EQ(outcome.stoppedAt, 8);
    EXPECT_EQ(one.module.Slot(7), sim::MakeTemplate(42));
    EXPECT_EQ(kept.replaced[7], sim::MakeTemplate(5));
    EXPECT_FALSE(one.module.Slot(8));
    EXPECT_EQ(one.module.CodesTaken(), (Codes{CMD_GET_TEMPLATE_STATUS, CMD_READ_TEMPLATE, CMD_CLEAR_TEMPLATE,
                                              CMD_WRITE_TEMPLATE, CMD_READ_TEMPLATE}));
}

// What becomes of one slot written, with the slot as it was before and the module's answers.
struct SlotWriteRow {
    std::string name;
    std::optional<sim::FingerId> before;  // the finger the slot holds first
    bool overwrite = false;
    std::vector<sim::Fault> faults;
    bool keepSucceeds = true;
    SlotWriteStatus status = SlotWriteStatus::Written;
    std::optional<sim::FingerId> after;  // the finger the slot holds at the end
    bool oldKept = false;
    std::string reason;
};

sim::Fault WriteRefused(int times) {
    sim::Fault fault = sim::Fault::Rejecting(ERR_INVALID_TEMPLATE_DATA).For(CMD_WRITE_TEMPLATE);
    fault.times = times;
    return fault;
}
sim::Fault ReadBackRefused() {
    sim::Fault fault = sim::Fault::Rejecting(ERR_INVALID_TEMPLATE_NO).For(CMD_READ_TEMPLATE);
    return fault;
}
// The module answers the clear with an error, but the slot is cleared all the same.
sim::Fault ClearRefusedButDone() {
    return sim::Fault::Rejecting(ERR_INVALID_TEMPLATE_NO).For(CMD_CLEAR_TEMPLATE);
}
// The template read back is another than the one written; `after` templates read before it come right.
sim::Fault ReadsBackAnother(int after) {
    sim::Fault fault = sim::Fault::Of(sim::FaultKind::OtherTemplate).For(CMD_READ_TEMPLATE);
    fault.after = after;
    return fault;
}

class SlotWriteCase : public ::testing::TestWithParam<SlotWriteRow> {};

TEST_P(SlotWriteCase, LeavesTheSlotAsReported) {
    const SlotWriteRow& row = GetParam();
    constexpr int kSlot = 7;
    constexpr sim::FingerId kNew = 42;
    OneModule one(0);
    one.module.OnEngine([&](sim::ModuleEngine& engine) {
        if (row.before) {
            engine.State().templateSlots.Store(kSlot, sim::MakeTemplate(*row.before));
        }
        for (const sim::Fault& fault : row.faults) {
            engine.InjectFault(fault);
        }
    });
    KeptTemplates kept;
    kept.keepSucceeds = row.keepSucceeds;
    const SlotWriteOutcome outcome =
        WriteSlotTemplate(one.module.Line(), {kSlot, sim::MakeTemplate(kNew)}, row.overwrite, kept);

    EXPECT_FALSE(outcome.lineFailed);
    EXPECT_EQ(SlotWriteStatusName(outcome.write.status), std::string(SlotWriteStatusName(row.status)));
    EXPECT_EQ(outcome.write.reason, row.reason);
    const std::optional<TemplateRecord> expected =
        row.after ? std::optional(sim::MakeTemplate(*row.after)) : std::nullopt;
    EXPECT_EQ(one.module.Slot(kSlot), expected);
    EXPECT_EQ(kept.replaced.count(kSlot), row.oldKept ? 1u : 0u);
    if (row.oldKept) {
        EXPECT_EQ(kept.replaced[kSlot], sim::MakeTemplate(*row.before));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SlotWriteCase,
    ::testing::Values(
        SlotWriteRow{"EmptySlot", std::nullopt, false, {}, true, SlotWriteStatus::Written, 42, false, ""},
        SlotWriteRow{"SameTemplate", 42, false, {}, true, SlotWriteStatus::AlreadyThere, 42, false, ""},
        SlotWriteRow{
            "FullSlotSkipped",
                     5,
                     false,
                     {},
                     true,
                     SlotWriteStatus::Skipped,
                     5,
                     false,
                     "it holds another template; --overwrite replaces it and keeps the old one"},
        SlotWriteRow{"FullSlotReplaced", 5, true, {}, true, SlotWriteStatus::Replaced, 42, true, ""},
        SlotWriteRow{"OldCannotBeKept",
                     5,
                     true,
                     {},
                     false,
                     SlotWriteStatus::Failed,
                     5,
                     true,
                     "its template could not be kept, so it was not replaced"},
        SlotWriteRow{"NewRefusedOldBack",
                     5,
                     true,
                     {WriteRefused(1)},
                     true,
                     SlotWriteStatus::RolledBack,
                     5,
                     true,
                     "Invalid Template Data"},
        SlotWriteRow{"BothRefused",
                     5,
                     true,
                     {WriteRefused(2)},
                     true,
                     SlotWriteStatus::LeftEmpty,
                     std::nullopt,
                     true,
                     "Invalid Template Data; Invalid Template Data"},
        SlotWriteRow{"RefusedIntoEmptySlot",
                     std::nullopt,
                     false,
                     {WriteRefused(1)},
                     true,
                     SlotWriteStatus::Failed,
                     std::nullopt,
                     false,
                     "Invalid Template Data"},
        SlotWriteRow{"ReadBackRefused",
                     std::nullopt,
                     false,
                     {ReadBackRefused()},
                     true,
                     SlotWriteStatus::VerifyFailed,
                     42,
                     false,
                     "Invalid Template No"},
        SlotWriteRow{"ClearRefusedYetDone",
                     5,
                     true,
                     {ClearRefusedButDone()},
                     true,
                     SlotWriteStatus::RolledBack,
                     5,
                     true,
                     "Invalid Template No, yet the slot was emptied; the old template was written back"},
        SlotWriteRow{"ReadsBackAnotherIntoEmpty",
                     std::nullopt,
                     false,
                     {ReadsBackAnother(0)},
                     true,
                     SlotWriteStatus::VerifyFailed,
                     42,
                     false,
                     "the template read back differs from the one written"},
        SlotWriteRow{"ReadsBackAnotherOldBack",
                     5,
                     true,
                     {ReadsBackAnother(1)},
                     true,
                     SlotWriteStatus::VerifyFailed,
                     5,
                     true,
                     "the template read back differs from the one written; the old template was written back"}),
    RowName());

// The module clears the slot but its answer never comes: the slot is found empty and its old template
// written back, so a lost answer leaves no slot empty that held a template.
TEST(Restore, AClearWhoseAnswerIsLostPutsTheOldTemplateBack) {
    OneModule one(0);
    one.module.OnEngine([](sim::ModuleEngine& engine) {
        engine.State().templateSlots.Store(7, sim::MakeTemplate(5));
        engine.InjectFault(sim::Fault::Of(sim::FaultKind::Silent).For(CMD_CLEAR_TEMPLATE));
    });
    ModuleLine line = one.module.Line();
    line.connection.SetNormalTimeout(300);  // the lost answer's wait, kept short
    KeptTemplates kept;
    const SlotWriteOutcome outcome = WriteSlotTemplate(line, {7, sim::MakeTemplate(42)}, true, kept);
    EXPECT_TRUE(outcome.lineFailed);
    EXPECT_EQ(SlotWriteStatusName(outcome.write.status), std::string("rolled back"));
    EXPECT_EQ(outcome.write.reason,
              "the line failed while the slot was being cleared; the old template was written back");
    EXPECT_EQ(one.module.Slot(7), sim::MakeTemplate(5));
    EXPECT_EQ(kept.replaced[7], sim::MakeTemplate(5));
}

// The new template goes in but the write's answer never comes: the slot's status and what it holds decide
// the report, and the old template is not written over the new one.
TEST(Restore, AWriteWhoseAnswerIsLostIsReportedByWhatTheSlotHolds) {
    OneModule one(0);
    one.module.OnEngine([](sim::ModuleEngine& engine) {
        engine.State().templateSlots.Store(7, sim::MakeTemplate(5));
        sim::Fault lost = sim::Fault::Of(sim::FaultKind::Silent).For(CMD_WRITE_TEMPLATE);
        lost.after = 1;  // the command's answer comes; the answer to its data does not
        engine.InjectFault(lost);
    });
    ModuleLine line = one.module.Line();
    line.connection.SetNormalTimeout(300);  // the lost answer's wait, kept short
    KeptTemplates kept;
    const SlotWriteOutcome outcome = WriteSlotTemplate(line, {7, sim::MakeTemplate(42)}, true, kept);
    EXPECT_TRUE(outcome.lineFailed);
    EXPECT_EQ(SlotWriteStatusName(outcome.write.status), std::string("replaced"));
    EXPECT_EQ(outcome.write.reason,
              "the line failed after the slot was cleared; the module says the slot is full: it holds the new "
              "template, read back the same");
    EXPECT_EQ(one.module.Slot(7), sim::MakeTemplate(42));
    EXPECT_EQ(kept.replaced[7], sim::MakeTemplate(5));
    EXPECT_EQ(one.module.CodesTaken(), (Codes{CMD_GET_TEMPLATE_STATUS, CMD_READ_TEMPLATE, CMD_CLEAR_TEMPLATE,
                                              CMD_WRITE_TEMPLATE, CMD_GET_TEMPLATE_STATUS, CMD_READ_TEMPLATE}));
}

// One connection, one restore after another, as a person runs them: first without, then with overwrite.
TEST(Restore, SkipsFullSlotsThenReplacesThemKeepingTheOldOnes) {
    OneModule one(0, {2, 3});
    // Slot 2 holds another finger than the backup's; slot 3 the backup's own.
    one.module.OnEngine(
        [](sim::ModuleEngine& engine) { engine.State().templateSlots.Store(2, sim::MakeTemplate(99)); });
    const std::vector<SlotTemplate> backup = {
        {1, sim::MakeTemplate(1)}, {2, sim::MakeTemplate(2)}, {3, sim::MakeTemplate(3)}};

    KeptTemplates first;
    const RestoreOutcome skipping = RestoreTemplates(one.module.Line(), backup, false, first);
    ASSERT_EQ(skipping.writes.size(), 3u);
    EXPECT_EQ(skipping.writes[0].status, SlotWriteStatus::Written);
    EXPECT_EQ(skipping.writes[1].status, SlotWriteStatus::Skipped);
    EXPECT_EQ(skipping.writes[2].status, SlotWriteStatus::AlreadyThere);
    EXPECT_EQ(first.written.size(), 3u);
    EXPECT_EQ(one.module.Slot(2), sim::MakeTemplate(99));

    KeptTemplates second;
    const RestoreOutcome replacing = RestoreTemplates(one.module.Line(), backup, true, second);
    EXPECT_EQ(replacing.writes[0].status, SlotWriteStatus::AlreadyThere);
    EXPECT_EQ(replacing.writes[1].status, SlotWriteStatus::Replaced);
    EXPECT_EQ(replacing.writes[2].status, SlotWriteStatus::AlreadyThere);
    EXPECT_EQ(second.replaced, (std::map<int, TemplateRecord>{{2, sim::MakeTemplate(99)}}));
    for (const SlotTemplate& item : backup) {
        EXPECT_EQ(one.module.Slot(item.slot), item.record) << item.slot;
    }
}

TEST(Restore, StopsWhereTheLineFails) {
    OneModule one(0);
    one.module.OnEngine([](sim::ModuleEngine& engine) {
        sim::Fault unplug = sim::Fault::Of(sim::FaultKind::CloseMidPacket, 5).For(CMD_WRITE_TEMPLATE);
        unplug.after = 2;  // the first slot's write, its command answer and its data answer, goes through
        engine.InjectFault(unplug);
    });
    const std::vector<SlotTemplate> backup = {
        {1, sim::MakeTemplate(1)}, {2, sim::MakeTemplate(2)}, {3, sim::MakeTemplate(3)}};
    KeptTemplates kept;
    const RestoreOutcome outcome = RestoreTemplates(one.module.Line(), backup, false, kept);
    EXPECT_TRUE(outcome.lineFailed);
    EXPECT_EQ(outcome.stoppedAt, 2);
    ASSERT_EQ(outcome.writes.size(), 2u);
    EXPECT_EQ(outcome.writes[0].status, SlotWriteStatus::Written);
    EXPECT_EQ(outcome.writes[1].status, SlotWriteStatus::Failed);
}

TEST(Clone, CopiesEverySlotVerifiedAndSkipsWhatItMayNotTouch) {
    OneModule source(3, {7});
    OneModule target(0);
    // The source's slot 7 fails its own checksum; the target's slot 2 holds another finger.
    source.module.OnEngine([](sim::ModuleEngine& engine) { engine.BreakStoredTemplate(7); });
    target.module.OnEngine(
        [](sim::ModuleEngine& engine) { engine.State().templateSlots.Store(2, sim::MakeTemplate(99)); });
    KeptTemplates kept;
    const CloneOutcome outcome = CloneTemplates(source.module.Line(), target.module.Line(), AllSlots(), false, kept);
    EXPECT_EQ(outcome.stop, CloneStop::None);
    ASSERT_EQ(outcome.writes.size(), 4u);
    EXPECT_EQ(outcome.writes[0].status, SlotWriteStatus::Written);
    EXPECT_EQ(outcome.writes[1].status, SlotWriteStatus::Skipped);
    EXPECT_EQ(outcome.writes[2].status, SlotWriteStatus::Written);
    EXPECT_EQ(outcome.writes[3].status, SlotWriteStatus::Failed);
    EXPECT_EQ(outcome.writes[3].reason, "the source's template fails its checksum");
    EXPECT_EQ(target.module.Slot(1), sim::MakeTemplate(1));
    EXPECT_EQ(target.module.Slot(2), sim::MakeTemplate(99));
    EXPECT_FALSE(target.module.Slot(7));
    // The source only answered questions.
    for (const std::uint16_t code : source.module.CodesTaken()) {
        EXPECT_TRUE(code == CMD_GET_ENROLL_COUNT || code == CMD_GET_EMPTY_ID || code == CMD_GET_TEMPLATE_STATUS ||
                    code == CMD_READ_TEMPLATE)
            << code;
    }

    // Again with overwrite, over the same two connections.
    KeptTemplates again;
    const CloneOutcome replacing = CloneTemplates(source.module.Line(), target.module.Line(), AllSlots(), true, again);
    EXPECT_EQ(replacing.writes[0].status, SlotWriteStatus::AlreadyThere);
    EXPECT_EQ(replacing.writes[1].status, SlotWriteStatus::Replaced);
    EXPECT_EQ(again.replaced[2], sim::MakeTemplate(99));
    EXPECT_EQ(target.module.Slot(2), sim::MakeTemplate(2));
}

TEST(Clone, ATargetUnpluggedStopsItAtTheSlot) {
    OneModule source(3);
    OneModule target(0);
    target.module.OnEngine([](sim::ModuleEngine& engine) {
        engine.InjectFault(sim::Fault::Of(sim::FaultKind::CloseMidPacket, 5).For(CMD_GET_TEMPLATE_STATUS));
    });
    KeptTemplates kept;
    const CloneOutcome outcome = CloneTemplates(source.module.Line(), target.module.Line(), AllSlots(), false, kept);
    EXPECT_EQ(outcome.stop, CloneStop::TargetLine);
    EXPECT_EQ(outcome.stoppedAt, 1);
}

// A line that fails midway: the slot it failed at says what became of it, and every later one is untried.
TEST(Clone, ALineThatFailsMidwayReportsItsSlotAndListsTheUntriedOnes) {
    {
        OneModule source(4);
        OneModule target(0);
        source.module.OnEngine([](sim::ModuleEngine& engine) {
            sim::Fault unplug = sim::Fault::Of(sim::FaultKind::CloseMidPacket, 5).For(CMD_READ_TEMPLATE);
            unplug.after = 2;  // slot 1's answer and data packet go through
            engine.InjectFault(unplug);
        });
        KeptTemplates kept;
        const CloneOutcome outcome =
            CloneTemplates(source.module.Line(), target.module.Line(), AllSlots(), false, kept);
        EXPECT_EQ(outcome.stop, CloneStop::SourceLine);
        ASSERT_EQ(outcome.writes.size(), 2u);
        EXPECT_EQ(outcome.writes[0].status, SlotWriteStatus::Written);
        EXPECT_EQ(outcome.writes[1].slot, 2);
        EXPECT_EQ(outcome.writes[1].status, SlotWriteStatus::Failed);
        EXPECT_EQ(outcome.untried, (std::vector<int>{3, 4}));
        EXPECT_FALSE(target.module.Slot(2));
    }
    {
        // The target goes while an overwritten slot is empty: that slot may be empty, and its old template is kept.
        OneModule source(3);
        OneModule target(0);
        target.module.OnEngine([](sim::ModuleEngine& engine) {
            engine.State().templateSlots.Store(2, sim::MakeTemplate(99));
            engine.InjectFault(sim::Fault::Of(sim::FaultKind::CloseMidPacket, 5).For(CMD_WRITE_TEMPLATE));
        });
        KeptTemplates kept;
        const std::vector<int> among = {2, 3};
        const CloneOutcome outcome = CloneTemplates(source.module.Line(), target.module.Line(), among, true, kept);
        EXPECT_EQ(outcome.stop, CloneStop::TargetLine);
        ASSERT_EQ(outcome.writes.size(), 1u);
        EXPECT_EQ(SlotWriteStatusName(outcome.writes[0].status), std::string("LEFT EMPTY"));
        EXPECT_EQ(outcome.writes[0].reason, "the line failed after the slot was cleared");
        EXPECT_EQ(kept.replaced[2], sim::MakeTemplate(99));
        EXPECT_EQ(outcome.untried, (std::vector<int>{3}));
    }
}

}  // namespace
