#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "console/PacketLogWindow.h"
#include "protocol/CommandSet.h"
#include "tests/console/DialogFixture.h"
#include "tests/support/Frames.h"

namespace {

QString Cell(PacketLogModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

TEST(PacketLogModel, PacketsInRowsOutPasswordsMasked) {
    PacketLogSession log;
    PacketLogModel model(log);
    log.Begin();
    const std::vector<std::uint8_t> password = {'s', 'e', 'c', 'r', 'e', 't', 's', 'e', 'c', 'r', 'e', 't', '4', '2'};
    log.Add(
        CapturePacket(PacketDirection::Sent, MakePacket(PacketKind::Command, CMD_AUTHORIZE_DEVICE_PASSWORD, password)));
    log.Add(CapturePacket(PacketDirection::Received, ResponseFrame(CMD_AUTHORIZE_DEVICE_PASSWORD, 1, 0x24)));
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
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

class LogWindow : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_window = std::make_unique<PacketLogWindow>(m_dialog->PacketLog(), m_prompts, m_dialog.get());
    }
    void TearDown() override {
        m_window.reset();
        DialogTest::TearDown();
    }
    std::unique_ptr<PacketLogWindow> m_window;
};

TEST_F(LogWindow, CtrlLOpensItAndEveryPacketOfTheSessionFillsIt) {
    EXPECT_FALSE(m_window->isVisible());
    QApplication::setActiveWindow(m_dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
    QTest::keyClick(m_dialog.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(m_window->isVisible());

    Connect();
    PacketLogModel& model = m_window->Model();
    ASSERT_EQ(model.rowCount(), 6) << "the connection test and the two queries, each answered";
    EXPECT_EQ(Cell(model, 0, 3), "Test Connection");
    EXPECT_EQ(Cell(model, 5, 3), "Get Finger Time Out");

    Send(CMD_VERIFY, "1");  // a series, received on the worker
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(WaitFor([&] { return model.rowCount() == 9; }));
    EXPECT_EQ(Cell(model, 6, 1), "sent");
    EXPECT_EQ(Cell(model, 7, 5), "Release your finger");
    EXPECT_EQ(Cell(model, 8, 5), "Result : Success / Template No : 1");
    EXPECT_GE(Cell(model, 8, 0).toLongLong(), Cell(model, 6, 0).toLongLong()) << "time since connect grows";
}

TEST_F(LogWindow, SelectionIsCopiedAndTheWholeLogSaved) {
    Connect();
    m_window->Open();
    m_window->Table()->selectRow(1);
    m_window->CopySelection();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("received 0150 Test Connection")) << copied.toStdString();
    EXPECT_EQ(copied.count('\n'), 1);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString csv = folder.filePath("log.csv");
    m_prompts.fileChoices.push_back(csv);
    m_window->Save(true);
    QFile saved(csv);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = saved.readAll().split('\n');
    ASSERT_EQ(lines.size(), 8) << "a header, six rows, and the end of the last line";
    EXPECT_EQ(lines[0], "time,elapsed_ms,direction,code,command,ret,result,bytes");
    EXPECT_TRUE(lines[6].contains(",received,010F,Get Finger Time Out,0000,")) << lines[6].toStdString();
}

}  // namespace
