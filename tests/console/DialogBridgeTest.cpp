/*
 * Runs the dialog against the simulated module reached through a ser2net bridge on loopback. The
 * fixture can rebuild the bridge with another stack and URL scheme, restarting the dialog on it
 * and collecting its warnings in a vector. The tests cover a bridge that disappears while the
 * dialog is idle, the baud rate box setting an RFC 2217 bridge's line, a raw TCP bridge where the
 * rate goes nowhere and Set BaudRate is refused before sending, and warnings given once per
 * connection for passwords and templates on a plain line.
 */
#include <QComboBox>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "network/PortLine.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "tests/console/DialogFixture.h"
#include "tests/support/Ser2net.h"

namespace {

// The dialog given COM1=URL as --port gives it: ser2net on loopback in front of the module, and the
// warnings the program writes to standard error.
class BridgedDialog : public DialogTest {
protected:
    // Every test starts on an RFC 2217 bridge; a test may call Bridge again for another stack.
    void SetUp() override {
        DialogTest::SetUp();
        Bridge("telnet(rfc2217)", "rfc2217");
    }

    // ser2net with one connection of this stack in front of the module; the dialog started afresh on it.
    void Bridge(const std::string& stack, const std::string& scheme) {
        // The running dialog is destroyed before the old bridge is replaced, so no dialog is left
        // on a URL that is going away.
        m_dialog.reset();
        // One ser2net connection with the given stack, serving the module's device path; the raw
        // test passes an empty stack with the tcp scheme.
        m_bridge = std::make_unique<Ser2net>(std::vector<Ser2net::Connection>{{stack, m_module->DevicePath()}});
        std::string error;
        ASSERT_TRUE(m_bridge->Ready(error)) << error;
        m_url = m_bridge->Url(scheme);
        // COM1, index 0, is mapped to the bridge's URL, and a new dialog is started on the
        // PortLine.
        MapComPort(0, m_url);
        StartDialog(m_line, m_prompts);
        // Warnings are collected here so tests can check their text and count.
        m_dialog->SetWarnings([this](const std::string& text) { m_warnings.push_back(text); });
    }

    // The box index is the rate's position in kBaudRates, so this relies on the box listing rates
    // in that table's order.
    void ChooseRate(int id, std::uint32_t rate) {
        const auto at = std::find(kBaudRates.begin(), kBaudRates.end(), rate);
        static_cast<QComboBox*>(m_dialog->Control(id))->setCurrentIndex(static_cast<int>(at - kBaudRates.begin()));
    }

    // True when any packet the module received carries the code.
    bool ModuleWasSent(std::uint16_t code) {
        const std::vector<sim::HostPacket> packets = ModulePackets();
        return std::any_of(packets.begin(), packets.end(), [code](const sim::HostPacket& p) { return p.code == code; });
    }

    // The line the dialog opens ports through; it outlives each dialog the fixture restarts.
    PortLine m_line;
    std::unique_ptr<Ser2net> m_bridge;
    std::string m_url;
    // Every warning the dialog has given, in order.
    std::vector<std::string> m_warnings;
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
    // Connect becoming enabled again within five seconds, with no command in flight, shows the
    // dialog dropped the connection on its own.
    ASSERT_TRUE(WaitFor([&] { return Enabled(IDC_CONNECT); }, 5000)) << "noticed without a command";
    ExpectDisconnected();
    // Exactly one message, the receive failure, is shown.
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].text, kReceiveFailed);
    EXPECT_FALSE(m_line.IsOpen()) << "the connection is let go";
}

