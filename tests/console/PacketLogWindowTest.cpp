/*
 * Covers the packet log from model to window. PacketLogSession collects captured packets after
 * Begin. PacketLogModel shows each packet as a row of seven columns (elapsed ms, direction, code,
 * command, ret, result, bytes) and masks password bytes. PacketLogWindow puts that model behind a
 * filtered table with a detail pane, direction and command choices, copy, and CSV save. The
 * fixture tests run the dialog against the simulated module through Connect and Send, so rows
 * arrive as the exchange goes, some of them from the worker, which is why row counts are waited
 * for.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "command/PacketLabels.h"
#include "console/HostApp.h"
#include "console/PacketLogWindow.h"
#include "protocol/CommandSet.h"
#include "tests/console/DialogFixture.h"
#include "tests/support/Frames.h"

namespace {

// Returns the display text of one cell, which is the form the table shows and the assertions
// compare.
QString Cell(PacketLogModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

TEST(PacketLogModel, PacketsInRowsOutPasswordsMasked) {
    PacketLogSession log;
    PacketLogModel model(log);
    // Begin opens the session that elapsed times count from; packets are added only after it.
    log.Begin();
    const std::vector<std::uint8_t> password = {'s', 'e', 'c', 'r', 'e', 't', 's', 'e', 'c', 'r', 'e', 't', '4', '2'};
    log.Add(
        CapturePacket(PacketDirection::Sent, MakePacket(PacketKind::Command, CMD_AUTHORIZE_DEVICE_PASSWORD, password)));
    const std::vector<std::uint8_t> refusal = ResponseFrame(CMD_AUTHORIZE_DEVICE_PASSWORD, 1, 0x24);
    // The reply is labelled through the command's step, which fills its result column below; the
    // sent row gets no ret.
    log.Add(CapturePacket(PacketDirection::Received, refusal,
                          LabelReceived(CommandPacketStep(CMD_AUTHORIZE_DEVICE_PASSWORD), refusal)));
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 7);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "ms");
    EXPECT_EQ(Cell(model, 0, 1), "sent");
    EXPECT_EQ(Cell(model, 0, 2), "0127");
    EXPECT_EQ(Cell(model, 0, 3), "Authorize Device Password");
    EXPECT_EQ(Cell(model, 0, 4), "");
    // The checksum, the sum of the header and the password's bytes, would give the password away too.
    EXPECT_EQ(Cell(model, 0, 6).toStdString(),
              "55 AA 27 01 0E 00 ** ** ** ** ** ** ** ** ** ** ** ** ** ** 00 00 ** **");
    EXPECT_EQ(Cell(model, 1, 1), "received");
    EXPECT_EQ(Cell(model, 1, 4), "0001");
    EXPECT_EQ(Cell(model, 1, 5).toStdString(), "Result : Fail / Device not authorized.");
    // Clear empties the model's rows.
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// Builds the log window over the dialog's own packet log, with the dialog as its Qt parent and the
// fixture's prompts answering file choices.
class LogWindow : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_window = std::make_unique<PacketLogWindow>(m_dialog->PacketLog(), m_prompts, m_dialog.get());
    }
    void TearDown() override {
        // Released before the base teardown, so the window never outlives the dialog that parents
        // it.
        m_window.reset();
        DialogTest::TearDown();
    }
    std::unique_ptr<PacketLogWindow> m_window;
};

TEST_F(LogWindow, CtrlLOpensItAndEveryPacketOfTheSessionFillsIt) {
    EXPECT_FALSE(m_window->isVisible());
    // The shortcut reaches the dialog only once it is the active window, hence the wait.
    QApplication::setActiveWindow(m_dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
    QTest::keyClick(m_dialog.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(m_window->isVisible());

    Connect();
    PacketLogModel& model = m_window->Model();
    // Connect alone yields six rows: three requests, each with its answer.
    ASSERT_EQ(model.rowCount(), 6) << "the connection test and the two queries, each answered";
    EXPECT_EQ(Cell(model, 0, 3), "Test Connection");
    EXPECT_EQ(Cell(model, 5, 3), "Get Finger Time Out");

    Send(CMD_VERIFY, "1");  // a series, received on the worker
    ASSERT_TRUE(WaitForEnd());
    // The verify series is received on the worker, so rows can land after WaitForEnd returns.
    // Three more rows make nine: the command, an interim Release your finger, and the result.
    ASSERT_TRUE(WaitFor([&] { return model.rowCount() == 9; }));
    EXPECT_EQ(Cell(model, 6, 1), "sent");
    EXPECT_EQ(Cell(model, 7, 5), "Release your finger");
    EXPECT_EQ(Cell(model, 8, 5), "Result : Success / Template No : 1");
    EXPECT_GE(Cell(model, 8, 0).toLongLong(), Cell(model, 6, 0).toLongLong()) << "time since connect grows";
}

TEST_F(LogWindow, SelectionIsCopiedAndTheWholeLogSaved) {
    Connect();
    m_window->Open();
    // Row 1 is the answer to the connection test.
    m_window->Table()->selectRow(1);
    m_window->CopySelection();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("received 0150 Test Connection")) << copied.toStdString();
    // Copying one row gives one line, ending in a newline.
    EXPECT_EQ(copied.count('\n'), 1);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString csv = folder.filePath("log.csv");
    // Save asks for a file through the prompts, which answer from this queue.
    m_prompts.fileChoices.push_back(csv);
    m_window->Save(true);
    QFile saved(csv);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = saved.readAll().split('\n');
    // Splitting on newline yields the header, six rows, and an empty piece after the final
    // newline.
    ASSERT_EQ(lines.size(), 8) << "a header, six rows, and the end of the last line";
    EXPECT_EQ(lines[0], "time,elapsed_ms,direction,code,command,ret,result,bytes");
    // lines[6] is the sixth row, the answer to the time-out query, with ret 0000.
    EXPECT_TRUE(lines[6].contains(",received,010F,Get Finger Time Out,0000,")) << lines[6].toStdString();
}

TEST_F(LogWindow, OpensScrolledToTheNewestPacket) {
    // Two hundred packets outgrow the view, so there is a scroll range to check.
    for (int packet = 0; packet < 200; ++packet) {
        m_dialog->PacketLog().Add(CapturePacket(PacketDirection::Sent, CommandFrame(CMD_GET_FW_VERSION)));
    }
    m_window->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    QTableView* table = m_window->Table();
    EXPECT_GT(table->verticalScrollBar()->maximum(), 0);
    // Opening leaves the scroll bar at its maximum, with the last row inside the viewport.
    EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
    const QModelIndex newest = table->model()->index(199, 0);
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(newest)));
}

TEST_F(LogWindow, TheSelectedPacketIsShownWholeBelowTheTable) {
    Connect();
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    m_window->Open();
    // The detail pane stays empty until a row is selected.
    EXPECT_EQ(m_window->Detail()->toPlainText(), "") << "nothing selected";
    // Six connection rows plus the version request and its answer make eight, so row 7 is the
    // answer and row 6 the request.
    m_window->Table()->selectRow(7);
    const QString detail = m_window->Detail()->toPlainText();
    EXPECT_TRUE(detail.startsWith("received  0112  Get F/W Version  (")) << detail.toStdString();
    EXPECT_TRUE(detail.contains("\nRCM : 0112\nRET : 0000\nDAT : 0201\n")) << detail.toStdString();
    // A reply is split into RCM, RET and DAT, then its result lines.
    EXPECT_TRUE(detail.contains("\nResult : Success\nFirmware Version: 1.2\n")) << detail.toStdString();
    // All 24 bytes, ten to a line, where the table's cell cuts them short.
    EXPECT_TRUE(
        detail.endsWith("\nBytes (24):\nAA  55  12  01  04  00  00  00  01  02  \n"
                        "       00  00  00  00  00  00  00  00  00  00  \n"
                        "       00  00  19  01  \n"))
        << detail.toStdString();
    m_window->Table()->selectRow(6);
    // A sent row shows CMD, DAT and CKS instead.
    EXPECT_TRUE(m_window->Detail()->toPlainText().contains("\nCMD : 0112\nDAT : \nCKS : 0112\n"));
}

TEST_F(LogWindow, RowsAreNarrowedToADirectionAndACommand) {
    Connect();
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    // The table's model is the filtered view, so counts here are rows as shown, not the whole log.
    QAbstractItemModel* shown = m_window->Table()->model();
    ASSERT_EQ(shown->rowCount(), 8);
    QComboBox* commands = m_window->CommandChoice();
    QStringList listed;
    for (int item = 0; item < commands->count(); ++item) {
        listed << commands->itemText(item);
    }
    // The list starts with Every command, then each code of the session in code order. Each item
    // carries its code as data, which findData below relies on.
    EXPECT_EQ(listed, QStringList({"Every command", "010D  Get Security Level", "010F  Get Finger Time Out",
                                   "0112  Get F/W Version", "0150  Test Connection"}))
        << "the commands of the session, by code";

    // Received keeps the four answers out of eight rows.
    m_window->DirectionChoice()->setCurrentIndex(m_window->DirectionChoice()->findText("Received"));
    ASSERT_EQ(shown->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(shown->index(row, 1).data().toString(), "received");
    }
    // Both filters together leave the single answer to 0112.
    commands->setCurrentIndex(commands->findData("0112"));
    ASSERT_EQ(shown->rowCount(), 1);
    EXPECT_EQ(shown->index(0, 5).data().toString(), "Result : Success / Firmware Version: 1.2");
    // What is copied and shown is the row as it stands, not the row at the same place of the whole log.
    m_window->Table()->selectRow(0);
    m_window->CopySelection();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("received 0112 Get F/W Version"));
    EXPECT_TRUE(m_window->Detail()->toPlainText().startsWith("received  0112"));

    // Index 0 lifts the direction filter while the command filter stays.
    m_window->DirectionChoice()->setCurrentIndex(0);
    EXPECT_EQ(shown->rowCount(), 2) << "the command, both ways";
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(shown->rowCount(), 4) << "new rows of the command chosen come in";
    m_window->Model().Clear();
    // Clearing the model drops the session's commands from the list, leaving only Every command.
    EXPECT_EQ(commands->count(), 1);
    EXPECT_EQ(shown->rowCount(), 0);
}

// Returns the first visible top-level window with exactly this title, or null.
QWidget* ShownWindow(const QString& title) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title) {
            return window;
        }
    }
    return nullptr;
}

// quillon --simulate --log-window: the companions open beside the dialog and clear of each other, whatever
// room the screen leaves them.
TEST(LogWindowAtStart, OpensBesideTheDialogNeverOverIt) {
    HostOptions options;
    options.simulate = true;
    options.logWindow = true;
    std::optional<QRect> dialog;
    std::optional<QRect> log;
    std::optional<QRect> simulator;
    // Fires once Run's event loop is going. It waits up to ten seconds for the dialog and the log
    // window, records the frames of all three (decorations included), then closes the dialog to
    // end Run.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([] { return ShownWindow(kDialogCaption) && ShownWindow("Packet log"); }, 10000);
        for (auto [frame, title] : {std::pair{&dialog, kDialogCaption}, std::pair{&log, "Packet log"},
                                    std::pair{&simulator, "Simulated module"}}) {
            // A window not found leaves its optional empty, which the assertion after Run catches.
            if (QWidget* window = ShownWindow(title)) {
                *frame = window->frameGeometry();
            }
        }
        if (QWidget* shown = ShownWindow(kDialogCaption)) {
            shown->close();
        }
    });
    RecordingPrompts prompts;
    CHostApp app(prompts);
    // Closing the dialog ends the program with exit code 1.
    EXPECT_EQ(app.Run(options), 1);
    ASSERT_TRUE(dialog && log && simulator);
    EXPECT_FALSE(log->intersects(*dialog)) << "the log window over the dialog";
    EXPECT_FALSE(simulator->intersects(*dialog)) << "the simulator window over the dialog";
    // The two companions must also stay clear of each other.
    EXPECT_FALSE(log->intersects(*simulator));
}

}  // namespace
