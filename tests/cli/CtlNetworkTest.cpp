/*
 * Runs quillonctl against the simulated module through ser2net on loopback. Each test first builds
 * a bridge with one connection stack in front of the module's device and gets back its URL. The
 * test then runs commands with that URL as --port. The tests compare answers with the direct
 * device and check the warnings given for plain lines. They also cover refusals on a raw bridge,
 * TLS verification, and failures when nothing listens or the bridge closes partway through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "tests/cli/CtlFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/NamedRows.h"
#include "tests/support/Ser2net.h"
#include "tests/support/TestCertificates.h"

namespace {

// quillonctl reaching the simulated module through ser2net on loopback, as a door's module is reached.
class CtlBridge : public Ctl {
protected:
    // ser2net in front of the module with one connection of this stack; its URL with the scheme.
    std::string Bridge(const std::string& stack, const std::string& scheme) {
        // Assigning here replaces any bridge an earlier call started, and m_bridge keeps it
        // running until the fixture is destroyed.
        m_bridge = std::make_unique<Ser2net>(std::vector<Ser2net::Connection>{{stack, m_module->DevicePath()}});
        std::string error;
        // The check is EXPECT rather than ASSERT, so a bridge that is not ready still returns its
        // URL. The later runs then fail with their own errors.
        EXPECT_TRUE(m_bridge->Ready(error)) << error;
        return m_bridge->Url(scheme);
    }

    static int RunOn(const std::string& port, const std::vector<std::string>& words, std::string* output,
                     std::string* errors) {
        // --port comes first and the caller's words follow, so the URL stands in for the device
        // path given by Run.
        std::vector<std::string> args = {"--port", port};
        args.insert(args.end(), words.begin(), words.end());
        return ChildProcess::Run(QUILLONCTL_BINARY, args, output, errors);
    }

    bool ModuleWasSent(std::uint16_t code) {
        const std::vector<std::uint16_t> codes = CodesSent();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

    std::unique_ptr<Ser2net> m_bridge;
};

struct Plain {
    const char* name;
    const char* stack;
    const char* scheme;
};

// Gives each parameter row its name in test output, instead of a byte dump of the struct.
void PrintTo(const Plain& row, std::ostream* out) {
    *out << row.name;
}

class CtlPlainBridge : public CtlBridge, public ::testing::WithParamInterface<Plain> {};

TEST_P(CtlPlainBridge, CommandsRunOneAfterAnotherAsOnTheDeviceAndTemplatesCarryAWarning) {
    const std::string url = Bridge(GetParam().stack, GetParam().scheme);
    std::string direct, bridged, errors;
    ASSERT_EQ(Run({"get-fw-version"}, &direct), 0);
    ASSERT_EQ(RunOn(url, {"get-fw-version"}, &bridged, &errors), 0) << errors;
    // A bridged answer must match the direct one byte for byte. An empty error stream means
    // get-fw-version gets no plain-line warning, unlike the template-carrying commands below.
    EXPECT_EQ(bridged, direct);
    EXPECT_EQ(errors, "");

    ASSERT_EQ(RunOn(url, {"backup", Path("doors")}, nullptr, &errors), 0) << errors;
    EXPECT_NE(errors.find("quillonctl: warning: " + url +
                          " is a plain network line: the module's templates can be read on the way"),
              std::string::npos)
        << errors;
    ASSERT_EQ(RunOn(url, {"read-template", "2", "--out", Path("two.bin")}, nullptr, &errors), 0) << errors;
    EXPECT_NE(errors.find("a template can be read on the way"), std::string::npos) << errors;
}

// The first two rows are the same raw TCP bridge reached by the "tcp" and "socket" schemes. The
// third row puts the RFC 2217 telnet stack in front of the port.
INSTANTIATE_TEST_SUITE_P(Bridges, CtlPlainBridge,
                         ::testing::Values(Plain{"Raw", "", "tcp"}, Plain{"RawAsSocket", "", "socket"},
                                           Plain{"Rfc2217", "telnet(rfc2217)", "rfc2217"}),
                         RowName());

TEST_F(CtlBridge, ARawBridgeKeepsItsRateSoNoneIsSearchedAndSetBaudRateIsRefusedUnsent) {
    const std::string url = Bridge("", "tcp");
    std::string output, errors;
    // Only the notice is printed: with a raw bridge, "auto" is accepted but no rate search is
    // made.
    EXPECT_EQ(RunOn(url, {"--baud", "auto", "get-fw-version"}, &output, &errors), 0) << errors;
    EXPECT_EQ(errors, "quillonctl: the bridge at " + url + " keeps its own rate: none is searched\n");

    EXPECT_EQ(RunOn(url, {"set-baudrate", "57600"}, &output, &errors), 2);
    EXPECT_EQ(errors, "quillonctl: Set BaudRate is refused on " + url +
                          ": the bridge keeps its own rate, and the module would no longer be reached\n");
    // Exit 2 together with no CMD_SET_BAUDRATE in the sent codes shows the refusal happens before
    // anything goes out.
    EXPECT_FALSE(ModuleWasSent(CMD_SET_BAUDRATE));
}

TEST_F(CtlBridge, ATlsBridgeIsVerifiedAgainstTheCaGivenAndRefusedWithoutIt) {
    std::string error;
    const TestCertificates& certificates = TestCertificates::Get(error);
    ASSERT_TRUE(error.empty()) << error;
    const std::string url = Bridge(
        "telnet(rfc2217),ssl(key=" + certificates.serverKey + ",cert=" + certificates.serverCert + ")", "rfc2217+tls");
    std::string output, errors;
    EXPECT_EQ(RunOn(url, {"--ca", certificates.caFile, "backup", Path("door")}, &output, &errors), 0) << errors;
    EXPECT_EQ(errors.find("plain network line"), std::string::npos) << errors;

    // The same TLS URL without --ca fails verification, so the run ends as a connection failure
    // with exit 3.
    EXPECT_EQ(RunOn(url, {"get-fw-version"}, &output, &errors), 3);
    EXPECT_NE(errors.find("the server's certificate does not verify"), std::string::npos) << errors;
    // --cert given alone is an argument error, exit 2, caught before any connection is made.
    EXPECT_EQ(RunOn(url, {"--cert", certificates.clientCert, "get-fw-version"}, &output, &errors), 2);
    EXPECT_NE(errors.find("--cert and --key go together"), std::string::npos) << errors;
}

TEST_F(CtlBridge, NothingListeningIsExitThreeWithTheReasonWithinTheConnectTime) {
    // The URL points at a loopback port that nothing listens on.
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(FreePort());
    std::string output, errors;
    EXPECT_EQ(RunOn(url, {"--connect-timeout", "2000", "get-fw-version"}, &output, &errors), 3);
    // rfind at position 0 checks that the errors begin with this line, not just that they contain
    // it.
    EXPECT_EQ(errors.rfind("quillonctl: Failed to open " + url + " port!\n", 0), 0u) << errors;
    EXPECT_NE(errors.find("127.0.0.1"), std::string::npos) << errors;
}

// A bridge that closes in the middle of an answer: exit 3 at once, with what the line knows of it, never
// a silent module's advice.
TEST_F(CtlBridge, ABridgeThatClosesMidAnswerIsExitThreeWithItsReason) {
    Bridge("telnet(rfc2217)", "rfc2217");
    FaultProxy cutting(m_bridge->Port(), {.closeAfter = 24 + 100});
    const std::string url = cutting.Url("rfc2217");
    std::string output, errors;
    // The 60-second timeout is far above the cut, so exit 3 must come from the closed connection,
    // not from waiting. The absence of "no answer in" below confirms it.
    EXPECT_EQ(RunOn(url, {"--timeout", "60000", "read-template", "1", "--out", "t.fpt"}, &output, &errors), 3);
    EXPECT_NE(errors.find("the bridge at " + url.substr(10) + " closed the connection"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("no answer in"), std::string::npos) << errors;
}

}  // namespace
