// Which window is active and which control has the keyboard, on a real X server with no window manager:
// nothing but the program itself makes a window active there, as on a bare `xvfb-run`.

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "console/HostApp.h"
#include "protocol/CommandSet.h"
#include "simulator/Templates.h"
#include "tests/console/DialogFixture.h"

namespace {

// The real dialog with real message boxes and file dialogs, which the test answers from the keyboard as
// an operator would once they are the active window.
class Focus : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        StartDialog(m_serial, m_boxes);
    }
    // Answers the next box or file dialog with `answer` once it is the active window.
    void WhenActive(const char* className, const std::function<void(QWidget&)>& answer) {
        QTimer::singleShot(0, [this, className, answer] {
            QWidget* prompt = nullptr;
            const bool active = QTest::qWaitFor(
                [&] {
                    prompt = QApplication::activeWindow();
                    return prompt != nullptr && prompt->inherits(className);
                },
                10000);
            m_promptsSeenActive += active ? 1 : 0;
            if (active) {
                answer(*prompt);
            } else if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                open->reject();
            }
        });
    }
    bool DialogActiveWithFocusOn(int id) {
        return QTest::qWaitFor([&] {
            return QApplication::activeWindow() == m_dialog.get() &&
                   QApplication::focusWidget() == m_dialog->Control(id);
        });
    }

    QtPrompts m_boxes;
    int m_promptsSeenActive = 0;
};

TEST_F(Focus, AtStartTheDialogIsActiveWithTheComPortBoxFocused) {
    EXPECT_TRUE(DialogActiveWithFocusOn(IDC_COM_PORT));
}

TEST_F(Focus, AfterARefusalsBoxTheDialogIsActiveWithSendFocused) {
    Connect();
    for (const char* param : {"", "3001"}) {  // one refusal after another
        SCOPED_TRACE(param);
        QString shown;
        WhenActive("QMessageBox", [&](QWidget& box) {
            shown = static_cast<QMessageBox&>(box).text();
            QTest::keyClick(&box, Qt::Key_Return);
        });
        Send(CMD_VERIFY, param);
        EXPECT_TRUE(shown.startsWith("Please input a template number"));
        EXPECT_TRUE(DialogActiveWithFocusOn(IDC_SEND));
    }
    EXPECT_EQ(m_promptsSeenActive, 2);
}

TEST_F(Focus, AfterAFileDialogTheDialogIsActiveAgain) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("five.fpt");
    Connect();
    Choose(CMD_WRITE_TEMPLATE);
    // Cancelled: the dialog has the keyboard back.
    WhenActive("QFileDialog", [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    Click(IDC_TEMPLATE_FILE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == m_dialog.get(); }));
    // A file chosen: the template number is typed next.
    WhenActive("QFileDialog", [&](QWidget& dialog) {
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        QTest::keyClicks(name, file);
        QTest::keyClick(name, Qt::Key_Return);
    });
    Click(IDC_TEMPLATE_FILE);
    EXPECT_EQ(Text(IDC_TEMPLATE_PATH), file);
    EXPECT_TRUE(DialogActiveWithFocusOn(IDC_PARAM));
    EXPECT_EQ(m_promptsSeenActive, 2);
}

// The program as it starts, with both companion windows: the dialog, not one of them, has the keyboard.
TEST(FocusAtStart, TheDialogKeepsTheKeyboardBesideItsCompanions) {
    HostOptions options;
    options.simulate = true;
    options.logWindow = true;
    QString focused;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                dialog = QApplication::activeWindow();
                return dialog != nullptr && dialog->windowTitle() == kDialogCaption &&
                       QApplication::focusWidget() != nullptr;
            },
            10000);
        focused = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName() : QString();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowTitle() == kDialogCaption) {
                window->close();
            }
        }
    });
    RecordingPrompts prompts;
    CHostApp app(prompts);
    EXPECT_EQ(app.Run(options), 1);
    EXPECT_EQ(focused, QString("IDC_%1").arg(IDC_COM_PORT));
}

}  // namespace