// The module hears 57600 alone and ser2net starts its line at 115200: only the rate the host sets over
// the COM port option reaches it.
TEST_F(BridgedDialog, OnRfc2217TheBaudRateBoxSetsTheBridgeAndSetBaudRateGoesOn) {
    // The restart replaces the module, so the bridge is rebuilt in front of its new device.
    Restart(FastModule(), {.moduleBaud = 57600});
    Bridge("telnet(rfc2217)", "rfc2217");
    // The rate is chosen before Connect because the rate box takes effect at the next connect.
    ChooseRate(IDC_BAUD_RATE, 57600);
    Connect();
    Choose(CMD_SET_BAUDRATE);
    // Set BaudRate asks for the same 57600, so the module stays reachable after it answers.
    ChooseRate(IDC_PARAM_BAUD_RATE, 57600);
    Click(IDC_SEND);
    ASSERT_TRUE(WaitForEnd());
    // A reply arriving at all shows the bridge's line was moved to 57600 through the COM port
    // option.
    EXPECT_TRUE(Text(IDC_RESULT).startsWith("Result : Success\r\nBaudRate: 57600")) << Text(IDC_RESULT).toStdString();
    EXPECT_EQ(LastModulePacket().code, CMD_SET_BAUDRATE);
    EXPECT_TRUE(m_prompts.messages.empty()) << m_prompts.Texts().join("\n").toStdString();
    // On RFC 2217 the rate does reach the bridge, so no warning is given.
    EXPECT_TRUE(m_warnings.empty());
}

TEST_F(BridgedDialog, OnARawBridgeTheRateIsSaidToGoNowhereAndSetBaudRateIsRefusedUnsent) {
    // An empty stack with the tcp scheme gives a bridge without the COM port option.
    Bridge("", "tcp");
    Connect();
    // The warning names the URL and the rate from the Baud Rate box, 115200 here as nothing else
    // was chosen.
    const std::string kept =
        "the bridge at " + m_url + " keeps its own rate: the Baud Rate box's 115200 is sent nowhere";
    EXPECT_EQ(m_warnings, std::vector<std::string>{kept});
    // The same text also lands in the packet log as a row with direction note.
    const auto& rows = m_dialog->PacketLog().Rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [&](const PacketLogRow& row) { return row.direction == "note" && row.result == kept; }));

    // Set BaudRate is stopped before sending: one message, no packet with its code, and the form
    // enabled again.
    Choose(CMD_SET_BAUDRATE);
    Click(IDC_SEND);
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].text.toStdString(),
              "Set BaudRate is refused on " + m_url +
                  ": the bridge keeps its own rate, and the module would no longer be reached.");
    EXPECT_EQ(m_prompts.messages[0].detail, "Nothing was sent to the module.");
    EXPECT_FALSE(ModuleWasSent(CMD_SET_BAUDRATE));
    EXPECT_TRUE(Enabled(IDC_SEND)) << "the form is ready again";

    // Other commands still go through, and the rate warning is not repeated.
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(LastModulePacket().code, CMD_GET_FW_VERSION);
    EXPECT_EQ(m_warnings.size(), 1u) << "said once, at the connection";
}

// Once a connection for each kind, as the command that carries it is sent.
TEST_F(BridgedDialog, APasswordOrATemplateOnAPlainLineIsWarnedOfOnceAConnection) {
    // The expected warning when a device password goes over a line without +tls.
    const std::string password =
        m_url + " is a plain network line: a device password can be read on the way (a +tls port keeps it private)";
    Connect();
    // Sent twice; the second send must not add a warning.
    for (int time = 0; time < 2; ++time) {
        Send(CMD_AUTHORIZE_DEVICE_PASSWORD, "00000000000000");
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(LastModulePacket().code, CMD_AUTHORIZE_DEVICE_PASSWORD);
    }
    EXPECT_EQ(m_warnings, std::vector<std::string>{password});
    // Read Template asks where to save the file, and the queued choice answers that prompt with a
    // path in the home directory.
    m_prompts.fileChoices.push_back(QString::fromStdString(std::string(std::getenv("HOME")) + "/one.fpt"));
    Send(CMD_READ_TEMPLATE, "1");
    ASSERT_TRUE(WaitForEnd());
    // A template is a second kind of warning, counted apart from the password.
    ASSERT_EQ(m_warnings.size(), 2u);
    EXPECT_EQ(m_warnings[1],
              m_url + " is a plain network line: a template can be read on the way (a +tls port keeps it private)");

    // A new connection starts afresh, so the password warning comes a third time.
    Click(IDC_DISCONNECT);
    Connect();
    Send(CMD_AUTHORIZE_DEVICE_PASSWORD, "00000000000000");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_warnings.size(), 3u) << "told again in a new connection";
}

}  // namespace
