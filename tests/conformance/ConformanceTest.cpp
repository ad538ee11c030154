#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "conformance/ConformanceChecks.h"
#include "conformance/ConformanceRun.h"
#include "conformance/TimedLine.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/PacketFrame.h"
#include "protocol/SerialLine.h"
#include "session/ConnectSequence.h"
#include "session/ExchangeListener.h"
#include "simulator/ModuleHost.h"
#include "tests/support/FastModule.h"
#include "tests/support/NamedRows.h"

namespace {

using enum CheckId;
using namespace std::chrono_literals;

constexpr std::uint32_t kTimeoutMs = 500;

class Unheard : public ExchangeListener {
public:
    void TransportFailure(const std::string&, const std::string&) override {}
    void Packet(const LoggedPacket&) override {}
};

// Which answer of the module a fault spoils: the one to the n-th request of a command (and of those, the
// ones with this first word), and of its packets the first or the data packet after it.
struct Target {
    std::uint16_t code = 0;
    int request = 1;
    std::optional<std::uint16_t> word;
    int packet = 0;
};

ConformanceOptions Options(bool destructive = false) {
    ConformanceOptions options;
    options.finger = true;  // the simulated module places its finger by itself
    options.destructive = destructive;
    options.repetitions = 3;
    options.cancelAfter = 100ms;
    return options;
}

// A simulated module on a real pseudo-terminal, and a connection of its own to it.
struct Bench {
    explicit Bench(const sim::ModuleConfig& config, const sim::LineConfig& pacing = {})
        : module(std::make_unique<sim::ModuleHost>(config, pacing)) {}

    ConformanceReport Run(const ConformanceOptions& options) {
        std::string error;
        EXPECT_TRUE(module->Start(&error)) << error;
        EXPECT_TRUE(OpenModulePort(connection, module->DevicePath(), 115200).Ok());
        connection.SetNormalTimeout(kTimeoutMs);
        const ConformanceSay say = [this](const std::string& text) { said.push_back(text); };
        ConformanceReport report = RunConformance(connection, line, options, unheard, say);
        line.Close();
        return report;
    }

