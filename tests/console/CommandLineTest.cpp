/*
 * Tests ParseHostOptions over whole argument lists. An accepted list fills HostOptions: the port
 * map, logging, tracing, the simulated module's start options, the speed of its line and the TLS
 * files and timeout for network ports. Malformed or incomplete lists are refused with a non-empty
 * reason. Qt's own single-dash options are let through, and help or version requests parse
 * successfully with a flag set instead of failing.
 */
#include <gtest/gtest.h>

#include "console/CommandLine.h"

namespace {

TEST(CommandLine, OptionsAndTheirMistakes) {
    // Options come as --name value or --name=value. COMn maps to index n-1, so COM2 gives 1 and
    // COM8 gives 7, and the path after the equals sign is kept whole.
    const Result<HostOptions> parsed =
        ParseHostOptions({"--simulate", "--trace", "--port", "COM2=/dev/ttyACM0", "--port=COM8=/dev/x", "--log",
                          "packets.log", "--log-window", "--enrolled", "3", "--finger-mode", "manual", "--pace",
                          "--baud", "9600", "--fault", "silent@0x0112"});
    ASSERT_TRUE(parsed) << parsed.Reason();
    const HostOptions& options = *parsed;
    EXPECT_TRUE(options.simulate);
    EXPECT_TRUE(options.trace);
    ASSERT_EQ(options.ports.size(), 2u);
    EXPECT_EQ(options.ports[0].index, 1);
    EXPECT_EQ(options.ports[0].path, "/dev/ttyACM0");
    EXPECT_EQ(options.ports[1].index, 7);
    EXPECT_EQ(options.logPath, "packets.log");
    EXPECT_TRUE(options.logWindow);
    // The simulated module's start options, read as quillon-sim reads them.
    const sim::ModuleConfig& module = options.simulator.config;
    // --enrolled, --finger-mode and --fault fill the simulated module's config, while --pace and
    // --baud fill its line.
    EXPECT_EQ(module.preEnrolled, 3);
    EXPECT_EQ(module.fingerMode, sim::FingerMode::Manual);
    EXPECT_TRUE(options.simulator.line.paced);
    EXPECT_EQ(options.simulator.line.moduleBaud, 9600u);
    ASSERT_EQ(module.faults.size(), 1u);
    // silent@0x0112 gives a Silent fault limited to the command code 0x0112.
    EXPECT_EQ(module.faults[0].kind, sim::FaultKind::Silent);
    EXPECT_EQ(module.faults[0].onlyForCode, 0x0112);

    // Each list must fail on its own: --port without a value or with COM0, an unknown option,
    // --log without a path, --enrolled or --pace without the rest of the first list, --cert alone,
    // and a zero connect timeout.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port"},
                                                {"--port", "COM0=/dev/x"},
                                                {"--verbose"},
                                                {"--log"},
                                                {"--enrolled", "3"},
                                                {"--pace"},
                                                {"--cert", "client.pem"},
                                                {"--connect-timeout", "0"}}) {
        const Result<HostOptions> rejected = ParseHostOptions(bad);
        // The first argument names the failing list in the test output.
        EXPECT_FALSE(rejected) << bad[0];
        EXPECT_FALSE(rejected.Reason().empty()) << bad[0];
    }
}

TEST(CommandLine, AModuleBehindABridgeAndTheOptionsOfItsLine) {
    const Result<HostOptions> parsed =
        ParseHostOptions({"--port", "COM3=rfc2217+tls://[::1]:7000", "--ca", "ca.pem", "--cert", "client.pem", "--key",
                          "client.key", "--connect-timeout", "2500"});
    ASSERT_TRUE(parsed) << parsed.Reason();
    ASSERT_EQ(parsed->ports.size(), 1u);
    EXPECT_EQ(parsed->ports[0].index, 2);
    EXPECT_EQ(parsed->ports[0].path, "rfc2217+tls://[::1]:7000");
    // --ca, --cert and --key fill the TLS file names, and --connect-timeout is read in
    // milliseconds.
    EXPECT_EQ(parsed->network.tls.caFile, "ca.pem");
    EXPECT_EQ(parsed->network.tls.certFile, "client.pem");
    EXPECT_EQ(parsed->network.tls.keyFile, "client.key");
    EXPECT_EQ(parsed->network.connectTimeoutMs, 2500u);
}

TEST(CommandLine, QtsOwnOptionsAreLeftToQt) {
    // -platform is skipped together with its value, as are -reverse and -style fusion, and
    // --simulate between them is still read.
    const Result<HostOptions> options =
        ParseHostOptions({"-platform", "offscreen", "--simulate", "-reverse", "-style", "fusion"});
    ASSERT_TRUE(options) << options.Reason();
    EXPECT_TRUE(options->simulate);
    // Help and version flags are not errors: each parses and sets one of the two flags, and either
    // flag satisfies the check.
    for (const char* flag : {"--help", "-h", "--version"}) {
        const Result<HostOptions> asked = ParseHostOptions({flag});
        ASSERT_TRUE(asked) << flag;
        EXPECT_TRUE(asked->help || asked->version) << flag;
    }
}

}  // namespace
