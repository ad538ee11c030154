#include <memory>
#include <string>
#include <vector>

#include "network/PortLine.h"
#include "protocol/CommandSet.h"
#include "tests/console/DialogFixture.h"
#include "tests/support/Ser2net.h"

namespace {

// The dialog given COM1=rfc2217://... as --port gives it: ser2net on loopback in front of the module.
class BridgedDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_bridge =
            std::make_unique<Ser2net>(std::vector<Ser2net::Connection>{{"telnet(rfc2217)", m_module->DevicePath()}});
        std::string error;
        ASSERT_TRUE(m_bridge->Ready(error)) << error;
        MapComPort(0, m_bridge->Url("rfc2217"));
        StartDialog(m_line, m_prompts);
    }

    PortLine m_line;
    std::unique_ptr<Ser2net> m_bridge;
};

TEST_F(BridgedDialog, ConnectsAndRunsCommandsAndABridgeThatGoesIsNoticedWhileIdle) {
    Connect();
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    Send(CMD_GET_ENROLL_COUNT);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(m_prompts.messages.empty()) << m_prompts.Texts().join("\n").toStdString();
    EXPECT_EQ(LastModulePacket().code, CMD_GET_ENROLL_COUNT);

    m_bridge->Stop();  // the bridge's connection closes, as an adapter is pulled
    ASSERT_TRUE(WaitFor([&] { return Enabled(IDC_CONNECT); }, 5000)) << "noticed without a command";
    ExpectDisconnected();
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].text, kReceiveFailed);
    EXPECT_FALSE(m_line.IsOpen()) << "the connection is let go";
}

}  // namespace