    std::unique_ptr<sim::ModuleHost> module;
    SerialLine serial;
    TimedLine line{serial};
    Connection connection{line};
    Unheard unheard;
    std::vector<std::string> said;
};

// Every packet of a run against a module without a fault, the host's and the module's, in order.
std::vector<sim::LinePacket> CleanRunLine() {
    std::mutex mutex;
    std::vector<sim::LinePacket> packets;
    Bench bench(FastModule());
    bench.module->WithEngine([&](sim::ModuleEngine& engine) {
        engine.SetPacketObserver([&](const sim::LinePacket& packet) {
            std::lock_guard lock(mutex);
            packets.push_back(packet);
        });
    });
    bench.Run(Options());
    bench.module.reset();
    return packets;
}

// The number of the answer a fault must spoil (its #K), counted on a run against a module without one.
int AnswerNumber(const Target& target) {
    static const std::vector<sim::LinePacket> line = CleanRunLine();
    int requests = 0;
    int answers = 0;
    for (const sim::LinePacket& packet : line) {
        if (ReadWord(packet.bytes.data(), OFFSET_CODE) != target.code) {
            continue;
        }
        if (!packet.fromHost) {
            ++answers;
        } else if (!target.word || ReadWord(packet.bytes.data(), OFFSET_DATA) == *target.word) {
            if (++requests == target.request) {
                return answers + target.packet + 1;
            }
        }
    }
    ADD_FAILURE() << "no such request in a run";
    return 0;
}

// What the module is left with: its settings as they started, the slots enrolled that were, no password,
// no capture going on.
void ExpectModuleAsItStarted(sim::ModuleHost& module, const std::vector<int>& enrolled = {1, 2, 3}) {
    module.WithEngine([&](sim::ModuleEngine& engine) {
        const sim::ModuleState& state = engine.State();
        const sim::ModuleConfig start = FastModule();
        EXPECT_EQ(state.securityLevel, start.securityLevel);
        EXPECT_EQ(state.fingerTimeoutSeconds, start.fingerTimeoutSeconds);
        EXPECT_EQ(state.deviceId, start.deviceId);
        EXPECT_EQ(state.duplicationCheck, start.duplicationCheck);
        EXPECT_FALSE(state.HasPassword());
        std::vector<int> filled;
        for (const auto& [slot, record] : state.templateSlots) {
            filled.push_back(slot);
        }
        EXPECT_EQ(filled, enrolled);
        EXPECT_FALSE(engine.FingerJobPending());
    });
}

std::string Describe(const ConformanceReport& report) {
    std::string text;
    for (const ConformanceCheck& check : ConformanceChecks()) {
        const CheckOutcome& outcome = report.Of(check.id);
        text += std::string(check.name) + " " + VerdictName(outcome.verdict) + "\n";
        for (const std::string& line : outcome.evidence) {
            text += "    " + line + "\n";
        }
    }
    return text;
}

std::set<CheckId> AllBut(std::initializer_list<CheckId> judged) {
    std::set<CheckId> rest;
    for (const ConformanceCheck& check : ConformanceChecks()) {
        if (std::find(judged.begin(), judged.end(), check.id) == judged.end()) {
            rest.insert(check.id);
        }
    }
    return rest;
}

// One fault of the module, the check that must report it, and the checks it leaves nothing to judge.
struct FaultRow {
    std::string name;
    sim::Fault fault;
    Target target;
    CheckId reported;
    Verdict verdict = Verdict::Fail;
    std::set<CheckId> skipped = {};
    sim::ModuleConfig config = FastModule();
    sim::LineConfig line = {};
};

sim::Fault Spoiling(sim::FaultKind kind, std::size_t bytes = 0) {
    return sim::Fault::Of(kind, bytes);
}

sim::ModuleConfig WithBrokenSlot(int slot) {
    sim::ModuleConfig config = FastModule();
    config.brokenTemplates = {slot};
    return config;
}

sim::LineConfig WithPause(std::uint16_t code, std::size_t afterBytes, sim::Millis length) {
    sim::LineConfig line;
    line.pauses = {{code, afterBytes, length}};
    return line;
}

// Checks that need leave: not asked for in the table.
const std::set<CheckId> kDestructive = {DeleteEnrolled, DevicePassword, BaudRate, ClearAll, Standby, IspMode};

class FaultTable : public ::testing::TestWithParam<FaultRow> {};

// Each fault is reported by the one check that judges what it spoils; every other check passes, or has
// nothing left to judge (skipped). A row without a fault is the simulated module as it is.
TEST_P(FaultTable, ReportsTheFaultInItsCheckAndOnlyThere) {
    const FaultRow& row = GetParam();
    sim::ModuleConfig config = row.config;
    if (row.target.code != 0) {
        sim::Fault fault = row.fault.For(row.target.code);
        fault.after = AnswerNumber(row.target) - 1;
        config.faults = {fault};
    }
    Bench bench(config, row.line);
    const ConformanceReport report = bench.Run(Options());
    ASSERT_FALSE(report.noModule);
    for (const ConformanceCheck& check : ConformanceChecks()) {
        Verdict expected = Verdict::Pass;
        if (check.id == row.reported) {
            expected = row.verdict;
        } else if (row.skipped.contains(check.id) || kDestructive.contains(check.id)) {
            expected = Verdict::Skip;
        }
        EXPECT_EQ(VerdictName(report.Of(check.id).verdict), std::string(VerdictName(expected))) << check.name;
    }
    EXPECT_TRUE(report.notRestored.empty());
    if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << Describe(report);
    }
    ExpectModuleAsItStarted(*bench.module);
}

const sim::Fault kLateFault = sim::Fault::Late(150);

