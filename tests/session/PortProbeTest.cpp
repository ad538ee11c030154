/*
 * Tests port probing over pseudo-terminals and simulated modules. ProbePort sorts one port into
 * silent, answering (with its rate and identity), held by another program, or unopenable.
 * OpenAtAnsweringRate tries the rates in turn and leaves the line open at the first rate that
 * answers. Each module listens at one rate only, set through HearingOnly, so a result shows the
 * search really reached that rate. A short wait per rate keeps the tries on silent ports quick.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/ResultCodes.h"
#include "protocol/SerialLine.h"
#include "session/ExchangeListener.h"
#include "session/ModuleCommand.h"
#include "session/PortProbe.h"
#include "simulator/ModuleHost.h"
#include "tests/support/FastModule.h"
#include "tests/support/ModuleOnLine.h"
#include "tests/support/PtyPair.h"

namespace {

using namespace std::chrono_literals;

// Milliseconds each rate gets to answer. It is kept short so a silent port's five tries stay
// brief.
constexpr std::uint32_t kQuickProbeMs = 150;

// Listener that ignores transport failures and packet logs, for calls that require one.
class Unheard : public ExchangeListener {
public:
    void TransportFailure(const std::string&, const std::string&) override {}
    void Packet(const LoggedPacket&) override {}
};

// Line settings for a module that answers only at this baud; every other setting keeps its
// default.
sim::LineConfig HearingOnly(std::uint32_t baud) {
    sim::LineConfig line;
    line.moduleBaud = baud;
    return line;
}

// Each kind of port: a silent one, a module at 38400, a port another program holds, a missing one.
TEST(PortProbe, FindsTheRateOfEachModuleAndSaysWhatTheOtherPortsAre) {
    PtyPair silent;
    sim::ModuleConfig config = FastModule();
    config.deviceId = 17;
    config.deviceName = "GATE-EAST";
    config.securityLevel = 4;
    sim::ModuleHost at38400(config, HearingOnly(38400));
    std::string error;
    ASSERT_TRUE(at38400.Start(&error)) << error;
    // ModuleOnLine has already opened this module's device, so the probe finds the port in use.
    ModuleOnLine held(FastModule());
    ASSERT_TRUE(held.Open(error)) << error;

    std::vector<PortProbe> probes;
    for (const std::string& path : {silent.DevicePath(), at38400.DevicePath(), held.Module().DevicePath(),
                                    std::string("/dev/quillon-no-such-port")}) {
        SerialLine line;
        Connection connection(line);
        // No listener is passed here (nullptr); the probe result carries all that is checked.
        probes.push_back(ProbePort(connection, path, nullptr, kQuickProbeMs));
        // The probe closes whatever it opened, whether or not a module answered.
        EXPECT_FALSE(line.IsOpen()) << path;
    }

    ASSERT_EQ(probes.size(), 4u);
    EXPECT_EQ(probes[0].status, ProbeStatus::NoModule);
    ASSERT_EQ(probes[1].status, ProbeStatus::Answered);
    EXPECT_EQ(probes[1].baud, 38400u);
    ASSERT_TRUE(probes[1].identity.complete);
    EXPECT_EQ(probes[1].identity.identity.deviceId, 17);
    EXPECT_EQ(probes[1].identity.identity.deviceName, "GATE-EAST");
    EXPECT_EQ(probes[1].identity.identity.firmware, "1.2");
    EXPECT_EQ(probes[1].identity.identity.securityLevel, 4);
    EXPECT_EQ(probes[2].status, ProbeStatus::InUse);
    EXPECT_EQ(probes[3].status, ProbeStatus::CannotOpen);
    // The operating system's error from the failed open is kept, here ENOENT for the missing path.
    EXPECT_EQ(probes[3].osError, ENOENT);
    // The silent port heard the connection test once at each of the five rates, and nothing else.
    const std::vector<std::uint8_t> heard = silent.Read(6 * FIXED_PACKET_SIZE, 200ms);
    ASSERT_EQ(heard.size(), 5 * FIXED_PACKET_SIZE);
    for (std::size_t at = 0; at < heard.size(); at += FIXED_PACKET_SIZE) {
        // Every fixed-size packet carries the connection-test code at its code offset.
        EXPECT_EQ(ReadWord(heard.data(), at + OFFSET_CODE), CMD_TEST_CONNECTION);
    }
}

// --baud auto: the line stays open at the rate found, and the commands after it go through.
TEST(PortProbe, LeavesTheLineOpenAtTheRateThatAnswered) {
    sim::ModuleHost module(FastModule(), HearingOnly(19200));
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    SerialLine line;
    Connection connection(line);
    Unheard listener;
    const ModuleLine link{connection, listener};
    const RateSearch search = OpenAtAnsweringRate(link, module.DevicePath(), kQuickProbeMs);
    ASSERT_EQ(search.baud, 19200u);
    // After the search, the connection's time-out is back to the normal value, not the short probe
    // wait.
    EXPECT_EQ(connection.NormalTimeout(), NORMAL_TIMEOUT_MS);
    const CommandOutcome version = RunModuleCommand(link, CMD_GET_FW_VERSION);
    EXPECT_TRUE(version.Succeeded()) << version.result;
    const CommandOutcome count = RunModuleCommand(link, CMD_GET_ENROLL_COUNT);
    // The count is three, the number of templates the FastModule configuration leaves enrolled.
    EXPECT_EQ(count.Value(), 3);
}

// A module is found at its own rate though it refuses the connection test, or though a stray byte comes
// ahead of its first answer: by scan's probe and by --baud auto alike.
TEST(PortProbe, AModuleIsFoundAtItsRateThoughItsAnswerIsARefusalOrComesAfterAStrayByte) {
    // One stray noise byte is sent ahead of the answer to the connection test.
    sim::Fault strayByte = sim::Fault::Of(sim::FaultKind::Noise, 1).For(CMD_TEST_CONNECTION);
    sim::Fault refusal = sim::Fault::Rejecting(ERR_INTERNAL).For(CMD_TEST_CONNECTION);
    refusal.times = -1;
    for (const sim::Fault& fault : {strayByte, refusal}) {
        sim::ModuleHost module(FastModule(), HearingOnly(19200));
        std::string error;
        ASSERT_TRUE(module.Start(&error)) << error;
        module.WithEngine([&](sim::ModuleEngine& engine) { engine.InjectFault(fault); });
        SerialLine line;
        Connection connection(line);
        Unheard listener;
        const RateSearch search = OpenAtAnsweringRate({connection, listener}, module.DevicePath(), kQuickProbeMs);
        EXPECT_EQ(search.baud, 19200u) << static_cast<int>(fault.kind);
        // The line is closed so ProbePort can open the same device again.
        line.Close();

        // The fault is injected again before the probe, so the probe meets the same condition the
        // search met.
        module.WithEngine([&](sim::ModuleEngine& engine) { engine.InjectFault(fault); });
        const PortProbe probe = ProbePort(connection, module.DevicePath(), nullptr, kQuickProbeMs);
        EXPECT_EQ(probe.status, ProbeStatus::Answered) << static_cast<int>(fault.kind);
        EXPECT_EQ(probe.baud, 19200u) << static_cast<int>(fault.kind);
    }
}

TEST(PortProbe, ASilentPortIsClosedAgainAndNamedPlainly) {
    PtyPair silent;
    SerialLine line;
    Connection connection(line);
    Unheard listener;
    const RateSearch search = OpenAtAnsweringRate({connection, listener}, silent.DevicePath(), kQuickProbeMs);
    // No rate answered, so baud holds no value.
    EXPECT_FALSE(search.baud);
    EXPECT_FALSE(line.IsOpen());
    // The text names the five rates tried, in the order they are tried.
    EXPECT_EQ(NoModuleAnsweredText(), "no module answered at 9600, 19200, 38400, 57600 or 115200");
}

}  // namespace
