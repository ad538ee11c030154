/*
 * Checks how the network line handles TLS to a ser2net bridge: server certificates that do not
 * verify, a bridge that demands a client certificate, a host name matched against certificate
 * names, a plain bridge reached with a TLS scheme, and certificate files that cannot be used. Each
 * test builds a bridge stack with an ssl stage from the shared test certificates, opens a
 * NetworkLine or a full session with chosen CA and client files, and compares the Status reason
 * word for word. Where the opening must fail, an empty packet log in the simulated engine shows no
 * byte reached the module.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/NetworkLine.h"
#include "session/ConnectSequence.h"
#include "tests/network/BridgedModule.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TestCertificates.h"

namespace {

// EXPECT rather than ASSERT, since googletest's ASSERT cannot be used in a function that returns a
// value; a failure still marks the test.
const TestCertificates& Certificates() {
    std::string error;
    const TestCertificates& certificates = TestCertificates::Get(error);
    EXPECT_TRUE(error.empty()) << error;
    return certificates;
}

// `more` goes inside the ssl options, so ",clientauth,CA=f" makes the stage end
// "cert=C,clientauth,CA=f)".
std::string TlsStack(const std::string& cert, const std::string& key, const std::string& more = {}) {
    return "telnet(rfc2217),ssl(key=" + key + ",cert=" + cert + more + ")";
}

// Nothing reached the module: the connection never carried a byte in plain.
bool ModuleHeardNothing(BridgedModule& bridged) {
    return bridged.Module().WithEngine([](sim::ModuleEngine& engine) { return engine.ReceivedPackets().empty(); });
}

// One way a server certificate fails to verify, with the exact reason the open must give.
struct Refusal {
    const char* name;
    bool wrongHost;      // the bridge shows a certificate for another address
    const char* caFile;  // "ca", "other" or "" (the system's trust store)
    const char* reason;
};

void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class TlsRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TlsRefusal, ACertificateThatDoesNotVerifyEndsTheOpeningWithWhyAndNothingGoesInPlain) {
    const Refusal& row = GetParam();
    const TestCertificates& certificates = Certificates();
    BridgedModule bridged(row.wrongHost ? TlsStack(certificates.wrongHostCert, certificates.wrongHostKey)
                                        : TlsStack(certificates.serverCert, certificates.serverKey));
    const std::string ca = row.caFile;
    // Maps the row's CA choice to a file; "" leaves the CA path empty, the case the rows describe
    // as the system's trust store.
    NetworkLine line({.tls = {ca == "ca"      ? certificates.caFile
                              : ca == "other" ? certificates.otherCaFile
                                              : "",
                              {},
                              {}}});
    // Opening the line alone must fail, leave it closed, and let nothing reach the module.
    const Status opened = line.Open(bridged.Url("rfc2217+tls"));
    EXPECT_FALSE(opened.Ok());
    EXPECT_EQ(opened.Reason(), row.reason);
    EXPECT_FALSE(line.IsOpen());
    EXPECT_TRUE(ModuleHeardNothing(bridged));
}

// Three refusals: a CA that signed other certificates, no CA of its own, and a certificate issued
// for another host.
INSTANTIATE_TEST_SUITE_P(
    Bridges, TlsRefusal,
    ::testing::Values(Refusal{"ByACaThatSignedSomethingElse", false, "other",
                              "the server's certificate does not verify: unable to get local issuer certificate"},
                      Refusal{"ByTheSystemsTrustStore", false, "",
                              "the server's certificate does not verify: unable to get local issuer certificate"},
                      Refusal{
                          "ForAnotherHost", true, "ca",
                          "the server's certificate is not one for 127.0.0.1: its subjectAltName names other hosts"}),
    RowName());

TEST(Tls, ABridgeThatAsksForAClientCertificateTakesTheOneGivenAndSaysSoWithoutOne) {
    const TestCertificates& certificates = Certificates();
    BridgedModule bridged(
        TlsStack(certificates.serverCert, certificates.serverKey, ",clientauth,CA=" + certificates.caFile), "127.0.0.1",
        {}, {"authdir: " + certificates.authDir});

    NetworkLine without({.tls = {certificates.caFile, {}, {}}});
    const Status refused = without.Open(bridged.Url("rfc2217+tls"));
    EXPECT_EQ(refused.Reason(), "the bridge at " + bridged.Url("rfc2217+tls").substr(14) +
                                    " closed the connection right after the TLS handshake: it requires a client "
                                    "certificate, and none was given");

    // With the client certificate and its key, the full connect sequence opens and the probe
    // answers.
    NetworkSession with({.tls = {certificates.caFile, certificates.clientCert, certificates.clientKey}});
    const Status opened = OpenModulePort(with.connection, bridged.Url("rfc2217+tls"), 115200);
    ASSERT_TRUE(opened.Ok()) << opened.Reason();
    EXPECT_EQ(ProbeModule(with.connection, with.heard), QueryOutcome::Answered);
}

// A name is checked against the certificate's names as an address is against its addresses; "localhost"
// may stand for ::1 first, where nothing listens, and the next address is tried.
TEST(Tls, ANameIsCheckedAgainstTheNamesOfTheCertificate) {
    const TestCertificates& certificates = Certificates();
    BridgedModule bridged(TlsStack(certificates.serverCert, certificates.serverKey));
    NetworkSession session({.tls = {certificates.caFile, {}, {}}});
    // The same bridge port, reached by host name instead of address.
    const std::string url = "rfc2217+tls://localhost:" + std::to_string(bridged.Bridge().Port());
    const Status opened = OpenModulePort(session.connection, url, 115200);
    ASSERT_TRUE(opened.Ok()) << opened.Reason();
    EXPECT_EQ(ProbeModule(session.connection, session.heard), QueryOutcome::Answered);
}

TEST(Tls, APlainBridgeIsNeverTakenForATlsOne) {
    BridgedModule telnet("telnet(rfc2217)");
    // A 1-second connect timeout bounds the attempt.
    NetworkLine line({.connectTimeoutMs = 1000, .tls = {Certificates().caFile, {}, {}}});
    const Status opened = line.Open(telnet.Url("rfc2217+tls"));
    EXPECT_FALSE(opened.Ok());
    // Its telnet negotiation is read as a record of no TLS version: said as a port without TLS.
    EXPECT_EQ(opened.Reason().rfind("the server does not speak TLS on this port: what it sent is no TLS record", 0), 0u)
        << opened.Reason();
    EXPECT_TRUE(ModuleHeardNothing(telnet));
}

TEST(Tls, FilesThatCannotServeAreRefusedBeforeAnyConnection) {
    const TestCertificates& certificates = Certificates();
    // Each row pairs TLS files with the start of the reason their open must give; the first row's
    // reason continues with why the file cannot be used.
    const std::pair<TlsFiles, std::string> rows[] = {
        {{"/nonexistent/ca.pem", {}, {}}, "the CA file /nonexistent/ca.pem cannot be used: "},
        {{certificates.caFile, certificates.clientCert, {}},
         "a client certificate needs both its certificate file and its key file"},
        {{certificates.caFile, certificates.clientCert, certificates.serverKey},
         "the key file " + certificates.serverKey + " does not belong to " + certificates.clientCert},
    };
    BridgedModule bridged(TlsStack(certificates.serverCert, certificates.serverKey));
    for (const auto& [files, reason] : rows) {
        NetworkLine line({.tls = files});
        const Status opened = line.Open(bridged.Url("rfc2217+tls"));
        // Compared as a prefix, so the detail after the first row's colon does not affect the
        // check.
        EXPECT_EQ(opened.Reason().substr(0, reason.size()), reason);
    }
}

}  // namespace
