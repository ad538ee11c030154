#include <QComboBox>
#include <QPushButton>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "tests/console/DialogFixture.h"

namespace {

using Commands = DialogTest;

struct CommandCase {
    int index;
    QString param;
    std::vector<std::uint8_t> dat;  // LEN and DAT of the request on the line
    QString result;
    Beep beep;
};

std::vector<std::uint8_t> Word(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

TEST_F(Commands, EveryCommandWithoutADataPhase) {
    sim::ModuleConfig config = FastModule();
    config.duplicationCheck = false;
    Restart(config);
    const std::vector<std::uint8_t> none;
    // In this order on one module: what one command changes, the next may read.
    const CommandCase cases[] = {
        {19, {}, none, "Result : Success\r\nFirmware Version: 1.2", Beep::Success},
        {8, {}, none, "Result : Success\r\nEnroll Count : 3", Beep::Success},
        {7, {}, none, "Result : Success\r\nEmpty ID : 4", Beep::Success},
        {9, "2", Word(2), "Result : Success\r\nStatus : Not Empty", Beep::Success},
        {9, "0012", Word(12), "Result : Success\r\nStatus : Empty", Beep::Success},
        {0, "1", Word(1), "Result : Success\r\nTemplate No : 1", Beep::Success},
        {1, {}, none, "Result : Success\r\nTemplate No : 1", Beep::Success},
        {3, "5", Word(5), "Result : Success\r\nTemplate No : 5", Beep::Success},
        {4, "3000", Word(3000), "Result : Success\r\nTemplate No : 3000", Beep::Success},
        {25, {}, none, "Result : Success\r\nTemplate No : 0", Beep::Success},
        {10, {}, none, "Result : Fail\r\nBroken Template no Exist", Beep::Failure},
        {13, "4", Word(4), "Result : Success\r\nSecurity Level : 4", Beep::Success},
        {14, {}, none, "Result : Success\r\nSecurity Level : 4", Beep::Success},
        {15, "20", Word(20), "Result : Success\r\nFinger Time Out: 20 s", Beep::Success},
        {16, {}, none, "Result : Success\r\nFinger Time Out: 20 s", Beep::Success},
        {17, "9", Word(9), "Result : Success.\nDevice ID : 9", Beep::Success},
        {18, {}, none, "Result : Success.\nDevice ID : 9", Beep::Success},
        {20, {}, none, "Finger not Detected.", Beep::Success},
        {21,
         {},
         Word(2),
         "Result : Success\r\nBaudRate: 19200\r\nYou need to restart unit before the new setting will take effect.",
         Beep::Success},
        {22, "1", Word(1), "Result : Success\r\nDuplication Check : ON", Beep::Success},
        {23, {}, none, "Result : Success\r\nDuplication Check : ON", Beep::Success},
        {24, {}, none, "Result : Success.", Beep::Success},
        {30, {}, none, "Result : Success.\nDevice ID : QUILLON-SIM", Beep::Success},
        {31, {}, std::vector<std::uint8_t>(14, 0), "Result : Success.", Beep::Success},
        {32,
         "ABCDEFGHIJKLMN",
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N'},
         "Result : Success.",
         Beep::Success},
        {33, {}, none, "Result : Success\r\nRunning ISP. Can you programming.", Beep::Success},
        {34, {}, none, "Result : Success\r\nClear Device Password:.\r\n", Beep::Success},
        {5, "2", Word(2), "Result : Success\r\nTemplate No : 2", Beep::Success},
        {5, "2", Word(2), "Result : Fail\r\nThis Template is Already Empty", Beep::Failure},
        {6, {}, none, "Result : Success\r\nCleared Template Count : 4", Beep::Success},
        {1, {}, none, "Result : Fail\r\nAll Templates are Empty", Beep::Failure},
    };
    Connect();
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(CommandTable[c.index].name);
        m_prompts.Clear();
        Send(c.index, c.param);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Text(IDC_RESULT), c.result);
        EXPECT_EQ(m_prompts.beeps, std::vector<Beep>{c.beep});
        EXPECT_TRUE(m_prompts.messages.empty());

        const sim::HostPacket request = LastModulePacket();
        EXPECT_EQ(request.code, CommandTable[c.index].code);
        EXPECT_EQ(ReadWord(request.bytes.data(), OFFSET_LEN), c.dat.size());
        EXPECT_TRUE(std::equal(c.dat.begin(), c.dat.end(), request.bytes.begin() + OFFSET_DATA));
        // The packet shown is the packet sent.
        EXPECT_EQ(Text(IDC_CMD), QString::asprintf("%04X", request.code));
        EXPECT_EQ(Text(IDC_COMMAND_CKS), QString::asprintf("%04X", ReadWord(request.bytes.data(), 22)));
        EXPECT_EQ(Text(IDC_RCM), QString::asprintf("%04X", request.code));
        // The command is over: the form is ready for the next one.
        EXPECT_TRUE(Enabled(IDC_SEND));
        EXPECT_TRUE(Enabled(IDC_COMMAND));
        EXPECT_TRUE(Enabled(IDC_DISCONNECT));
        EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
    }
    EXPECT_EQ(Text(IDC_SECURITY_LEVEL), "4");
    EXPECT_EQ(Text(IDC_FINGER_TIME_OUT), "20 s");
}

