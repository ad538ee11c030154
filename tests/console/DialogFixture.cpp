/*
 * Supplies the helpers every dialog test uses. Restart replaces both the simulated module and the
 * dialog, on a port mapped as the first COM entry, while RestartScripted and StartDialog replace
 * only the dialog with its line and prompts. The helpers act as an operator would, through enabled
 * controls, and the waits spin the Qt event loop until the dialog reaches a given state. A
 * CompletionCounter installed as an event filter counts worker completion events as they arrive,
 * whether the dialog then handles or drops them.
 */
#include "tests/console/DialogFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "console/ExchangeDoneEvent.h"
#include "protocol/CommandSet.h"

void DialogTest::SetUp() {
    // The LED toggle is a global that outlives each dialog, so it is reset here and a test reading
    // it sees only its own presses.
    g_bLedOnNext = 1;
    Restart(FastModule());
}

void DialogTest::TearDown() {
    // The dialog is destroyed before the module it talks to.
    m_dialog.reset();
    m_module.reset();
}

void DialogTest::Restart(const sim::ModuleConfig& config, const sim::LineConfig& line) {
    // The old dialog goes first so that it does not outlive the module whose port it may hold
    // open.
    m_dialog.reset();
    m_module = std::make_unique<sim::ModuleHost>(config, line);
    // COM1 names the module through a link that goes with it, never a pty number that another may take.
    m_module->LinkAs(std::string(std::getenv("HOME")) + "/com1-module");
    std::string error;
    ASSERT_TRUE(m_module->Start(&error)) << error;
    // The map is emptied and index 0 pointed at the new module's device, the port the dialog
    // offers as COM1.
    m_ports = ComPortMap();
    MapComPort(0, m_module->DevicePath());
    StartDialog(m_serial, m_prompts);
}

QueuedLine& DialogTest::RestartScripted() {
    // The dialog using the old scripted line is destroyed before that line is replaced.
    m_dialog.reset();
    m_scripted = std::make_unique<QueuedLine>();
    StartDialog(*m_scripted, m_prompts);
    return *m_scripted;
}

void DialogTest::StartDialog(Line& line, Prompts& prompts) {
    m_dialog.reset();
    m_dialog = std::make_unique<CHostDialog>(line, prompts, m_ports);
    m_dialog->installEventFilter(&m_completions);
    m_dialog->show();
    // The fixture's own prompts are cleared even when other prompts were passed in, which drops
    // anything recorded during construction.
    m_prompts.Clear();
}

bool CompletionCounter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == WM_EXCHANGE_DONE) {
        ++m_delivered;
    }
    // The base filter returns false, so the event still reaches the dialog; the counter only
    // watches.
    return QObject::eventFilter(watched, event);
}

void DialogTest::MapComPort(int index, const std::string& path) {
    SerialDeviceInfo device;
    device.path = path;
    m_ports.SetOverride(index, device);
}

void DialogTest::Click(int id) {
    auto* button = qobject_cast<QPushButton*>(m_dialog->Control(id));
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << "control " << id << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
}

void DialogTest::Choose(std::uint16_t code) {
    const int index = CommandIndexOf(code);
    ASSERT_GE(index, 0) << std::hex << code << " is not in the Command list";
    auto* command = static_cast<QComboBox*>(m_dialog->Control(IDC_COMMAND));
    ASSERT_TRUE(command->isEnabled());
    command->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so
    // it is emitted here to run the dialog's handler as a real selection would.
    emit command->activated(index);
}

void DialogTest::Type(const QString& text) {
    auto* edit = static_cast<QLineEdit*>(m_dialog->Control(IDC_PARAM));
    ASSERT_TRUE(edit->isEnabled());
    edit->setText(text);
}

void DialogTest::Connect() {
    Click(IDC_CONNECT);
    ASSERT_EQ(Text(IDC_RESULT), "Device was connected.") << m_prompts.Texts().join(" | ").toStdString();
}

void DialogTest::Send(std::uint16_t code, const QString& param) {
    Choose(code);
    // A null param, the default, leaves the edit as it is; an empty string is still typed, and so
    // clears the edit.
    if (!param.isNull()) {
        Type(param);
    }
    Click(IDC_SEND);
}

bool DialogTest::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

bool DialogTest::WaitForEnd(int timeoutMs) {
    // An enabled Command list means connected and ready; an enabled Connect button covers an
    // exchange that ended by disconnecting.
    return WaitFor([this] { return !m_dialog->ExchangeRunning() && (Enabled(IDC_COMMAND) || Enabled(IDC_CONNECT)); },
                   timeoutMs);
}

bool DialogTest::WaitForResult(const QString& result, int timeoutMs) {
    return WaitFor([&] { return Text(IDC_RESULT) == result; }, timeoutMs);
}

bool DialogTest::Enabled(int id) const {
    return m_dialog->Control(id)->isEnabled();
}

bool DialogTest::Visible(int id) const {
    return m_dialog->Control(id)->isVisible();
}

QString DialogTest::Caption(int id) const {
    if (auto* button = qobject_cast<QPushButton*>(m_dialog->Control(id))) {
        return button->text();
    }
    // Any control that is not a push button is taken to be a combo box.
    return static_cast<QComboBox*>(m_dialog->Control(id))->currentText();
}

void DialogTest::ExpectDisconnected() {
    EXPECT_TRUE(Enabled(IDC_CONNECT));
    EXPECT_FALSE(Enabled(IDC_DISCONNECT));
    EXPECT_TRUE(Enabled(IDC_COM_PORT));
    EXPECT_TRUE(Enabled(IDC_BAUD_RATE));
    EXPECT_FALSE(Enabled(IDC_COMMAND));
    EXPECT_FALSE(Enabled(IDC_SEND));
    EXPECT_FALSE(Enabled(IDC_LED));
    EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
    EXPECT_EQ(Text(IDC_RESULT), "Device was disconnected.");
    EXPECT_EQ(Text(IDC_SECURITY_LEVEL), "");
    EXPECT_EQ(Text(IDC_FINGER_TIME_OUT), "");
    EXPECT_FALSE(m_dialog->ExchangeRunning());
}

std::vector<sim::HostPacket> DialogTest::ModulePackets() {
    return m_module->WithEngine([](sim::ModuleEngine& engine) {
        return std::vector<sim::HostPacket>(engine.ReceivedPackets().begin(), engine.ReceivedPackets().end());
    });
}

sim::HostPacket DialogTest::LastModulePacket() {
    const auto packets = ModulePackets();
    // Returns a default-constructed HostPacket when the module has received nothing.
    return packets.empty() ? sim::HostPacket{} : packets.back();
}

void DialogTest::OnModule(const std::function<void(sim::ModuleEngine&)>& action) {
    m_module->WithEngine(action);
}

void DialogTest::PlaceFinger(sim::FingerId finger) {
    OnModule([&](sim::ModuleEngine& engine) { engine.FingerSensor().Place(finger, m_module->Now()); });
}

void DialogTest::LiftFinger() {
    OnModule([&](sim::ModuleEngine& engine) { engine.FingerSensor().Lift(m_module->Now()); });
}
