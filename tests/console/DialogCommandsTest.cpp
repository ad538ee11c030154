/*
 * Runs commands through the dialog against the simulated module and checks, for each, the result
 * text, the beep, the request bytes that reached the module and the packet fields the dialog
 * shows. Further tests cover the Set BaudRate box's encoding, the LED button's alternating value
 * and caption, how an LED exchange leaves the enrollment mark, and which controls are enabled
 * while an exchange runs. Every test uses the DialogTest fixture: Connect and Send drive the
 * dialog, WaitForEnd or ExchangeRunning wait for the exchange, and LastModulePacket reads what the
 * module received.
 */
#include <QComboBox>
#include <QPushButton>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "tests/console/DialogFixture.h"

namespace {

using Commands = DialogTest;

// One command with its parameter text, the data bytes expected on the line, and the result text
// and beep expected back.
struct CommandCase {
    std::uint16_t code;
    QString param;
    std::vector<std::uint8_t> dat;  // LEN and DAT of the request on the line
    QString result;
    Beep beep;
};

// A word in two bytes, low byte first: Word(3000) gives 0xB8, 0x0B, as a one-word parameter is
// laid in DAT.
std::vector<std::uint8_t> Word(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

TEST_F(Commands, EveryCommandWithoutADataPhase) {
    // Duplication check starts off; the cases turn it on later and read it back.
    sim::ModuleConfig config = FastModule();
    config.duplicationCheck = false;
    Restart(config);
    const std::vector<std::uint8_t> none;
    // In this order on one module: what one command changes, the next may read.
    const CommandCase cases[] = {
        {CMD_GET_FW_VERSION, {}, none, "Result : Success\r\nFirmware Version: 1.2", Beep::Success},
        {CMD_GET_ENROLL_COUNT, {}, none, "Result : Success\r\nEnroll Count : 3", Beep::Success},
        {CMD_GET_EMPTY_ID, {}, none, "Result : Success\r\nEmpty ID : 4", Beep::Success},
        {CMD_GET_TEMPLATE_STATUS, "2", Word(2), "Result : Success\r\nStatus : Not Empty", Beep::Success},
        {CMD_GET_TEMPLATE_STATUS, "0012", Word(12), "Result : Success\r\nStatus : Empty", Beep::Success},
        {CMD_VERIFY, "1", Word(1), "Result : Success\r\nTemplate No : 1", Beep::Success},
        {CMD_IDENTIFY, {}, none, "Result : Success\r\nTemplate No : 1", Beep::Success},
        {CMD_ENROLL, "5", Word(5), "Result : Success\r\nTemplate No : 5", Beep::Success},
        {CMD_ENROLL_ONE_TIME, "3000", Word(3000), "Result : Success\r\nTemplate No : 3000", Beep::Success},
        {CMD_ENROLL_AND_STORE_IN_RAM, {}, none, "Result : Success\r\nTemplate No : 0", Beep::Success},
        {CMD_GET_BROKEN_TEMPLATE, {}, none, "Result : Fail\r\nBroken Template no Exist", Beep::Failure},
        {CMD_SET_SECURITY_LEVEL, "4", Word(4), "Result : Success\r\nSecurity Level : 4", Beep::Success},
        {CMD_GET_SECURITY_LEVEL, {}, none, "Result : Success\r\nSecurity Level : 4", Beep::Success},
        {CMD_SET_FINGER_TIME_OUT, "20", Word(20), "Result : Success\r\nFinger Time Out: 20 s", Beep::Success},
        {CMD_GET_FINGER_TIME_OUT, {}, none, "Result : Success\r\nFinger Time Out: 20 s", Beep::Success},
        {CMD_SET_DEVICE_ID, "9", Word(9), "Result : Success.\nDevice ID : 9", Beep::Success},
        {CMD_GET_DEVICE_ID, {}, none, "Result : Success.\nDevice ID : 9", Beep::Success},
        {CMD_FINGER_DETECT, {}, none, "Finger not Detected.", Beep::Success},
        {CMD_SET_BAUDRATE,
         {},
         Word(2),
         "Result : Success\r\nBaudRate: 19200\r\nYou need to restart unit before the new setting will take effect.",
         Beep::Success},
        {CMD_SET_DUPLICATION_CHECK, "1", Word(1), "Result : Success\r\nDuplication Check : ON", Beep::Success},
        {CMD_GET_DUPLICATION_CHECK, {}, none, "Result : Success\r\nDuplication Check : ON", Beep::Success},
        {CMD_ENTER_STANDBY_MODE, {}, none, "Result : Success.", Beep::Success},
        {CMD_GET_DEVICE_NAME, {}, none, "Result : Success.\nDevice ID : QUILLON-SIM", Beep::Success},
        {CMD_SET_DEVICE_PASSWORD, {}, std::vector<std::uint8_t>(14, 0), "Result : Success.", Beep::Success},
        {CMD_AUTHORIZE_DEVICE_PASSWORD,
         "ABCDEFGHIJKLMN",
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N'},
         "Result : Success.",
         Beep::Success},
        {CMD_ENTER_ISP_MODE, {}, none, "Result : Success\r\nRunning ISP. Can you programming.", Beep::Success},
        {CMD_CLEAR_DEVICE_PASSWORD, {}, none, "Result : Success\r\nClear Device Password:.\r\n", Beep::Success},
        {CMD_CLEAR_TEMPLATE, "2", Word(2), "Result : Success\r\nTemplate No : 2", Beep::Success},
        {CMD_CLEAR_TEMPLATE, "2", Word(2), "Result : Fail\r\nThis Template is Already Empty", Beep::Failure},
        {CMD_CLEAR_ALL_TEMPLATE, {}, none, "Result : Success\r\nCleared Template Count : 4", Beep::Success},
        {CMD_IDENTIFY, {}, none, "Result : Fail\r\nAll Templates are Empty", Beep::Failure},
    };
    Connect();
    // The cases share one module's state: the module starts with 3 templates, Enroll adds 5,
    // Enroll One Time adds 3000 and Clear Template empties 2, so Clear All reports 4 cleared and
    // the last Identify finds nothing.
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(CommandName(c.code));
        // Prompts are cleared so each case sees only its own beep and messages.
        m_prompts.Clear();
        // An empty parameter usually means no DAT, but Set BaudRate still sends Word(2), taken
        // from its rate box's default selection plus one.
        Send(c.code, c.param);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Text(IDC_RESULT), c.result);
        // Exactly one beep per command, Success or Failure according to the result.
        EXPECT_EQ(m_prompts.beeps, std::vector<Beep>{c.beep});
        EXPECT_TRUE(m_prompts.messages.empty());

        const sim::HostPacket request = LastModulePacket();
        EXPECT_EQ(request.code, c.code);
        // LEN is read from the request and must equal the expected DAT length, zero for a command
        // without a parameter.
        EXPECT_EQ(ReadWord(request.bytes.data(), OFFSET_LEN), c.dat.size());
        // Only as many DAT bytes as c.dat holds are compared; the padding after them is not
        // checked.
        EXPECT_TRUE(std::equal(c.dat.begin(), c.dat.end(), request.bytes.begin() + OFFSET_DATA));
        // The packet shown is the packet sent.
        EXPECT_EQ(Text(IDC_CMD), QString::asprintf("%04X", request.code));
        // A device password's checksum, which sums its bytes, is masked as they are.
        const bool password = c.code == CMD_SET_DEVICE_PASSWORD || c.code == CMD_AUTHORIZE_DEVICE_PASSWORD;
        // The checksum word sits at byte 22 of the request frame.
        EXPECT_EQ(Text(IDC_COMMAND_CKS),
                  password ? QString("****") : QString::asprintf("%04X", ReadWord(request.bytes.data(), 22)));
        // RCM shows the response's command code, which echoes the request's.
        EXPECT_EQ(Text(IDC_RCM), QString::asprintf("%04X", request.code));
        // The command is over: the form is ready for the next one.
        EXPECT_TRUE(Enabled(IDC_SEND));
        EXPECT_TRUE(Enabled(IDC_COMMAND));
        EXPECT_TRUE(Enabled(IDC_DISCONNECT));
        EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
    }
    // The settings fields follow the Set commands run above: level 4 and 20 seconds.
    EXPECT_EQ(Text(IDC_SECURITY_LEVEL), "4");
    EXPECT_EQ(Text(IDC_FINGER_TIME_OUT), "20 s");
}