INSTANTIATE_TEST_SUITE_P(
    Conformance, FaultTable,
    ::testing::Values(
        FaultRow{"NoFault", {}, {}, FrameAnswered, Verdict::Pass},
        FaultRow{"Silence", Spoiling(sim::FaultKind::Silent), {CMD_GET_FW_VERSION}, FrameAnswered},
        FaultRow{"Truncation", Spoiling(sim::FaultKind::Truncate, 10), {CMD_GET_FW_VERSION}, FrameResponse},
        FaultRow{"BadChecksum", Spoiling(sim::FaultKind::CorruptChecksum), {CMD_GET_FW_VERSION}, FrameResponse},
        FaultRow{"WrongCode", sim::Fault::AnswerAs(CMD_FINGER_DETECT), {CMD_GET_FW_VERSION}, FrameResponse},
        FaultRow{"NoiseFirst", Spoiling(sim::FaultKind::Noise, 5), {CMD_GET_FW_VERSION}, FrameResponse},
        FaultRow{"OversizeLen",
                 Spoiling(sim::FaultKind::OversizeLen),
                 {.code = CMD_READ_TEMPLATE, .packet = 1},
                 FrameData,
                 Verdict::Fail,
                 {TemplateRoundTrip}},
        FaultRow{"TruncatedDataPacket",
                 Spoiling(sim::FaultKind::Truncate, 300),
                 {.code = CMD_READ_TEMPLATE, .packet = 1},
                 FrameData,
                 Verdict::Fail,
                 {TemplateRoundTrip}},
        FaultRow{"BrokenTemplate", {}, {}, FrameTemplate, Verdict::Fail, {TemplateRoundTrip}, WithBrokenSlot(1)},
        FaultRow{"ValueOutOfRange", sim::Fault::WithValue(2), {CMD_FINGER_DETECT}, ResultValues},
        FaultRow{"SecurityLevelBelowItsRange",
                 sim::Fault::WithValue(0),
                 {CMD_GET_SECURITY_LEVEL},
                 ResultValues,
                 Verdict::Fail,
                 {SetGetSecurityLevel, RefuseSecurityLevel}},
        FaultRow{"DeviceIdBelowItsRange",
                 sim::Fault::WithValue(0),
                 {CMD_GET_DEVICE_ID},
                 ResultValues,
                 Verdict::Fail,
                 {SetGetDeviceId, RefuseDeviceId}},
        FaultRow{"ValueOutOfRangeAfterASet",
                 sim::Fault::WithValue(9),
                 {CMD_GET_SECURITY_LEVEL, 2},
                 ResultValues,
                 Verdict::Fail,
                 {SetGetSecurityLevel}},
        FaultRow{"UnknownErrorCode", sim::Fault::Rejecting(0x63), {CMD_GET_FW_VERSION}, ResultErrors},
        FaultRow{"QueryRefused", sim::Fault::Rejecting(0x60), {CMD_GET_FW_VERSION}, Queries},
        FaultRow{"SetNotKept", sim::Fault::WithValue(5), {CMD_GET_FINGER_TIME_OUT, 2}, SetGetFingerTimeOut},
        FaultRow{"RefusedWithAnotherCode",
                 sim::Fault::Rejecting(0x70),
                 {.code = CMD_GET_TEMPLATE_STATUS, .word = 0},
                 RefuseTemplateNumber,
                 Verdict::Warn},
        FaultRow{"CancelNotAnswered",
                 Spoiling(sim::FaultKind::Silent),
                 {CMD_FP_CANCEL},
                 FrameAnswered,
                 Verdict::Fail,
                 {CancelIdle}},
        FaultRow{"LateWithinTheTimeOut", kLateFault, {CMD_GET_FW_VERSION, 2}, FrameAnswered, Verdict::Pass},
        FaultRow{"PauseInsideAnAnswer",
                 {},
                 {},
                 TimingGap,
                 Verdict::Fail,
                 {},
                 FastModule(),
                 WithPause(CMD_GET_DEVICE_ID, 10, 80)},
        FaultRow{"LineClosed",
                 Spoiling(sim::FaultKind::CloseMidPacket, 10),
                 {CMD_GET_FW_VERSION},
                 FrameAnswered,
                 Verdict::Fail,
                 AllBut({TestConnection, FrameAnswered, FrameResponse, ResultValues, TimingGap})}),
    RowName());

