/*
 * Checks the dialog as it first appears, before any connection: each control's enable state,
 * visibility and text, the window's title, fixed size and icon, the command, port and baud lists,
 * the tab order, the look of the template path fields, and that UpdateData gives back what it
 * showed. Every test uses the DialogTest fixture's helpers (Text, Caption, Enabled, Visible,
 * Connect, Send) against the running dialog and the simulated module.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "protocol/CommandSet.h"
#include "tests/console/DialogFixture.h"

namespace {

using Startup = DialogTest;

// One expected row per control; text is an empty string where the control shows nothing.
struct ControlState {
    int id;
    bool enabled;
    bool visible;
    const char* text;  // the member text, or the caption of a button or box
};

TEST_F(Startup, EveryControlStartsDisconnected) {
    // Buttons and combo boxes are compared by their caption, and every other control by its member
    // text.
    auto text = [this](int id) {
        switch (id) {
            case IDC_COM_PORT:
            case IDC_BAUD_RATE:
            case IDC_COMMAND:
            case IDC_PARAM_BAUD_RATE:
            case IDC_CONNECT:
            case IDC_DISCONNECT:
            case IDC_TEMPLATE_FILE:
            case IDC_SECOND_TEMPLATE_FILE:
            case IDC_FP_CANCEL:
            case IDC_SEND:
            case IDC_LED:
                return Caption(id);
            default:
                return Text(id);
        }
    };
    // IDC_PARAM_BAUD_RATE is the only control that starts hidden. It is still enabled, so showing
    // it later needs no enable step.
    const ControlState states[] = {
        {IDC_COM_PORT, true, true, "COM1"},
        {IDC_BAUD_RATE, true, true, "115200"},
        {IDC_SECURITY_LEVEL, true, true, ""},
        {IDC_FINGER_TIME_OUT, true, true, ""},
        {IDC_CONNECT, true, true, "Connect"},
        {IDC_DISCONNECT, false, true, "Disconnect"},
        {IDC_COMMAND, false, true, ""},
        {IDC_PARAM_LABEL, true, true, ""},
        {IDC_PATH_LABEL1, true, true, ""},
        {IDC_PATH_LABEL2, true, true, ""},
        {IDC_PARAM, false, true, ""},
        {IDC_PARAM_BAUD_RATE, true, false, "9600"},
        {IDC_TEMPLATE_PATH, false, true, ""},
        {IDC_SECOND_TEMPLATE_PATH, false, true, ""},
        {IDC_TEMPLATE_FILE, false, true, "Save..."},
        {IDC_SECOND_TEMPLATE_FILE, false, true, "Save..."},
        {IDC_FP_CANCEL, false, true, "FP CANCEL"},
        {IDC_SEND, false, true, "S E N D"},
        {IDC_LED, false, true, "LED ON"},
        {IDC_CMD, true, true, ""},
        {IDC_COMMAND_DAT, true, true, ""},
        {IDC_COMMAND_CKS, true, true, ""},
        {IDC_COMMAND_HEX, true, true, ""},
        {IDC_RCM, true, true, ""},
        {IDC_RET, true, true, ""},
        {IDC_RESPONSE_DAT, true, true, ""},
        {IDC_RESPONSE_CKS, true, true, ""},
        {IDC_RESPONSE_HEX, true, true, ""},
        {IDC_RESULT, true, true, ""},
    };
    // Streaming the id names the failing control in the test output.
    for (const ControlState& state : states) {
        EXPECT_EQ(Enabled(state.id), state.enabled) << state.id;
        EXPECT_EQ(Visible(state.id), state.visible) << state.id;
        EXPECT_EQ(text(state.id), QString(state.text)) << state.id;
    }
    // No enroll is held at start, which is why Get Enroll Data is refused until one runs.
    EXPECT_FALSE(m_dialog->EnrollStored());
}

TEST_F(Startup, WindowAndLists) {
    EXPECT_EQ(m_dialog->windowTitle(), "Varnel Host Program");
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(m_dialog->minimumSize(), m_dialog->maximumSize()) << "fixed size";
    EXPECT_FALSE(m_dialog->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(m_dialog->windowIcon().isNull());

    auto* command = static_cast<QComboBox*>(m_dialog->Control(IDC_COMMAND));
    // The list holds 35 rows. The loop compares the first COMMAND_COUNT of them with CommandTable,
    // and an index of -1 means no command is chosen at start.
    ASSERT_EQ(command->count(), 35);
    for (int row = 0; row < COMMAND_COUNT; ++row) {
        EXPECT_EQ(command->itemText(row), CommandTable[row].name);
    }
    EXPECT_EQ(command->currentIndex(), -1);
    auto* ports = static_cast<QComboBox*>(m_dialog->Control(IDC_COM_PORT));
    // There are always eight names. Row 0 is tied to the module's device path, and row 4 has no
    // device behind it.
    ASSERT_EQ(ports->count(), 8);
    EXPECT_EQ(ports->itemText(7), "COM8");
    // Each name tells which device it stands for.
    EXPECT_TRUE(
        ports->itemData(0, Qt::ToolTipRole).toString().contains(QString::fromStdString(m_module->DevicePath())));
    EXPECT_TRUE(ports->itemData(4, Qt::ToolTipRole).toString().contains("no device"));
    auto* bauds = static_cast<QComboBox*>(m_dialog->Control(IDC_BAUD_RATE));
    QStringList items;
    for (int i = 0; i < bauds->count(); ++i) {
        items << bauds->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"9600", "19200", "38400", "57600", "115200"}));
}

TEST_F(Startup, TabOrderFollowsTheTemplate) {
    const int order[] = {IDC_COM_PORT,
                         IDC_BAUD_RATE,
                         IDC_CONNECT,
                         IDC_DISCONNECT,
                         IDC_COMMAND,
                         IDC_PARAM_BAUD_RATE,
                         IDC_PARAM,
                         IDC_TEMPLATE_PATH,
                         IDC_TEMPLATE_FILE,
                         IDC_SECOND_TEMPLATE_PATH,
                         IDC_SECOND_TEMPLATE_FILE,
                         IDC_FP_CANCEL,
                         IDC_SEND,
                         IDC_LED};
    // The next control that Tab can reach, whatever its enable state.
    auto nextStop = [](QWidget* widget) {
        // Widgets without TabFocus are skipped, but the enable state is not checked. Disabled
        // buttons such as Disconnect still count as stops, so the order matches the template.
        QWidget* next = widget->nextInFocusChain();
        while ((next->focusPolicy() & Qt::TabFocus) == 0) {
            next = next->nextInFocusChain();
        }
        return next;
    };
    // This compares each neighbouring pair: 14 controls give 13 checks.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        EXPECT_EQ(nextStop(m_dialog->Control(order[i])), m_dialog->Control(order[i + 1])) << order[i];
    }
}

// The path fields take no typing: they have the face of a read-only edit, not the white of one that does,
// and Tab still stops at them so that the path can be read and copied.
TEST_F(Startup, TemplatePathsLookReadOnlyAndKeepTheirTabStop) {
    Connect();
    Choose(CMD_IDENTIFY_DOWNLOADED_FEATURE);  // both rows enabled
    // The window face colour is what a read-only edit shows. The middle pixel of a grab avoids the
    // frame and any text.
    const QColor face = m_dialog->palette().color(QPalette::Window);
    auto middle = [](QWidget* control) {
        const QImage image = control->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    for (const int id : {IDC_TEMPLATE_PATH, IDC_SECOND_TEMPLATE_PATH}) {
        SCOPED_TRACE(id);
        auto* path = static_cast<QLineEdit*>(m_dialog->Control(id));
        ASSERT_TRUE(path->isEnabled());
        EXPECT_TRUE(path->isReadOnly());
        EXPECT_EQ(path->focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(middle(path), face);
    }
    // Verify enables IDC_PARAM for typing, so its middle is expected to differ from the face.
    Choose(CMD_VERIFY);
    EXPECT_NE(middle(m_dialog->Control(IDC_PARAM)), face) << "an edit that takes typing looks it";
}

// UpdateData(true) reads the controls into the dialog and UpdateData(false) writes them back.
// After that round trip the result text must be unchanged, including its "\r\n", and the response
// hex keeps its two line breaks.
TEST_F(Startup, UpdateDataPullsExactlyWhatWasPushed) {
    // A read-only text shown with a line break still gives back its "\r\n".
    Connect();
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    const QString shown = Text(IDC_RESULT);
    EXPECT_EQ(shown, "Result : Success\r\nFirmware Version: 1.2");
    m_dialog->UpdateData(true);
    m_dialog->UpdateData(false);
    EXPECT_EQ(Text(IDC_RESULT), shown);
    EXPECT_EQ(static_cast<QPlainTextEdit*>(m_dialog->Control(IDC_RESPONSE_HEX))->toPlainText().count('\n'), 2);
}

}  // namespace
