/*
 * Checks how the dialog's form answers each command choice and the operator's input before
 * anything is sent. One table gives, row by row in Command list order, the parameter label, which
 * fields are enabled or shown and the captions of the two template-file buttons. The other tests
 * send through the fixture and check what the module receives, the masks over a password on screen
 * and in the packet log, and the warning shown for each refused input.
 */
#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "tests/console/DialogFixture.h"

namespace {

using Form = DialogTest;

// One row of the expected form after choosing code, compared control by control in
// SetupOfEveryCommand.
struct CommandSetup {
    std::uint16_t code;
    const char* label;
    bool edit;     // parameter edit enabled
    bool baudBox;  // the baud-rate box shown instead of the edit
    bool row1;     // first path and its button enabled
    bool row2;
    const char* button1;  // captions as they stand after this selection, choosing the list in turn
    const char* button2;
    const char* pathLabel1;
    const char* pathLabel2;
};

// Short names keep the caption columns of the table readable.
constexpr const char* S = "Save...";
constexpr const char* O = "Open...";
constexpr const char* kTemplateNo = "Template No :";
constexpr const char* kSavePath = "Template File Save Path :";
constexpr const char* kOpenPath = "Template File Path :";

// Order matters twice. Each row must sit at the index the Command list gives its code, and button
// captions carry over from one selection to the next: Write Template turns the first button to
// Open... and it stays so until Get Enroll Data sets Save... again, while the second stays Save...
// until Identify Downloaded Feature turns it to Open... for the rest of the list.
const CommandSetup kSetups[] = {
    {CMD_VERIFY, kTemplateNo, true, false, false, false, S, S, "", ""},
    {CMD_IDENTIFY, "", false, false, false, false, S, S, "", ""},
    {CMD_IDENTIFY_FREE, "", false, false, false, false, S, S, "", ""},
    {CMD_ENROLL, kTemplateNo, true, false, false, false, S, S, "", ""},
    {CMD_ENROLL_ONE_TIME, kTemplateNo, true, false, false, false, S, S, "", ""},
    {CMD_CLEAR_TEMPLATE, kTemplateNo, true, false, false, false, S, S, "", ""},
    {CMD_CLEAR_ALL_TEMPLATE, "", false, false, false, false, S, S, "", ""},
    {CMD_GET_EMPTY_ID, "", false, false, false, false, S, S, "", ""},
    {CMD_GET_ENROLL_COUNT, "", false, false, false, false, S, S, "", ""},
    {CMD_GET_TEMPLATE_STATUS, kTemplateNo, true, false, false, false, S, S, "", ""},
    {CMD_GET_BROKEN_TEMPLATE, "", false, false, false, false, S, S, "", ""},
    {CMD_READ_TEMPLATE, kTemplateNo, true, false, false, false, S, S, kSavePath, ""},
    {CMD_WRITE_TEMPLATE, kTemplateNo, false, false, true, false, O, S, kOpenPath, ""},
    {CMD_SET_SECURITY_LEVEL, "Security Level :", true, false, false, false, O, S, "", ""},
    {CMD_GET_SECURITY_LEVEL, "", false, false, false, false, O, S, "", ""},
    {CMD_SET_FINGER_TIME_OUT, "Time Out :", true, false, false, false, O, S, "", ""},
    {CMD_GET_FINGER_TIME_OUT, "", false, false, false, false, O, S, "", ""},
    {CMD_SET_DEVICE_ID, "Device ID :", true, false, false, false, O, S, "", ""},
    {CMD_GET_DEVICE_ID, "", false, false, false, false, O, S, "", ""},
    {CMD_GET_FW_VERSION, "", false, false, false, false, O, S, "", ""},
    {CMD_FINGER_DETECT, "", false, false, false, false, O, S, "", ""},
    {CMD_SET_BAUDRATE, "BaudRate :", false, true, false, false, O, S, "", ""},
    {CMD_SET_DUPLICATION_CHECK, "On/Off[1/0]: ", true, false, false, false, O, S, "", ""},
    {CMD_GET_DUPLICATION_CHECK, "", false, false, false, false, O, S, "", ""},
    {CMD_ENTER_STANDBY_MODE, "", false, false, false, false, O, S, "", ""},
    {CMD_ENROLL_AND_STORE_IN_RAM, "", false, false, false, false, O, S, "", ""},
    {CMD_GET_ENROLL_DATA, "", false, false, false, false, S, S, kSavePath, ""},
    {CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, "", false, false, false, false, S, S, kSavePath, ""},
    {CMD_VERIFY_DOWNLOADED_FEATURE, "", false, false, true, false, O, S, kOpenPath, ""},
    {CMD_IDENTIFY_DOWNLOADED_FEATURE, "", false, false, true, true, O, O, kOpenPath, kOpenPath},
    {CMD_GET_DEVICE_NAME, "", false, false, false, false, O, O, "", ""},
    {CMD_SET_DEVICE_PASSWORD, "Password :", true, false, false, false, O, O, "", ""},
    {CMD_AUTHORIZE_DEVICE_PASSWORD, "Password :", true, false, false, false, O, O, "", ""},
    {CMD_ENTER_ISP_MODE, "", false, false, false, false, O, O, "", ""},
    {CMD_CLEAR_DEVICE_PASSWORD, "", false, false, false, false, O, O, "", ""},
};

TEST_F(Form, SetupOfEveryCommand) {
    Connect();
    // Fails here if a row is added or removed without this count changing with it.
    ASSERT_EQ(std::size(kSetups), 35u);
    for (std::size_t row = 0; row < std::size(kSetups); ++row) {
        const CommandSetup& setup = kSetups[row];
        SCOPED_TRACE(CommandName(setup.code));
        ASSERT_EQ(CommandIndexOf(setup.code), static_cast<int>(row)) << "the rows follow the Command list";
        Choose(setup.code);
        EXPECT_EQ(Text(IDC_PARAM_LABEL), setup.label);
        EXPECT_EQ(Enabled(IDC_PARAM), setup.edit);
        EXPECT_EQ(Visible(IDC_PARAM), !setup.baudBox);
        EXPECT_EQ(Visible(IDC_PARAM_BAUD_RATE), setup.baudBox);
        if (setup.baudBox) {
            EXPECT_EQ(Caption(IDC_PARAM_BAUD_RATE), "19200");
        }
        EXPECT_EQ(Enabled(IDC_TEMPLATE_PATH), setup.row1);
        EXPECT_EQ(Enabled(IDC_TEMPLATE_FILE), setup.row1);
        EXPECT_EQ(Enabled(IDC_SECOND_TEMPLATE_PATH), setup.row2);
        EXPECT_EQ(Enabled(IDC_SECOND_TEMPLATE_FILE), setup.row2);
        EXPECT_EQ(Caption(IDC_TEMPLATE_FILE), setup.button1);
        EXPECT_EQ(Caption(IDC_SECOND_TEMPLATE_FILE), setup.button2);
        EXPECT_EQ(Text(IDC_PATH_LABEL1), setup.pathLabel1);
        EXPECT_EQ(Text(IDC_PATH_LABEL2), setup.pathLabel2);
        EXPECT_TRUE(Enabled(IDC_SEND));
        EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
        // Every choice leaves the parameter empty, Send enabled and FP CANCEL disabled, whatever
        // command came before.
        EXPECT_EQ(Text(IDC_PARAM), "");
    }
}

TEST_F(Form, ChoosingAnotherCommandEmptiesTheParameterAndTheDisplays) {
    Connect();
    // A real exchange fills the displays first, so the checks below see them emptied by the new
    // choice rather than empty from the start.
    Send(CMD_GET_TEMPLATE_STATUS, "2");
    ASSERT_TRUE(WaitForEnd());
    ASSERT_FALSE(Text(IDC_RESULT).isEmpty());
    Type("17");
    Choose(CMD_VERIFY);
    EXPECT_EQ(Text(IDC_PARAM), "");
    for (int id : {IDC_CMD, IDC_COMMAND_DAT, IDC_COMMAND_CKS, IDC_COMMAND_HEX, IDC_RCM, IDC_RET, IDC_RESPONSE_DAT,
                   IDC_RESPONSE_CKS, IDC_RESPONSE_HEX, IDC_RESULT}) {
        EXPECT_EQ(Text(id), "") << id;
    }
}

TEST_F(Form, BaudRateBoxStartsAt19200AndIsHiddenAgainByADisconnect) {
    Connect();
    Choose(CMD_SET_BAUDRATE);
    // Another entry is picked; leaving the command and coming back resets the box to 19200 instead
    // of keeping that pick.
    static_cast<QComboBox*>(m_dialog->Control(IDC_PARAM_BAUD_RATE))->setCurrentIndex(4);
    Choose(CMD_FINGER_DETECT);
    Choose(CMD_SET_BAUDRATE);
    EXPECT_EQ(Caption(IDC_PARAM_BAUD_RATE), "19200");
    Click(IDC_DISCONNECT);
    EXPECT_FALSE(Visible(IDC_PARAM_BAUD_RATE));
}

TEST_F(Form, PasswordIsMaskedUnlessItsShowToggleIsOnAndEveryCommandPutsTheToggleOff) {
    // Taken before any password command is chosen, for the comparison at the end of the test.
    const auto controls = m_dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size();
    auto* edit = static_cast<QLineEdit*>(m_dialog->Control(IDC_PARAM));
    // The edit carries exactly one action, the show toggle, which stays hidden until a password
    // command is chosen.
    ASSERT_EQ(edit->actions().size(), 1);
    QAction* show = edit->actions().front();
    EXPECT_FALSE(show->isVisible());
    Connect();
    Choose(CMD_AUTHORIZE_DEVICE_PASSWORD);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(show->isVisible());
    EXPECT_FALSE(show->isChecked()) << "off by default";
    Type("Q7rT2pW9xK4mZ1");
    show->trigger();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edit->displayText(), "Q7rT2pW9xK4mZ1");
    show->trigger();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

