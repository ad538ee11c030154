#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Utf8.h"
#include "command/CommandRows.h"
#include "protocol/CommandSet.h"
#include "session/DriveRun.h"
#include "session/ExchangeGate.h"
#include "session/StepExchange.h"
#include "simulator/ModuleHost.h"
#include "tests/support/FastModule.h"
#include "tests/support/ModuleOnLine.h"

namespace {

using namespace std::chrono_literals;
using Codes = std::vector<std::uint16_t>;

// Everything a front end is told, in order, one line each.
class Told : public RunListener {
public:
    void StepBegins(const ExchangeStep& step) override {
        lines.push_back(step.prompt != nullptr ? std::string("prompt: ") + step.prompt : std::string("step"));
    }
    void Answered(const ResponseView& view, const std::optional<TemplateRecord>& received, bool goesOn) override {
        lines.push_back((goesOn ? "goes on: " : "last: ") + view.result + (received ? " +template" : ""));
    }
    void ExchangeBegins(const ExchangeStep& /*step*/) override { ++begun; }
    void ExchangeEnded(const ExchangeStep& /*step*/, bool /*exchanged*/) override { ++ended; }

    std::vector<std::string> lines;
    int begun = 0;
    int ended = 0;
};

// A stop that comes before the gate's nth entry, as a signal makes one: after it nothing goes on the line
// but the answers to a cancel of the gate's own. Asked to, it writes FP CANCEL then, or it does so by itself
// as the nth exchange waits, as quillonctl's watch does when the stop finds a finger wait.
class StopAt : public ExchangeGate {
public:
    enum class Cancel { Never, WhenAsked, DuringTheWait };

    StopAt(const ModuleLine& line, int entry, Cancel cancel) : m_line(line), m_entry(entry), m_cancel(cancel) {}

    bool Enter(const GateEntry& entry) override {
        entries.push_back(entry);
        if (static_cast<int>(entries.size()) < m_entry) {
            return true;
        }
        if (m_cancel == Cancel::DuringTheWait && entry.cancellableFrom && !m_written) {
            Write();
            return true;
        }
        return entry.followsCancel && m_written;
    }
    void Leave() override { ++left; }
    bool TakeCancelWritten() override { return std::exchange(m_untold, false); }
    bool CancelNow() override {
        ++askedToCancel;
        if (m_cancel == Cancel::WhenAsked) {
            Write();
        }
        return m_written;
    }

    std::vector<GateEntry> entries;
    int left = 0;
    int askedToCancel = 0;

private:
    void Write() {
        m_written = WriteCancel(m_line.connection, m_line.connection.NormalTimeout(), m_line.listener);
        m_untold = m_written;
    }

