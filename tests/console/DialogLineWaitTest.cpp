// Where the dialog's own thread waits on the line (connecting, the data phases), the window cannot paint
// until the wait is over: what it set for the operator must be on the screen before the wait begins, and
// the cursor must say that the window is working.

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <ostream>
#include <thread>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "simulator/Templates.h"
#include "tests/console/DialogFixture.h"

namespace {

// The text each watched label last put on the screen.
class PaintedTexts : public QObject {
public:
    void Watch(QWidget* control) { control->installEventFilter(this); }
    QString Of(QWidget* control) const { return m_painted.value(control); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                m_painted[watched] = label->text();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QHash<QObject*, QString> m_painted;
};

// The real line; every write made on the dialog's own thread is announced first.
class WatchedLine : public SerialLine {
public:
    LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
        if (std::this_thread::get_id() == m_dialogThread && onDialogThreadWrite) {
            onDialogThreadWrite(ReadWord(bytes.data(), OFFSET_CODE));
        }
        return SerialLine::Write(bytes, timeoutMs);
    }

    std::function<void(std::uint16_t code)> onDialogThreadWrite;

private:
    const std::thread::id m_dialogThread = std::this_thread::get_id();
};

int OverrideCursorShape() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr ? cursor->shape() : -1;
}

// Notes the cursor that each message box is shown under.
class CursorAtBoxes : public RecordingPrompts {
public:
    void MessageBox(const QString& text, const QString& caption, MessageIcon icon, const QString& detail) override {
        RecordingPrompts::MessageBox(text, caption, icon, detail);
        cursors.push_back(OverrideCursorShape());
    }
    std::vector<int> cursors;
};

// What the screen showed as a packet went out on the dialog's thread.
struct Seen {
    std::uint16_t code;
    QString result;  // the result box
    QString cmd;     // the command packet's CMD field
    int cursor;      // the override cursor's shape, -1 for none
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << std::hex << seen.code << " result \"" << seen.result.toStdString() << "\" cmd \""
               << seen.cmd.toStdString() << "\" cursor " << std::dec << seen.cursor;
}

class LineWait : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        StartDialog(m_line, m_boxes);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_painted.Watch(m_dialog->Control(IDC_RESULT));
        m_painted.Watch(m_dialog->Control(IDC_CMD));
        m_line.onDialogThreadWrite = [this](std::uint16_t code) {
            m_seen.push_back({code, Painted(IDC_RESULT), Painted(IDC_CMD), OverrideCursorShape()});
        };
    }
    QString Painted(int id) const { return m_painted.Of(m_dialog->Control(id)); }
    QString Shown(int id) const { return static_cast<QLabel*>(m_dialog->Control(id))->text(); }
    // The screen has caught up with the texts, as it does whenever the window is free to paint.
    bool WaitForScreen() {
        return WaitFor([&] { return Painted(IDC_RESULT) == Shown(IDC_RESULT) && Painted(IDC_CMD) == Shown(IDC_CMD); });
    }

    WatchedLine m_line;
    CursorAtBoxes m_boxes;
    PaintedTexts m_painted;
    std::vector<Seen> m_seen;
};

TEST_F(LineWait, ConnectQueriesWaitUnderTheWaitCursorWithTheResetFormOnTheScreen) {
    // A refusal is told in a box, and a box is shown with the ordinary cursor.
    OnModule([](sim::ModuleEngine& engine) {
        engine.InjectFault(sim::Fault::Rejecting(ERR_INTERNAL).For(CMD_TEST_CONNECTION));
    });
    Click(IDC_CONNECT);
    ASSERT_EQ(m_boxes.Texts(), QStringList{"Fail in communicating with the device !"});
    EXPECT_EQ(m_boxes.cursors, std::vector<int>{Qt::ArrowCursor});
    EXPECT_EQ(OverrideCursorShape(), -1);
    ASSERT_TRUE(WaitForScreen());
    ASSERT_EQ(Painted(IDC_RESULT), "Device was disconnected.");

    m_seen.clear();
    Click(IDC_CONNECT);
    ASSERT_EQ(Text(IDC_RESULT), "Device was connected.");
    // Connecting empties the form first: that, not the old "Device was disconnected.", is on the screen.
    const std::vector<Seen> expected = {
        {CMD_TEST_CONNECTION, "", "", Qt::WaitCursor},
        {CMD_GET_SECURITY_LEVEL, "", "", Qt::WaitCursor},
        {CMD_GET_FINGER_TIME_OUT, "", "", Qt::WaitCursor},
    };
    EXPECT_EQ(m_seen, expected);
    EXPECT_EQ(OverrideCursorShape(), -1) << "the ordinary cursor once connected";
}

TEST_F(LineWait, DataPhasesPaintTheirPacketAndPromptBeforeTheyWait) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto templateFile = [&](const char* name, sim::FingerId finger) {
        const TemplateRecord record = sim::MakeTemplate(finger);
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(record.data()), static_cast<qint64>(record.size()));
        return file.fileName();
    };
    auto hex = [](std::uint16_t code) { return QString::asprintf("%04X", code); };
    Connect();
    struct Case {
        std::uint16_t code;
        std::function<void()> prepare;  // the form filled in, S E N D not yet pressed
        std::vector<Seen> expected;
    };
    const QString prompt = "Input your finger";
    const Case cases[] = {
        {CMD_READ_TEMPLATE,
         [&] {
             Choose(CMD_READ_TEMPLATE);
             Type("2");
         },
         {{CMD_READ_TEMPLATE, "", hex(CMD_READ_TEMPLATE), Qt::WaitCursor}}},
        {CMD_GET_FEATURE_DATA_OF_CAPTURED_FP,
         [&] { Choose(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP); },
         {{CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, prompt, hex(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP), Qt::WaitCursor}}},
        {CMD_IDENTIFY_DOWNLOADED_FEATURE,
         [&] {
             Choose(CMD_IDENTIFY_DOWNLOADED_FEATURE);
             m_boxes.fileChoices = {templateFile("a.fpt", 7), templateFile("b.fpt", 8)};
             Click(IDC_TEMPLATE_FILE);
             Click(IDC_SECOND_TEMPLATE_FILE);
         },
         // The announcement, then the first template, whose capture the operator is asked for.
         {{CMD_IDENTIFY_DOWNLOADED_FEATURE, "", hex(CMD_IDENTIFY_DOWNLOADED_FEATURE), Qt::WaitCursor},
          {CMD_IDENTIFY_DOWNLOADED_FEATURE, prompt, hex(CMD_IDENTIFY_DOWNLOADED_FEATURE), Qt::WaitCursor}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CommandName(c.code));
        c.prepare();
        // Before S E N D the screen shows the form as the command was chosen, its packet fields empty.
        ASSERT_TRUE(WaitForScreen());
        ASSERT_EQ(Painted(IDC_CMD), "");
        m_seen.clear();
        Click(IDC_SEND);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_TRUE(m_boxes.messages.empty()) << m_boxes.Texts().join(" | ").toStdString();
        EXPECT_EQ(m_seen, c.expected);
        EXPECT_EQ(OverrideCursorShape(), -1);
    }
}

}  // namespace