    // One password command after another: the new one starts off.
    show->trigger();
    // The toggle was switched on just before, so this checks that the new choice turns it off and
    // masks the edit again.
    Choose(CMD_SET_DEVICE_PASSWORD);
    EXPECT_FALSE(show->isChecked());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    show->trigger();
    // Choosing a command without a password hides the toggle, turns it off and shows the edit's
    // text plainly.
    Choose(CMD_VERIFY);
    EXPECT_FALSE(show->isVisible()) << "only a password has it";
    EXPECT_FALSE(show->isChecked());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(m_dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), controls)
        << "the toggle lives inside the edit: the dialog keeps its controls";
}

TEST_F(Form, APasswordAndTheChecksumThatSumsItAreMaskedOnTheScreenAndInTheLog) {
    Connect();
    Choose(CMD_SET_DEVICE_PASSWORD);
    QAction* show = static_cast<QLineEdit*>(m_dialog->Control(IDC_PARAM))->actions().front();
    show->trigger();  // what the operator sees while typing is no business of the packet view
    Type("Q7rT2pW9xK4mZ1");
    Click(IDC_SEND);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(Text(IDC_RESULT), "Result : Success.");
    EXPECT_EQ(Text(IDC_COMMAND_DAT), "**  **  **  **  **  **  **  **  **  **  \r\n       **  **  **  **  ");
    // The checksum is masked as well, since it is computed over the password bytes and would
    // reveal their sum.
    EXPECT_EQ(Text(IDC_COMMAND_CKS), "****");
    EXPECT_TRUE(Text(IDC_COMMAND_HEX).endsWith("00  00  **  **  ")) << Text(IDC_COMMAND_HEX).toStdString();
    // The log's last row is the response, so the row before it is the packet that was sent.
    const PacketLogRow& sent = m_dialog->PacketLog().Rows().at(m_dialog->PacketLog().Rows().size() - 2);
    EXPECT_EQ(sent.command, "Set Device Password");
    EXPECT_EQ(sent.hex, "55 AA 26 01 0E 00 ** ** ** ** ** ** ** ** ** ** ** ** ** ** 00 00 ** **");
}

