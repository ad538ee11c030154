#include <gtest/gtest.h>

#include "network/PortLine.h"
#include "protocol/Connection.h"
#include "session/ConnectSequence.h"
#include "tests/network/BridgedModule.h"
#include "tests/support/FaultProxy.h"

namespace {

// One line for whatever a port names: the module on its device, the module behind a bridge, and back,
// on one connection as the dialog holds it.
TEST(PortLine, OpensADeviceOrABridgeAsThePortTextNamesIt) {
    sim::ModuleHost local(FastModule());
    std::string error;
    ASSERT_TRUE(local.Start(&error)) << error;
    BridgedModule bridged("telnet(rfc2217)");
    PortLine line;
    Connection connection(line);
    HeardFailures heard;
    for (const std::string& port : {local.DevicePath(), bridged.Url("rfc2217"), local.DevicePath()}) {
        const Status opened = OpenModulePort(connection, port, 115200);
        ASSERT_TRUE(opened.Ok()) << port << ": " << opened.Reason();
        EXPECT_EQ(line.Network() != nullptr, port.find("://") != std::string::npos) << port;
        EXPECT_EQ(ProbeModule(connection, heard), QueryOutcome::Answered) << port;
        line.Close();
        EXPECT_FALSE(line.IsOpen());
    }
}

// A wake that comes before a bridge is reached (Ctrl+C as quillonctl connects) ends the opening.
TEST(PortLine, AWakeReachesANetworkLineThatIsBeingOpened) {
    FaultProxy silent(0, {});
    PortLine line({.connectTimeoutMs = 120000});
    line.Wake();
    const Status opened = line.Open(silent.Url("rfc2217"));
    EXPECT_EQ(opened.OsError(), ECANCELED) << opened.Reason();
    line.WithdrawWake();
}

}  // namespace