    ModuleLine m_line;
    int m_entry;
    Cancel m_cancel;
    bool m_written = false;
    bool m_untold = false;
};

// A simulated module on a real line, a command of the list driven to its end on it.
struct Driven {
    Driven() {
        std::string error;
        EXPECT_TRUE(module.Open(error)) << error;
    }
    DriveOutcome Run(std::uint16_t code, const std::string& param, ExchangeGate* gate = nullptr) {
        CommandInput input;
        input.param = FromUtf8(param);
        bool enrollMark = false;
        CommandRun run(*CommandRowOf(code), input, enrollMark);
        ModuleLine line = module.Line();
        line.gate = gate;
        return DriveRun(run, run.Begin(), line, told);
    }
    void NoFingerComes() {
        module.OnEngine([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
    }
    bool FingerAwaited() {
        return module.Module().WithEngine([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); });
    }

    ModuleOnLine module{FastModule()};
    Told told;
};

// A verify with a finger: the prompt as the command goes, the series' prompt, then the result, each
// exchange heard as it begins and ends.
TEST(Drive, FollowsASeriesToItsEndAndTellsWhatToShowInOrder) {
    Driven driven;
    const DriveOutcome outcome = driven.Run(CMD_VERIFY, "1");
    EXPECT_EQ(outcome.end, RunEnd::Succeeded);
    EXPECT_FALSE(outcome.Stopped());
    ASSERT_TRUE(outcome.shown);
    EXPECT_EQ(outcome.shown->result, "Result : Success\r\nTemplate No : 1");
    EXPECT_EQ(driven.told.lines, (std::vector<std::string>{"prompt: Input your finger", "goes on: Release your finger",
                                                           "step", "last: Result : Success\r\nTemplate No : 1"}));
    EXPECT_EQ(driven.told.begun, 2);
    EXPECT_EQ(driven.told.ended, 2);
    EXPECT_EQ(driven.module.CodesTaken(), Codes{CMD_VERIFY});
}

// A stop before the second exchange, while the module waits for a finger: a gate that cancels (asked to, or
// by itself during the wait) puts the module back, and the run ends with the cancel's answer. A gate that
// does not cancel ends the drive before the step; so does any gate where no capture goes on (a template's
// data still to come).
TEST(Drive, AStopBetweenTwoAnswersCancelsACaptureWhereTheGateCanAndEndsAnythingElse) {
    struct Case {
        const char* what;
        std::uint16_t code;
        StopAt::Cancel cancel;
        RunEnd end;
        int askedToCancel;
        std::vector<std::string> told;
        Codes taken;
    };
    const std::vector<std::string> cancelled = {"step", "goes on: Input your finger", "step", "step",
                                                "last: Result : FP Cancel Success."};
    const Case cases[] = {
        {"cancelled when asked",
         CMD_ENROLL,
         StopAt::Cancel::WhenAsked,
         RunEnd::Cancelled,
         1,
         cancelled,
         {CMD_ENROLL, CMD_FP_CANCEL}},
        {"cancelled in the wait",
         CMD_ENROLL,
         StopAt::Cancel::DuringTheWait,
         RunEnd::Cancelled,
         0,
         cancelled,
         {CMD_ENROLL, CMD_FP_CANCEL}},
        {"left waiting",
         CMD_ENROLL,
         StopAt::Cancel::Never,
         RunEnd::Running,
         1,
         {"step", "goes on: Input your finger", "step"},
         {CMD_ENROLL}},
        {"no capture",
         CMD_READ_TEMPLATE,
         StopAt::Cancel::WhenAsked,
         RunEnd::Running,
         0,
         {"step", "step"},
         {CMD_READ_TEMPLATE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driven driven;
        driven.NoFingerComes();
        StopAt gate(driven.module.Line(), 2, c.cancel);
        // Enrolling into slot 5, which is empty; reading slot 1, which is not.
        const DriveOutcome outcome = driven.Run(c.code, c.code == CMD_ENROLL ? "5" : "1", &gate);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.Stopped(), c.end == RunEnd::Running);
        EXPECT_EQ(gate.askedToCancel, c.askedToCancel);
        EXPECT_EQ(driven.told.lines, c.told);
        EXPECT_EQ(gate.left, driven.told.ended) << "every exchange that went leaves the gate";
        EXPECT_EQ(driven.module.CodesTaken(), c.taken);
        EXPECT_EQ(driven.FingerAwaited(), c.cancel == StopAt::Cancel::Never);
        ASSERT_GE(gate.entries.size(), 2u);
        EXPECT_EQ(gate.entries[1].cancellableFrom.has_value(), c.code == CMD_ENROLL);
        // Once the cancel is out, only its answers go, and none of them may be cancelled.
        for (std::size_t entry = 2; entry < gate.entries.size(); ++entry) {
            EXPECT_TRUE(gate.entries[entry].followsCancel) << entry;
            EXPECT_FALSE(gate.entries[entry].cancellableFrom) << entry;
        }
        EXPECT_TRUE(driven.module.failures.empty());
    }
}

// From when FP CANCEL may end a step: a step that arms it, after its delay; any other step of a capture
// (a further answer of a series) at once; never a step that waits for no finger, or once a cancel is out.
TEST(CancellableFrom, ArmingDelayFirstThenAtOnceNeverOnceCancelling) {
    struct Case {
        const char* what;
        bool cancellable;
        std::optional<std::chrono::milliseconds> arm;
        bool cancelling;
        std::optional<std::chrono::milliseconds> from;
    };
    const Case cases[] = {
        {"a data packet's arming", true, 500ms, false, 500ms},
        {"armed as it is sent", true, 0ms, false, 0ms},
        {"a series' further answer", true, std::nullopt, false, 0ms},
        {"no finger", false, std::nullopt, false, std::nullopt},
        {"the cancel is out", true, 200ms, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExchangeStep step;
        step.cancellable = c.cancellable;
        step.armCancel = c.arm;
        const auto before = Deadline::Clock::now();
        const std::optional<Deadline> from = CancellableFrom(step, c.cancelling);
        const auto after = Deadline::Clock::now();
        ASSERT_EQ(from.has_value(), c.from.has_value());
        if (from) {
            EXPECT_TRUE(from->Passed(after + *c.from));
            EXPECT_FALSE(from->Passed(before + *c.from - 1ms));
        }
    }
}

}  // namespace
