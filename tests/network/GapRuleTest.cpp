#include <gtest/gtest.h>

#include <chrono>

#include "protocol/CommandSet.h"
#include "session/ConnectSequence.h"
#include "session/ModuleCommand.h"
#include "simulator/Templates.h"
#include "tests/network/BridgedModule.h"
#include "tests/support/FaultProxy.h"

namespace {

using namespace std::chrono_literals;

// ser2net's stock settings forward what the module sends 64 bytes at a time, and a network may hold each
// piece as long as it likes: a pause four times the serial line's 30 ms still falls inside one packet.
TEST(GapRule, APacketInPiecesAPauseApartIsWholeWhereTheSerialPauseWouldHaveCutIt) {
    BridgedModule bridged("telnet(rfc2217)");
    FaultProxy splitting(bridged.Bridge().Port(), {.pieceSize = 64, .pieceGap = 120ms});
    NetworkSession session;
    ASSERT_TRUE(OpenModulePort(session.connection, splitting.Url("rfc2217"), 115200).Ok());
    const CommandOutcome read = RunModuleCommand(session.Module(), CMD_READ_TEMPLATE, 2);
    EXPECT_TRUE(read.Succeeded()) << read.Reason();
    EXPECT_EQ(read.received, sim::MakeTemplate(2));
    EXPECT_GE(splitting.Passed(), 24u + 6 + 498 + 2);
    EXPECT_TRUE(session.heard.failures.empty());
}

// A packet that stops coming is a broken one once the network's pause has passed: the read ends then,
// with what came, rather than at its time-out.
TEST(GapRule, APacketCutShortEndsOnTheNetworksPauseNotOnTheTimeOut) {
    BridgedModule bridged("telnet(rfc2217)");
    FaultProxy holding(bridged.Bridge().Port(), {.holdAfter = 24 + 100});
    NetworkSession session;
    session.connection.SetNormalTimeout(60000);
    ASSERT_TRUE(OpenModulePort(session.connection, holding.Url("rfc2217"), 115200).Ok());
    const CommandOutcome read = RunModuleCommand(session.Module(), CMD_READ_TEMPLATE, 2);
    EXPECT_TRUE(read.LineFailed());
    EXPECT_TRUE(session.heard.failures.empty()) << "a broken frame, not a time-out: " << session.heard.failures[0];
    EXPECT_TRUE(session.line.IsOpen());
}

}  // namespace