TEST_F(Commands, CommandPacketFieldsAndDumps) {
    Connect();
    Send(0, "5");  // Verify 5: nothing enrolled there
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_CMD), "0101");
    EXPECT_EQ(Text(IDC_COMMAND_DAT), "05  00  ");
    EXPECT_EQ(Text(IDC_COMMAND_CKS), "0108");
    EXPECT_EQ(Text(IDC_COMMAND_HEX),
              "55  AA  01  01  02  00  05  00  00  00  \r\n"
              "       00  00  00  00  00  00  00  00  00  00  \r\n"
              "       00  00  08  01  ");
    EXPECT_EQ(Text(IDC_RET), "0001");
    EXPECT_EQ(Text(IDC_RESPONSE_DAT), "0013");
    Send(6);  // a command without parameter shows an empty DAT
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_COMMAND_DAT), "");
    EXPECT_EQ(Text(IDC_RET), "0000");
}

TEST_F(Commands, BaudRateBoxSendsItsSelectionPlusOne) {
    Connect();
    auto* box = static_cast<QComboBox*>(m_dialog->Control(IDC_PARAM_BAUD_RATE));
    for (const auto& [selection, sent] : {std::pair{0, 1}, std::pair{4, 5}}) {
        Choose(21);
        box->setCurrentIndex(selection);
        Click(IDC_SEND);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(LastModulePacket().bytes[OFFSET_DATA], sent);
    }
}

TEST_F(Commands, LedAlternatesItsValueAndCaptionAcrossAReconnect) {
    Connect();
    EXPECT_EQ(Caption(IDC_LED), "LED ON");
    const struct {
        std::uint8_t sent;
        const char* caption;
    } presses[] = {{1, "SLED Off"}, {0, "SLED On"}, {1, "SLED Off"}};
    for (std::size_t i = 0; i < std::size(presses); ++i) {
        if (i == 2) {
            Click(IDC_DISCONNECT);
            Connect();
        }
        Click(IDC_LED);
        EXPECT_EQ(Caption(IDC_LED), presses[i].caption);
        ASSERT_TRUE(WaitFor([this] { return !m_dialog->ExchangeRunning(); }));
        const sim::HostPacket packet = LastModulePacket();
        EXPECT_EQ(packet.code, CMD_SLED_CONTROL);
        EXPECT_EQ(packet.bytes[OFFSET_DATA], presses[i].sent);
        EXPECT_EQ(Text(IDC_RESULT), "") << "the LED's response has no text";
        EXPECT_EQ(Text(IDC_RCM), "0124");
        EXPECT_EQ(Text(IDC_RESPONSE_HEX), "");
        EXPECT_TRUE(Enabled(IDC_LED));
        EXPECT_TRUE(Enabled(IDC_DISCONNECT));
    }
    EXPECT_TRUE(m_prompts.beeps.empty());
}

TEST_F(Commands, LedDoesNotClearTheEnrollmentMark) {
    Connect();
    Send(25);  // Enroll And Store in RAM
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(m_dialog->EnrollStored());
    Click(IDC_LED);
    ASSERT_TRUE(WaitFor([this] { return !m_dialog->ExchangeRunning(); }));
    EXPECT_TRUE(m_dialog->EnrollStored());
    Send(19);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(m_dialog->EnrollStored());
}

TEST_F(Commands, SendAndLedWaitWhileAnExchangeRuns) {
    OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
    Connect();
    Send(1);  // Identify: waits for a finger
    EXPECT_FALSE(Enabled(IDC_SEND));
    EXPECT_FALSE(Enabled(IDC_LED));
    EXPECT_TRUE(Enabled(IDC_FP_CANCEL));
    PlaceFinger(2);
    ASSERT_TRUE(WaitForResult("Release your finger"));
    EXPECT_FALSE(Enabled(IDC_LED));
    LiftFinger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(Enabled(IDC_SEND));
    EXPECT_TRUE(Enabled(IDC_LED));
}

TEST_F(Commands, SendWithoutAChosenCommandDoesNothing) {
    Connect();
    Click(IDC_LED);  // its end enables S E N D and the box although nothing is chosen
    ASSERT_TRUE(WaitFor([this] { return !m_dialog->ExchangeRunning(); }));
    EXPECT_EQ(static_cast<QComboBox*>(m_dialog->Control(IDC_COMMAND))->currentIndex(), -1);
    EXPECT_FALSE(Enabled(IDC_SEND));
    const std::size_t before = ModulePackets().size();
    m_dialog->OnSend();
    EXPECT_EQ(ModulePackets().size(), before);
    EXPECT_TRUE(m_prompts.messages.empty());
}

}  // namespace
