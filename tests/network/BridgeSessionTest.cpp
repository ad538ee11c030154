/*
 * Runs a simulated module behind a ser2net bridge and drives it through the network line, the
 * connect sequence and module commands, the same path a session takes. BridgedModule sets up the
 * bridge with a given stack, address and device. NetworkSession holds the line, the connection
 * over it and a record of what was heard. Each test opens the port, probes the module, and then
 * runs commands or watches the line. Checks cover byte-exact template transfer over every scheme,
 * rate changes through RFC 2217, bridges lacking the COM port option or their device, and bridges
 * that close mid-exchange or while idle.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "network/NetworkLine.h"
#include "protocol/CommandSet.h"
#include "protocol/Exchange.h"
#include "protocol/PacketFrame.h"
#include "protocol/TemplateRecord.h"
#include "session/ConnectSequence.h"
#include "session/HangupWatch.h"
#include "session/ModuleCommand.h"
#include "simulator/Templates.h"
#include "tests/network/BridgedModule.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TestCertificates.h"

namespace {

using namespace std::chrono_literals;

// A template as full of what telnet and a careless line change as the module takes one: 0xFF, 0x0D,
// 0x0D 0x00, 0x0D 0x0A, XON and XOFF, after the module's own marker.
TemplateRecord Awkward() {
    // Bytes before index 6 stay as MakeTemplate made them. From 6 on, position i takes kBytes[i %
    // 11], and when i % 11 is 10, one past the table's ten entries, it takes the low byte of i. So
    // i = 6 gives 0x0A, i = 10 gives 0x0A, i = 11 gives 0xFF and i = 12 gives 0x0D.
    TemplateRecord record = sim::MakeTemplate(1);
    static constexpr std::uint8_t kBytes[] = {0xFF, 0x0D, 0x00, 0xFF, 0xFF, 0x0D, 0x0A, 0x11, 0x13, 0x0D};
    for (std::size_t i = 6; i < TEMPLATE_DATA_SIZE; ++i) {
        record[i] = i % 11 == 10 ? static_cast<std::uint8_t>(i) : kBytes[i % 11];
    }
    // The checksum is recomputed over the changed bytes and written after the data, so the record
    // stays a valid template.
    WriteWord(record.data(), TEMPLATE_DATA_SIZE, TemplateChecksum(record));
    return record;
}

// One row of the scheme table: test name, URL scheme, bridge stack and the address the bridge
// listens on.
struct Scheme {
    const char* name;
    const char* scheme;
    const char* stack;  // ser2net's, TLS added for a scheme with +tls
    const char* address;
};

// Lets googletest print a row as its name alone.
void PrintTo(const Scheme& row, std::ostream* out) {
    *out << row.name;
}

// For a +tls scheme an ssl stage with the test server key and certificate is added.
// "telnet(rfc2217)" becomes "telnet(rfc2217),ssl(key=...,cert=...)", and an empty stack becomes
// the ssl stage alone.
std::string StackOf(const Scheme& row, const TestCertificates& certificates) {
    const std::string scheme = row.scheme;
    if (scheme.find("+tls") == std::string::npos) {
        return row.stack;
    }
    const std::string tls = "ssl(key=" + certificates.serverKey + ",cert=" + certificates.serverCert + ")";
    return std::string(row.stack).empty() ? tls : std::string(row.stack) + "," + tls;
}

class EveryScheme : public ::testing::TestWithParam<Scheme> {};

// One connection, as a session runs: the connection test, a template written, the same read back; the
// module holds exactly what was sent, and the host reads exactly what the module holds.
TEST_P(EveryScheme, CarriesATemplateFullOf0DAndFFBothWaysUnchanged) {
    const Scheme& row = GetParam();
    std::string error;
    // Any error while making the shared certificates stops the test before a bridge is started.
    const TestCertificates& certificates = TestCertificates::Get(error);
    ASSERT_TRUE(error.empty()) << error;
    BridgedModule bridged(StackOf(row, certificates), row.address);
    NetworkSession session({.tls = {certificates.caFile, {}, {}}});

    // Every scheme opens the module at 115200, and the probe must answer before any command runs.
    const Status opened = OpenModulePort(session.connection, bridged.Url(row.scheme), 115200);
    ASSERT_TRUE(opened.Ok()) << opened.Reason();
    EXPECT_EQ(ProbeModule(session.connection, session.heard), QueryOutcome::Answered);
    const TemplateRecord sent = Awkward();
    const CommandOutcome written = RunModuleCommand(session.Module(), CMD_WRITE_TEMPLATE, 7, sent);
    EXPECT_TRUE(written.Succeeded()) << written.Reason();
    // Slot 7 is read straight from the simulated engine, so a change on the way in is caught
    // separately from one on the way back.
    const std::optional<TemplateRecord> held =
        bridged.Module().WithEngine([](sim::ModuleEngine& engine) { return engine.State().templateSlots[7]; });
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(*held, sent);
    const CommandOutcome read = RunModuleCommand(session.Module(), CMD_READ_TEMPLATE, 7);
    EXPECT_TRUE(read.Succeeded()) << read.Reason();
    EXPECT_EQ(read.received, sent);
    EXPECT_TRUE(session.heard.failures.empty());
    // The line reports itself sealed exactly for the +tls rows.
    EXPECT_EQ(session.line.Sealed(), std::string(row.scheme).find("+tls") != std::string::npos);
}

// Six rows: raw TCP, the socket scheme on IPv6, RFC 2217 on each address family, and TCP and RFC
// 2217 each wrapped in TLS.
INSTANTIATE_TEST_SUITE_P(Ser2net, EveryScheme,
                         ::testing::Values(Scheme{"Tcp", "tcp", "", "127.0.0.1"},
                                           Scheme{"SocketOnIPv6", "socket", "", "::1"},
                                           Scheme{"Rfc2217", "rfc2217", "telnet(rfc2217)", "127.0.0.1"},
                                           Scheme{"Rfc2217OnIPv6", "rfc2217", "telnet(rfc2217)", "::1"},
                                           Scheme{"TcpInTls", "tcp+tls", "", "127.0.0.1"},
                                           Scheme{"Rfc2217InTlsOnIPv6", "rfc2217+tls", "telnet(rfc2217)", "::1"}),
                         RowName());

TEST(BridgeRate, Rfc2217CarriesEachRateTheHostSetsWhereARawLineStaysAtTheBridges) {
    // The module behind both bridges hears only 9600.
    const sim::LineConfig hearsOnly9600{.moduleBaud = 9600};
    BridgedModule telnet("telnet(rfc2217)", "127.0.0.1", hearsOnly9600);
    NetworkSession session;
    // A 400 ms timeout keeps the probes that are expected to fail short.
    session.connection.SetNormalTimeout(400);
    ASSERT_TRUE(OpenModulePort(session.connection, telnet.Url("rfc2217"), 9600).Ok());
    EXPECT_TRUE(session.line.CarriesRate());
    EXPECT_EQ(ProbeModule(session.connection, session.heard), QueryOutcome::Answered);
    // Over RFC 2217 the host's rate reaches the bridge: at 115200 the module is not understood,
    // and back at 9600 it answers again.
    ASSERT_TRUE(session.line.SetRate(115200).Ok());
    EXPECT_EQ(ProbeModule(session.connection, session.heard), QueryOutcome::ExchangeFailed)
        << "the module hears 9600 alone";
    ASSERT_TRUE(session.line.SetRate(9600).Ok());
    EXPECT_EQ(ProbeModule(session.connection, session.heard), QueryOutcome::Answered);

    // An empty stack gives a raw line: CarriesRate is false, and opening at 9600 does not move the
    // bridge off its own rate.
    BridgedModule raw("", "127.0.0.1", hearsOnly9600);
    NetworkSession rawSession;
    rawSession.connection.SetNormalTimeout(400);
    ASSERT_TRUE(OpenModulePort(rawSession.connection, raw.Url("tcp"), 9600).Ok());
    EXPECT_FALSE(rawSession.line.CarriesRate());
    EXPECT_EQ(ProbeModule(rawSession.connection, rawSession.heard), QueryOutcome::ExchangeFailed)
        << "the bridge keeps its own 115200";
}

TEST(BridgeWithoutTheComPortOption, IsUsedAsARawLineAfterAOneLineWarning) {
    // A telnet stack without rfc2217 cannot take the COM port option, yet the line still opens.
    BridgedModule bridged("telnet");
    std::vector<std::string> warnings;
    NetworkSession session(Warned(warnings));
    const std::string url = bridged.Url("rfc2217");
    ASSERT_TRUE(OpenModulePort(session.connection, url, 115200).Ok());
    EXPECT_FALSE(session.line.CarriesRate());
    EXPECT_EQ(warnings, std::vector<std::string>{"the bridge at " + url.substr(10) +
                                                 " does not take the COM port option (RFC 2217): the line is used "
                                                 "as it is, at the rate the bridge sets"});
    EXPECT_EQ(ProbeModule(session.connection, session.heard), QueryOutcome::Answered);
    EXPECT_TRUE(RunModuleCommand(session.Module(), CMD_WRITE_TEMPLATE, 9, Awkward()).Succeeded())
        << "binary both ways all the same";
}

// ser2net whose device is missing says so and closes: the line fails at once, with its words, as it opens
// or (when the words come after the opening) at the first exchange.
TEST(BridgeWithoutItsDevice, FailsAtOnceWithWhatTheBridgeSaid) {
    // Each pair is a bridge stack and the scheme that reaches it; the device path given to the
    // bridge does not exist.
    for (const auto& [stack, scheme] : {std::pair{"", "tcp"}, std::pair{"telnet(rfc2217)", "rfc2217"}}) {
        BridgedModule bridged(stack, "127.0.0.1", {}, {}, "/dev/quillon-no-such-device");
        NetworkSession session;
        // Drops the scheme and "://", 6 characters for "tcp", leaving host:port.
        const std::string endpoint = bridged.Url(scheme).substr(std::string(scheme).size() + 3);
        const std::string said = "the bridge at " + endpoint +
                                 " closed the connection, saying \"Device open failure: Value or file not found\"";
        const Status opened = OpenModulePort(session.connection, bridged.Url(scheme), 115200);
        // The bridge's words may come before the opening completes or after it, so the same text
        // is expected either in the open's reason or in Trouble after the first exchange.
        if (!opened.Ok()) {
            EXPECT_EQ(opened.Reason(), said) << scheme;
            continue;
        }
        EXPECT_EQ(ProbeModule(session.connection, session.heard), QueryOutcome::ExchangeFailed) << scheme;
        EXPECT_EQ(session.line.Trouble(), said) << scheme;
    }
}

TEST(BridgeThatCloses, FailsTheExchangeUnderWayAtOnce) {
    BridgedModule bridged("telnet(rfc2217)");
    // The read template's data packet is cut after its 100th byte, and the connection closed.
    FaultProxy cutting(bridged.Bridge().Port(), {.closeAfter = 24 + 100});
    NetworkSession session;
    session.connection.SetNormalTimeout(60000);  // "at once": long before a time-out
    ASSERT_TRUE(OpenModulePort(session.connection, cutting.Url("rfc2217"), 115200).Ok());
    // The read must end as a line failure with a single receive-failure report, and Trouble names
    // the proxy's port, the peer the host actually reached.
    const CommandOutcome read = RunModuleCommand(session.Module(), CMD_READ_TEMPLATE, 1);
    EXPECT_TRUE(read.LineFailed());
    EXPECT_EQ(session.heard.failures, std::vector<std::string>{TEXT_RECEIVE_FAILED});
    EXPECT_EQ(session.line.Trouble(),
              "the bridge at 127.0.0.1:" + std::to_string(cutting.Port()) + " closed the connection");
}

TEST(BridgeThatCloses, EndsTheDialogsWatchOfAnIdleLine) {
    BridgedModule bridged("telnet(rfc2217)");
    NetworkSession idle;
    ASSERT_TRUE(OpenModulePort(idle.connection, bridged.Url("rfc2217"), 115200).Ok());
    ASSERT_EQ(ProbeModule(idle.connection, idle.heard), QueryOutcome::Answered);
    // The watch is started on an idle line that has already answered a probe; only then is the
    // bridge stopped.
    HangupWatch watch(idle.line);
    watch.Start();
    bridged.Bridge().Stop();
    // Waits up to 30 s for the watch's descriptor to become readable; TakeHangup must then report
    // the hangup, and the watch is stopped before the line's Trouble is read.
    pollfd told{watch.Descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&told, 1, 30000), 1);
    EXPECT_TRUE(watch.TakeHangup());
    watch.Stop();
    EXPECT_EQ(idle.line.Trouble(), "the bridge at " + bridged.Url("rfc2217").substr(10) + " closed the connection");
}

}  // namespace