TEST_F(Commands, CommandPacketFieldsAndDumps) {
    Connect();
    Send(CMD_VERIFY, "5");  // nothing enrolled there
    ASSERT_TRUE(WaitForEnd());
    // CMD shows the code word 0x0101, which goes on the line low byte first after the 55 AA
    // header.
    EXPECT_EQ(Text(IDC_CMD), "0101");
    EXPECT_EQ(Text(IDC_COMMAND_DAT), "05  00  ");
    // 0x0108 is the sum of the frame's bytes before it: 0x55+0xAA+0x01+0x01+0x02+0x05; it is sent
    // low byte first, as the dump's last two bytes 08 01 show.
    EXPECT_EQ(Text(IDC_COMMAND_CKS), "0108");
    // The dump lists all 24 bytes, ten to a row, each following row indented; DAT is padded with
    // zeros to 16 bytes.
    EXPECT_EQ(Text(IDC_COMMAND_HEX),
              "55  AA  01  01  02  00  05  00  00  00  \r\n"
              "       00  00  00  00  00  00  00  00  00  00  \r\n"
              "       00  00  08  01  ");
    // RET is 0001 for this failed Verify and 0000 for the successful Clear All below.
    EXPECT_EQ(Text(IDC_RET), "0001");
    EXPECT_EQ(Text(IDC_RESPONSE_DAT), "0013");
    Send(CMD_CLEAR_ALL_TEMPLATE);  // a command without parameter shows an empty DAT
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_COMMAND_DAT), "");
    EXPECT_EQ(Text(IDC_RET), "0000");
}