// With leave to send everything, the simulated module passes every check too; what the destructive checks
// take away is gone after (every template), and the rest is as it was.
TEST(Conformance, TheSimulatedModulePassesEveryCheckWithLeaveToSendEverything) {
    Bench bench(FastModule());
    const ConformanceReport report = bench.Run(Options(true));
    EXPECT_EQ(report.Count(Verdict::Pass), static_cast<int>(kCheckCount)) << Describe(report);
    EXPECT_TRUE(report.notRestored.empty());
    ExpectModuleAsItStarted(*bench.module, {});
    // The operator was told when to place a finger, and the module's prompts as they came.
    EXPECT_NE(std::find(bench.said.begin(), bench.said.end(), "Two More"), bench.said.end());
    EXPECT_NE(std::find(bench.said.begin(), bench.said.end(), "Release your finger"), bench.said.end());
}

// A module that takes a Set BaudRate it should refuse, and then has no answer that takes the line's own rate
// back: the rate is reported among what the run could not put back.
TEST(Conformance, ARateTheModuleWasNotBroughtBackFromIsReportedAsNotPutBack) {
    sim::ModuleConfig config = FastModule();
    sim::Fault took = sim::Fault::Accepting(5).For(CMD_SET_BAUDRATE);
    took.after = 1;  // the line's own rate, set first, is acknowledged as it is
    sim::Fault unanswered = sim::Fault::Of(sim::FaultKind::Silent).For(CMD_SET_BAUDRATE);
    unanswered.after = 3;  // the line's own rate, set again
    config.faults = {took, unanswered};
    Bench bench(config);
    const ConformanceReport report = bench.Run(Options(true));
    EXPECT_EQ(VerdictName(report.Of(BaudRate).verdict), std::string("FAIL"));
    EXPECT_EQ(report.notRestored,
              std::vector<std::string>{"the baud rate: the module took Set BaudRate 0, and Set BaudRate 5 (115200 "
                                       "baud) had no answer that took it back"});
    EXPECT_EQ(VerdictName(report.Of(Restored).verdict), std::string("FAIL"));
}

// An answer that comes late, within its time-out, is no fault; the figures show it.
TEST(Conformance, TheLatencyFiguresShowAnAnswerThatCameLate) {
    sim::ModuleConfig config = FastModule();
    sim::Fault late = sim::Fault::Late(150).For(CMD_GET_FW_VERSION);
    late.after = AnswerNumber({CMD_GET_FW_VERSION, 2}) - 1;
    config.faults = {late};
    Bench bench(config);
    const ConformanceReport report = bench.Run(Options());
    ASSERT_FALSE(report.latency.empty());
    const LatencyFigures& figures = report.latency.front();
    EXPECT_EQ(figures.code, CMD_GET_FW_VERSION);
    EXPECT_EQ(figures.runs, 3);
    // It cannot have come before it was sent: at least 150 ms, less the command's own 2.1 ms on the line.
    EXPECT_GE(figures.last[2], 147.0);
    EXPECT_EQ(report.Of(TimingLatency).verdict, Verdict::Pass);
}

// A module that does not answer the connection test is not there: nothing else is sent, nothing else judged.
TEST(Conformance, NothingIsJudgedWhenNoModuleAnswersTheConnectionTest) {
    sim::ModuleConfig config = FastModule();
    sim::Fault silent = sim::Fault::Of(sim::FaultKind::Silent).For(CMD_TEST_CONNECTION);
    silent.times = -1;
    config.faults = {silent};
    Bench bench(config);
    const ConformanceReport report = bench.Run(Options(true));
    EXPECT_TRUE(report.noModule);
    EXPECT_EQ(report.Of(FrameAnswered).verdict, Verdict::Fail);
    EXPECT_EQ(report.Count(Verdict::Skip), static_cast<int>(kCheckCount) - 1);
    bench.module->WithEngine([](sim::ModuleEngine& engine) {
        ASSERT_EQ(engine.ReceivedPackets().size(), 1U);
        EXPECT_EQ(engine.ReceivedPackets().front().code, CMD_TEST_CONNECTION);
    });
}
}  // namespace