TEST_F(Form, RefusedInputShowsItsMessageAndSendsNothing) {
    struct Case {
        std::uint16_t code;
        QString param;
        QString message;
    };
    // 12345 and 3001 lie outside 1 to 3000, 9 outside 1 to 5 and 61 outside 0 to 60; an empty
    // Verify entry and -5 get the message without "again". The duplication check refuses "01"
    // although reading it like atoi would give 1.
    const Case cases[] = {
        {CMD_VERIFY, "", "Please input a template number!(1~3000)"},
        {CMD_VERIFY, "-5", "Please input a template number!(1~3000)"},
        {CMD_CLEAR_TEMPLATE, "12345", "Please input a template number again!(1~3000)"},
        {CMD_GET_TEMPLATE_STATUS, "3001", "Please input a template number again!(1~3000)"},
        {CMD_SET_SECURITY_LEVEL, "", "Please input a security level!(1~5)"},
        {CMD_SET_SECURITY_LEVEL, "9", "Please input a security level again!(1~5)"},
        {CMD_SET_FINGER_TIME_OUT, "61", "Invalid Value. \nPlease input TImeOut(0-60)!"},
        {CMD_SET_DEVICE_ID, "", "Invalid Device ID. \nPlease input device ID(1-254)!"},
        {CMD_SET_DUPLICATION_CHECK, "01", "Please input 1 or 0 "},
        {CMD_SET_DEVICE_PASSWORD, "short", "Invalid Device Password. \nPlease input valid device password(length=14)!"},
        {CMD_AUTHORIZE_DEVICE_PASSWORD, "",
         "Invalid Device Password. \nPlease input valid device password(length=14)!"},
        // Fourteen characters, one of which no single byte can carry.
        {CMD_SET_DEVICE_PASSWORD, "€bcdefghijklmn",
         "Invalid Device Password. \nPlease input valid device password(length=14)!"},
        {CMD_AUTHORIZE_DEVICE_PASSWORD, "abcdefghijklm€",
         "Invalid Device Password. \nPlease input valid device password(length=14)!"},
    };
    Connect();
    const std::size_t before = ModulePackets().size();
    for (const Case& c : cases) {
        m_prompts.Clear();
        Send(c.code, c.param);
        ASSERT_EQ(m_prompts.messages.size(), 1u) << CommandName(c.code);
        EXPECT_EQ(m_prompts.messages[0].text, c.message);
        EXPECT_EQ(m_prompts.messages[0].caption, "Tolvane");
        EXPECT_EQ(m_prompts.messages[0].icon, MessageIcon::Warning);
        // Back to ready, with the displays as S E N D left them.
        EXPECT_TRUE(Enabled(IDC_SEND));
        EXPECT_TRUE(Enabled(IDC_COMMAND));
        EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
        // An empty command display shows that no packet was built for the refused input.
        EXPECT_EQ(Text(IDC_CMD), "");
    }
    // The module's packet count from before the loop must be unchanged after all thirteen cases.
    EXPECT_EQ(ModulePackets().size(), before) << "nothing was sent";
}

