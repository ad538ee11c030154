#include <QComboBox>
#include <QLineEdit>

#include "protocol/CommandSet.h"
#include "tests/console/DialogFixture.h"

namespace {

using Form = DialogTest;

struct CommandSetup {
    int index;
    const char* label;
    bool edit;     // parameter edit enabled
    bool baudBox;  // the baud-rate box shown instead of the edit
    bool row1;     // first path and its button enabled
    bool row2;
    const char* button1;  // captions as they stand after this selection, choosing 0 to 34 in turn
    const char* button2;
    const char* pathLabel1;
    const char* pathLabel2;
};

constexpr const char* S = "Save...";
constexpr const char* O = "Open...";
constexpr const char* kTemplateNo = "Template No :";
constexpr const char* kSavePath = "Template File Save Path :";
constexpr const char* kOpenPath = "Template File Path :";

const CommandSetup kSetups[] = {
    {0, kTemplateNo, true, false, false, false, S, S, "", ""},
    {1, "", false, false, false, false, S, S, "", ""},
    {2, "", false, false, false, false, S, S, "", ""},
    {3, kTemplateNo, true, false, false, false, S, S, "", ""},
    {4, kTemplateNo, true, false, false, false, S, S, "", ""},
    {5, kTemplateNo, true, false, false, false, S, S, "", ""},
    {6, "", false, false, false, false, S, S, "", ""},
    {7, "", false, false, false, false, S, S, "", ""},
    {8, "", false, false, false, false, S, S, "", ""},
    {9, kTemplateNo, true, false, false, false, S, S, "", ""},
    {10, "", false, false, false, false, S, S, "", ""},
    {11, kTemplateNo, true, false, false, false, S, S, kSavePath, ""},
    {12, kTemplateNo, false, false, true, false, O, S, kOpenPath, ""},
    {13, "Security Level :", true, false, false, false, O, S, "", ""},
    {14, "", false, false, false, false, O, S, "", ""},
    {15, "Time Out :", true, false, false, false, O, S, "", ""},
    {16, "", false, false, false, false, O, S, "", ""},
    {17, "Device ID :", true, false, false, false, O, S, "", ""},
    {18, "", false, false, false, false, O, S, "", ""},
    {19, "", false, false, false, false, O, S, "", ""},
    {20, "", false, false, false, false, O, S, "", ""},
    {21, "BaudRate :", false, true, false, false, O, S, "", ""},
    {22, "On/Off[1/0]: ", true, false, false, false, O, S, "", ""},
    {23, "", false, false, false, false, O, S, "", ""},
    {24, "", false, false, false, false, O, S, "", ""},
    {25, "", false, false, false, false, O, S, "", ""},
    {26, "", false, false, false, false, S, S, kSavePath, ""},
    {27, "", false, false, false, false, S, S, kSavePath, ""},
    {28, "", false, false, true, false, O, S, kOpenPath, ""},
    {29, "", false, false, true, true, O, O, kOpenPath, kOpenPath},
    {30, "", false, false, false, false, O, O, "", ""},
    {31, "Password :", true, false, false, false, O, O, "", ""},
    {32, "Password :", true, false, false, false, O, O, "", ""},
    {33, "", false, false, false, false, O, O, "", ""},
    {34, "", false, false, false, false, O, O, "", ""},
};

TEST_F(Form, SetupOfEveryCommand) {
    Connect();
    for (const CommandSetup& setup : kSetups) {
        SCOPED_TRACE(CommandTable[setup.index].name);
        Choose(setup.index);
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
        EXPECT_EQ(Text(IDC_PARAM), "");
    }
}

TEST_F(Form, ChoosingAnotherCommandEmptiesTheParameterAndTheDisplays) {
    Connect();
    Send(9, "2");  // Get Template Status
    ASSERT_TRUE(WaitForEnd());
    ASSERT_FALSE(Text(IDC_RESULT).isEmpty());
    Type("17");
    Choose(0);
    EXPECT_EQ(Text(IDC_PARAM), "");
    for (int id : {IDC_CMD, IDC_COMMAND_DAT, IDC_COMMAND_CKS, IDC_COMMAND_HEX, IDC_RCM, IDC_RET, IDC_RESPONSE_DAT,
                   IDC_RESPONSE_CKS, IDC_RESPONSE_HEX, IDC_RESULT}) {
        EXPECT_EQ(Text(id), "") << id;
    }
}

TEST_F(Form, BaudRateBoxStartsAt19200AndIsHiddenAgainByADisconnect) {
    Connect();
    Choose(21);
    static_cast<QComboBox*>(m_dialog->Control(IDC_PARAM_BAUD_RATE))->setCurrentIndex(4);
    Choose(20);
    Choose(21);
    EXPECT_EQ(Caption(IDC_PARAM_BAUD_RATE), "19200");
    Click(IDC_DISCONNECT);
    EXPECT_FALSE(Visible(IDC_PARAM_BAUD_RATE));
}

TEST_F(Form, PasswordIsNotShownAsItIsTyped) {
    Connect();
    Choose(32);
    EXPECT_EQ(static_cast<QLineEdit*>(m_dialog->Control(IDC_PARAM))->echoMode(), QLineEdit::Password);
    Choose(0);
    EXPECT_EQ(static_cast<QLineEdit*>(m_dialog->Control(IDC_PARAM))->echoMode(), QLineEdit::Normal);
}

TEST_F(Form, RefusedInputShowsItsMessageAndSendsNothing) {
    struct Case {
        int index;
        QString param;
        QString message;
    };
    const Case cases[] = {
        {0, "", "Please input a template number!(1~3000)"},
        {0, "-5", "Please input a template number!(1~3000)"},
        {5, "12345", "Please input a template number again!(1~3000)"},
        {9, "3001", "Please input a template number again!(1~3000)"},
        {13, "", "Please input a security level!(1~5)"},
        {13, "9", "Please input a security level again!(1~5)"},
        {15, "61", "Invalid Value. \nPlease input TImeOut(0-60)!"},
        {17, "", "Invalid Device ID. \nPlease input device ID(1-254)!"},
        {22, "01", "Please input 1 or 0 "},
        {31, "short", "Invalid Device Password. \nPlease input valid device password(length=14)!"},
        {32, "", "Invalid Device Password. \nPlease input valid device password(length=14)!"},
    };
    Connect();
    const std::size_t before = ModulePackets().size();
    for (const Case& c : cases) {
        m_prompts.Clear();
        Send(c.index, c.param);
        ASSERT_EQ(m_prompts.messages.size(), 1u) << c.index;
        EXPECT_EQ(m_prompts.messages[0].text, c.message);
        EXPECT_EQ(m_prompts.messages[0].caption, "Tolvane");
        EXPECT_EQ(m_prompts.messages[0].icon, MessageIcon::Warning);
        // Back to ready, with the displays as S E N D left them.
        EXPECT_TRUE(Enabled(IDC_SEND));
        EXPECT_TRUE(Enabled(IDC_COMMAND));
        EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
        EXPECT_EQ(Text(IDC_CMD), "");
    }
    EXPECT_EQ(ModulePackets().size(), before) << "nothing was sent";
}

TEST_F(Form, ParameterIsTrimmedAndReadLikeAtoi) {
    Connect();
    Send(9, " 0012 ");
    ASSERT_TRUE(WaitForEnd());
    const sim::HostPacket packet = LastModulePacket();
    EXPECT_EQ(packet.code, CMD_GET_TEMPLATE_STATUS);
    EXPECT_EQ(packet.bytes[6], 12);
    Send(15, "abc");  // time-out: no digits read as 0
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(LastModulePacket().bytes[6], 0);
    EXPECT_EQ(LastModulePacket().bytes[4], 2);
}

}  // namespace