TEST_F(Commands, BaudRateBoxSendsItsSelectionPlusOne) {
    Connect();
    auto* box = static_cast<QComboBox*>(m_dialog->Control(IDC_PARAM_BAUD_RATE));
    // Box index n goes out as n+1, so 0 sends 1 and 4 sends 5; only the first DAT byte is checked.
    for (const auto& [selection, sent] : {std::pair{0, 1}, std::pair{4, 5}}) {
        Choose(CMD_SET_BAUDRATE);
        box->setCurrentIndex(selection);
        Click(IDC_SEND);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(LastModulePacket().bytes[OFFSET_DATA], sent);
    }
}

TEST_F(Commands, LedAlternatesItsValueAndCaptionAcrossAReconnect) {
    Connect();
    // After connect the button starts captioned LED ON.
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
        // The caption changes at the click, before the exchange ends.
        EXPECT_EQ(Caption(IDC_LED), presses[i].caption);
        ASSERT_TRUE(WaitFor([this] { return !m_dialog->ExchangeRunning(); }));
        const sim::HostPacket packet = LastModulePacket();
        EXPECT_EQ(packet.code, CMD_SLED_CONTROL);
        EXPECT_EQ(packet.bytes[OFFSET_DATA], presses[i].sent);
        // The LED exchange fills RCM but leaves the result and the response dump empty.
        EXPECT_EQ(Text(IDC_RESULT), "") << "the LED's response has no text";
        EXPECT_EQ(Text(IDC_RCM), "0124");
        EXPECT_EQ(Text(IDC_RESPONSE_HEX), "");
        EXPECT_TRUE(Enabled(IDC_LED));
        EXPECT_TRUE(Enabled(IDC_DISCONNECT));
    }
    // No press of the LED gives a beep.
    EXPECT_TRUE(m_prompts.beeps.empty());
}

// Enroll And Store In RAM sets the mark; an LED exchange keeps it, and the next command sent
// through Send clears it.
TEST_F(Commands, LedDoesNotClearTheEnrollmentMark) {
    Connect();
    Send(CMD_ENROLL_AND_STORE_IN_RAM);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(m_dialog->EnrollStored());
    Click(IDC_LED);
    ASSERT_TRUE(WaitFor([this] { return !m_dialog->ExchangeRunning(); }));
    EXPECT_TRUE(m_dialog->EnrollStored());
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(m_dialog->EnrollStored());
}

TEST_F(Commands, SendAndLedWaitWhileAnExchangeRuns) {
    // Manual finger mode makes Identify wait until the test places a finger.
    OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
    Connect();
    Send(CMD_IDENTIFY);  // waits for a finger
    // While it waits, Send and LED are off and Cancel is on.
    EXPECT_FALSE(Enabled(IDC_SEND));
    EXPECT_FALSE(Enabled(IDC_LED));
    EXPECT_TRUE(Enabled(IDC_FP_CANCEL));
    PlaceFinger(2);
    ASSERT_TRUE(WaitForResult("Release your finger"));
    // Once a finger is placed the exchange moves on to asking for release, and LED stays off
    // throughout.
    EXPECT_FALSE(Enabled(IDC_LED));
    LiftFinger();
    ASSERT_TRUE(WaitForEnd());
    // Both come back only when the exchange has ended.
    EXPECT_TRUE(Enabled(IDC_SEND));
    EXPECT_TRUE(Enabled(IDC_LED));
}

TEST_F(Commands, SendWithoutAChosenCommandDoesNothing) {
    Connect();
    Click(IDC_LED);  // its end enables S E N D and the box although nothing is chosen
    ASSERT_TRUE(WaitFor([this] { return !m_dialog->ExchangeRunning(); }));
    // After the LED exchange no command is chosen, index -1.
    EXPECT_EQ(static_cast<QComboBox*>(m_dialog->Control(IDC_COMMAND))->currentIndex(), -1);
    EXPECT_FALSE(Enabled(IDC_SEND));
    const std::size_t before = ModulePackets().size();
    // OnSend is called directly because the disabled button cannot be clicked; with no command
    // chosen no packet goes out and no message is shown.
    m_dialog->OnSend();
    EXPECT_EQ(ModulePackets().size(), before);
    EXPECT_TRUE(m_prompts.messages.empty());
}

}  // namespace