TEST_F(Form, ParameterIsTrimmedAndReadLikeAtoi) {
    Connect();
    // Spaces around the text are dropped and leading zeros read away, so " 0012 " sends template
    // 12.
    Send(CMD_GET_TEMPLATE_STATUS, " 0012 ");
    ASSERT_TRUE(WaitForEnd());
    const sim::HostPacket packet = LastModulePacket();
    EXPECT_EQ(packet.code, CMD_GET_TEMPLATE_STATUS);
    EXPECT_EQ(packet.bytes[6], 12);
    // Text without digits reads as 0, which the 0 to 60 time-out range accepts, so the command is
    // sent rather than refused.
    Send(CMD_SET_FINGER_TIME_OUT, "abc");  // time-out: no digits read as 0
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(LastModulePacket().bytes[6], 0);
    EXPECT_EQ(LastModulePacket().bytes[4], 2);
}

// Inputs are judged by their characters, not by the bytes of an encoding.
TEST_F(Form, CharactersAreCountedAndPasswordsTravelAsOneByteEach) {
    Connect();
    // Reading stops at é, so 123 is sent and no warning appears.
    Send(CMD_GET_TEMPLATE_STATUS, "123é");  // four characters (five UTF-8 bytes), read as 123
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(m_prompts.messages.empty());
    EXPECT_EQ(LastModulePacket().code, CMD_GET_TEMPLATE_STATUS);
    EXPECT_EQ(ReadWord(LastModulePacket().bytes.data(), OFFSET_DATA), 123);

    // The length rule counts fourteen characters although UTF-8 would need sixteen bytes, and the
    // packet's length word and data show that fourteen bytes went out.
    Send(CMD_SET_DEVICE_PASSWORD, "éèabcdefghijkl");  // Latin-1 letters: one byte each
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(m_prompts.messages.empty());
    const sim::HostPacket packet = LastModulePacket();
    EXPECT_EQ(packet.code, CMD_SET_DEVICE_PASSWORD);
    EXPECT_EQ(ReadWord(packet.bytes.data(), OFFSET_LEN), 14);
    EXPECT_EQ(std::vector<std::uint8_t>(packet.bytes.begin() + OFFSET_DATA, packet.bytes.begin() + OFFSET_DATA + 14),
              std::vector<std::uint8_t>({0xE9, 0xE8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}));
}

}  // namespace
