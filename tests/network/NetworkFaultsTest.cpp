#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "network/NetworkLine.h"
#include "network/TelnetCodec.h"
#include "protocol/Exchange.h"
#include "session/ConnectSequence.h"
#include "tests/network/BridgedModule.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/NamedRows.h"
#include "tests/support/PrivateWorld.h"
#include "tests/support/RunInChild.h"
#include "tests/support/Ser2net.h"
#include "tests/support/TestCertificates.h"

namespace {

using T = TelnetCodec;

constexpr std::uint32_t kConnectMs = 300;

struct OpeningFault {
    const char* name;
    std::function<std::string()> address;  // a peer made for the row, and its address
    std::string reason;                    // with PEER where the peer's HOST:PORT goes
    int osError;
};

void PrintTo(const OpeningFault& row, std::ostream* out) {
    *out << row.name;
}

// The peers of the rows, kept until the test ends.
std::vector<std::unique_ptr<FaultProxy>> g_peers;

std::string Peer(const char* scheme, std::vector<std::uint8_t> greeting = {}) {
    g_peers.push_back(std::make_unique<FaultProxy>(0, FaultProxy::Plan{.greeting = std::move(greeting)}));
    return g_peers.back()->Url(scheme);
}

class OpeningWith : public ::testing::TestWithParam<OpeningFault> {
protected:
    void TearDown() override { g_peers.clear(); }
};

TEST_P(OpeningWith, EndsWithItsReasonWithinTheConnectTime) {
    const OpeningFault& row = GetParam();
    const std::string address = row.address();
    NetworkLine line({.connectTimeoutMs = kConnectMs});
    const Status opened = line.Open(address);
    EXPECT_FALSE(opened.Ok());
    std::string reason = row.reason;
    if (const std::size_t peer = reason.find("PEER"); peer != std::string::npos) {
        reason.replace(peer, 4, address.substr(address.find("://") + 3));
    }
    EXPECT_EQ(opened.Reason(), reason);
    EXPECT_EQ(opened.OsError(), row.osError);
    EXPECT_FALSE(line.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OpeningWith,
    ::testing::Values(
        OpeningFault{"NothingListens", [] { return "rfc2217://127.0.0.1:" + std::to_string(FreePort()); },
                     "nothing listens at PEER (connection refused)", ECONNREFUSED},
        OpeningFault{"NothingListensOnIPv6", [] { return "tcp://[::1]:" + std::to_string(FreePort("::1")); },
                     "nothing listens at PEER (connection refused)", ECONNREFUSED},
        OpeningFault{"AListenerThatNeverAnswersTelnet", [] { return Peer("rfc2217"); },
                     "the bridge at PEER did not negotiate telnet binary transmission within 300 ms: is it an RFC "
                     "2217 port?",
                     ETIMEDOUT},
        OpeningFault{"AListenerThatNeverAnswersTls", [] { return Peer("tcp+tls"); },
                     "the bridge at PEER did not complete a TLS handshake within 300 ms: is it a TLS port?", ETIMEDOUT},
        OpeningFault{"ABridgeThatRefusesToSendBinary",
                     [] {
                         return Peer("rfc2217", {T::IAC, T::WILL, T::BINARY, T::IAC, T::WONT, T::BINARY});
                     },
                     "the bridge at PEER refuses telnet binary transmission, without which the 0x0D and 0xFF bytes "
                     "of packets are changed",
                     EPROTO},
        OpeningFault{"ABridgeThatRefusesToTakeBinary",
                     [] {
                         return Peer("rfc2217", {T::IAC, T::DONT, T::BINARY});
                     },
                     "the bridge at PEER refuses telnet binary transmission, without which the 0x0D and 0xFF bytes "
                     "of packets are changed",
                     EPROTO},
        OpeningFault{"AnAddressItCannotUse", [] { return std::string("rfc2217://bridge"); },
                     "rfc2217://bridge: the port number is missing: HOST:PORT", EINVAL}),
    RowName());

// A raw line has nothing to negotiate: a listener that never answers is a module that never answers.
TEST(NetworkFaults, ASilentListenerBehindARawLineFailsTheFirstExchangeAtItsTimeOut) {
    FaultProxy silent(0, {});
    NetworkSession session({.connectTimeoutMs = kConnectMs});
    session.connection.SetNormalTimeout(300);
    ASSERT_TRUE(OpenModulePort(session.connection, silent.Url("tcp"), 115200).Ok());
    EXPECT_EQ(ProbeModule(session.connection, session.heard), QueryOutcome::ExchangeFailed);
    EXPECT_EQ(session.heard.failures, std::vector<std::string>{TEXT_RECEIVE_FAILED});
}

// A bridge that agrees to binary and never says a word of the COM port option.
TEST(NetworkFaults, AComPortOptionLeftUnansweredOpensARawLineAfterAWarning) {
    FaultProxy quiet(0, {.greeting = {T::IAC, T::DO, T::BINARY, T::IAC, T::WILL, T::BINARY}});
    std::vector<std::string> warnings;
    NetworkLine line(Warned(warnings, {.connectTimeoutMs = 60000}));
    const Status opened = line.Open(quiet.Url("rfc2217"));
    ASSERT_TRUE(opened.Ok()) << opened.Reason();
    EXPECT_FALSE(line.CarriesRate());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("does not take the COM port option"), std::string::npos) << warnings[0];
    EXPECT_TRUE(line.SetRate(9600).Ok()) << "nothing to send, nothing waited for";
}

TEST(NetworkFaults, AWakeEndsAnOpeningThatWaitsForTheBridge) {
    FaultProxy silent(0, {});
    NetworkLine line({.connectTimeoutMs = 120000});
    auto opening = std::async(std::launch::async, [&] { return line.Open(silent.Url("rfc2217")); });
    // The wake holds until withdrawn, so it ends the opening whenever it reaches its wait.
    line.Wake();
    const Status opened = opening.get();
    line.WithdrawWake();
    EXPECT_EQ(opened.OsError(), ECANCELED);
    // Stopped while connecting or while negotiating, as the wake found it.
    EXPECT_EQ(opened.Reason().rfind("stopped ", 0), 0u) << opened.Reason();
    EXPECT_NE(opened.Reason().find("127.0.0.1:" + std::to_string(silent.Port())), std::string::npos);
}

// What a child that works in a world of its own reports.
struct ChildReport {
    bool privateWorld = false;  // the system let it make its namespaces
    bool opened = false;
    int osError = 0;
    LineOutcome outcome = LineOutcome::Ok;
    char reason[256] = {};

