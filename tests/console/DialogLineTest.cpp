/*
 * Tests how the dialog reacts when the line to the simulated module goes away, and how its port
 * list follows the devices found. PulledAdapter starts the dialog with a message box that pumps
 * the event loop while it is open, as a modal box does. A second notice raised while the first box
 * is still up therefore gets recorded instead of being hidden. Each pull test stops the module,
 * waits for Connect to become enabled again, and then checks the boxes that were shown and the
 * state of the port.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include "protocol/CommandSet.h"
#include "tests/console/DialogFixture.h"

namespace {

using namespace std::chrono_literals;
using Line = DialogTest;

// A message box that, as a real one does, runs the event loop while it is open: for a while, or until a
// second box is asked for from inside it.
class BoxWithItsOwnLoop : public RecordingPrompts {
public:
    // Only the outermost box pumps events. A box asked for from inside it is just recorded and
    // returns at once. The loop ends after 300 ms, or as soon as messages grows past its size
    // after this box was recorded; for example, before is 1 and a nested box makes it 2.
    void MessageBox(const QString& text, const QString& caption, MessageIcon icon, const QString& detail) override {
        RecordingPrompts::MessageBox(text, caption, icon, detail);
        if (++m_depth == 1) {
            const std::size_t before = messages.size();
            QDeadlineTimer open(300);
            while (!open.hasExpired() && messages.size() == before) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
        }
        --m_depth;
    }

private:
    // The number of MessageBox calls that are open right now, including this one.
    int m_depth = 0;
};

// The tooltip of a port row is the text that names the device behind that name.
QString DeviceShownFor(CHostDialog& dialog, int index) {
    return static_cast<QComboBox*>(dialog.Control(IDC_COM_PORT))->itemData(index, Qt::ToolTipRole).toString();
}

class PulledAdapter : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The dialog runs on the fixture's serial line with the looping box, so notices raised
        // during the 300 ms window are all counted.
        StartDialog(m_serial, boxes);
    }
    BoxWithItsOwnLoop boxes;
};

TEST_F(PulledAdapter, NoticedAtOnceWhileIdleAndToldOnce) {
    Connect();
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    boxes.Clear();
    // No command is pending here, so the dialog has to notice the loss by itself.
    m_module->Stop();  // the module's end of the line is gone, as when an adapter is pulled
    ASSERT_TRUE(WaitFor([&] { return Enabled(IDC_CONNECT); }, 5000)) << "noticed without a command";
    ExpectDisconnected();
    // Once: the message of a failed exchange, and nothing more while it was open.
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text, kReceiveFailed);
    EXPECT_EQ(boxes.messages[0].caption, "Tolvane");
    EXPECT_FALSE(m_serial.IsOpen()) << "the port is released";
}

TEST_F(PulledAdapter, PulledDuringAnExchangeIsToldByThatExchangeAlone) {
    // In manual mode Verify waits for a finger, which keeps the exchange open while the module is
    // stopped.
    OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
    Connect();
    Send(CMD_VERIFY, "1");
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    boxes.Clear();
    m_module->Stop();
    ASSERT_TRUE(WaitFor([&] { return Enabled(IDC_CONNECT); }, 5000));
    ExpectDisconnected();
    // The failed exchange reports the connection first, then the receive failure, and nothing else
    // is added.
    EXPECT_EQ(boxes.Texts(), QStringList({"Please check connection with the device !", kReceiveFailed}));
}

TEST_F(Line, ComPortListFollowsTheDevicesFoundWhenOpened) {
    std::vector<SerialDeviceInfo> found;
    // The lambda captures found by reference, so each later refresh sees what the test has put in
    // it since.
    m_dialog->SetPortDiscovery([&] { return found; });
    SerialDeviceInfo adapter;
    adapter.path = "/dev/ttyUSB7";
    adapter.manufacturer = "FTDI";
    adapter.vendorId = 0x0403;
    adapter.productId = 0x6001;
    found.push_back(adapter);
    auto* ports = static_cast<QComboBox*>(m_dialog->Control(IDC_COM_PORT));
    // Opening the list is what rereads the devices. It is hidden again right away.
    ports->showPopup();
    ports->hidePopup();
    EXPECT_TRUE(DeviceShownFor(*m_dialog, 1).contains("/dev/ttyUSB7")) << "a new adapter takes the first free name";
    EXPECT_TRUE(DeviceShownFor(*m_dialog, 1).contains("0403:6001"));
    EXPECT_TRUE(DeviceShownFor(*m_dialog, 0).contains(QString::fromStdString(m_module->DevicePath())))
        << "a name given with --port stays";

    found.clear();
    ports->showPopup();
    ports->hidePopup();
    EXPECT_TRUE(DeviceShownFor(*m_dialog, 1).contains("no device")) << "a vanished adapter leaves the list";
    // Only the devices behind the names change; the eight names themselves stay.
    EXPECT_EQ(ports->count(), 8) << "the names stay COM1 to COM8";
}

}  // namespace