    void Say(const std::string& text) { std::strncpy(reason, text.c_str(), sizeof reason - 1); }
};

// The names a test resolves come from a hosts file of its own. A name it lacks does not resolve, looked up
// in a network of the test's own, so that no query can leave the machine; one it holds reaches a bridge
// (on the machine's loopback, as no query is made for it) whose certificate must name it.
TEST(NetworkFaults, ANameThatDoesNotResolveIsSaidSoAndANameThatDoesIsTheOneTheCertificateMustCarry) {
    const ChildReport missing = RunInChild<ChildReport>([] {
        ChildReport report;
        report.privateWorld = EnterPrivateNetwork() && UseOwnHostsFile("127.0.0.1 door-1.test\n");
        NetworkLine line({.connectTimeoutMs = 3000});
        const Status opened = line.Open("rfc2217://door-9.test:2217");
        report.opened = opened.Ok();
        report.osError = opened.OsError();
        report.Say(opened.Reason());
        return report;
    });
    if (!missing.privateWorld) {
        GTEST_SKIP() << "no namespaces to be had (not root): a name is never looked up outside one";
    }
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(std::string(missing.reason), "the name door-9.test does not resolve to an address");
    EXPECT_EQ(missing.osError, ENOENT);

    for (const char* name : {"door-1.test", "door-2.test"}) {
        const ChildReport named = RunInChild<ChildReport>([name] {
            ChildReport report;
            report.privateWorld = UseOwnHostsFile("127.0.0.1 door-1.test door-2.test\n");
            std::string error;
            const TestCertificates& certificates = TestCertificates::Get(error);
            BridgedModule bridged("telnet(rfc2217),ssl(key=" + certificates.serverKey +
                                  ",cert=" + certificates.serverCert + ")");
            NetworkSession session({.tls = {certificates.caFile, {}, {}}});
            const std::string url =
                "rfc2217+tls://" + std::string(name) + ":" + std::to_string(bridged.Bridge().Port());
            const Status opened = OpenModulePort(session.connection, url, 115200);
            report.opened = opened.Ok() && ProbeModule(session.connection, session.heard) == QueryOutcome::Answered;
            report.Say(error + opened.Reason());
            return report;
        });
        EXPECT_EQ(named.opened, std::string(name) == "door-1.test") << name << ": " << named.reason;
        if (std::string(name) == "door-2.test") {
            EXPECT_EQ(std::string(named.reason),
                      "the server's certificate is not one for door-2.test: its subjectAltName names other hosts");
        }
    }
}

// A bridge whose network goes (its loopback taken down, in a network of the test's own) closes nothing:
// keepalive notices within 30 s on an idle line, as the dialog's watch waits on it.
TEST(NetworkFaults, ABridgeThatVanishesWithoutClosingIsNoticedOnAnIdleLineWithin30Seconds) {
    const ChildReport vanished = RunInChild<ChildReport>([] {
        ChildReport report;
        report.privateWorld = EnterPrivateNetwork();
        FaultProxy peer(0, {});
        NetworkLine line;
        report.opened = line.Open(peer.Url("tcp")).Ok();
        SetLoopback(false);
        report.outcome = line.WaitHangup(30000).outcome;
        report.Say(line.Trouble());
        return report;
    });
    if (!vanished.privateWorld) {
        GTEST_SKIP() << "no network namespace to be had (not root): the machine's own network is never cut";
    }
    ASSERT_TRUE(vanished.opened);
    EXPECT_EQ(vanished.outcome, LineOutcome::HungUp) << "not a time-out of the 30 s wait";
    EXPECT_NE(std::string(vanished.reason).find("stopped answering"), std::string::npos) << vanished.reason;
}

}  // namespace
