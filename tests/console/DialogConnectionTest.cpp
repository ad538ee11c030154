/*
 * Tests the dialog's connect and disconnect: the probe and two settings queries sent on connect,
 * how the controls and fields change, the messages for ports that cannot be opened and for modules
 * that refuse, stay silent or answer with a bad checksum, and that serial tracing never reports
 * closing a port that is not open. Scripted QueuedLine ports let a test queue exact replies, or
 * none, and read back each write and read. A separate test starts the built program as another
 * process to check the single-instance lock: a second CHostApp is refused while the first runs and
 * starts once it has gone.
 */
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "console/HostApp.h"
#include "console/InstanceLock.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "serial/Serial.h"
#include "serial/SerialTrace.h"
#include "tests/console/DialogFixture.h"
#include "tests/support/Frames.h"
#include "tests/support/QueuedLine.h"

namespace {

using Connection = DialogTest;

// A module reply to code carrying value, built with ResponseFrame and 0 as its middle argument;
// scripted lines use it to answer the connect sequence.
std::vector<std::uint8_t> Answer(std::uint16_t code, std::uint16_t value) {
    return ResponseFrame(code, 0, value);
}

// Connect sends exactly three packets, probe, security level and finger time out, and their
// answers fill the settings fields.
TEST_F(Connection, ConnectReadsTheSettingsAndDisconnectEmptiesThem) {
    Click(IDC_CONNECT);
    EXPECT_EQ(Text(IDC_RESULT), "Device was connected.");
    EXPECT_EQ(Text(IDC_SECURITY_LEVEL), "3");
    EXPECT_EQ(Text(IDC_FINGER_TIME_OUT), "10 s");
    EXPECT_FALSE(Enabled(IDC_CONNECT));
    EXPECT_TRUE(Enabled(IDC_DISCONNECT));
    EXPECT_FALSE(Enabled(IDC_COM_PORT));
    EXPECT_FALSE(Enabled(IDC_BAUD_RATE));
    EXPECT_TRUE(Enabled(IDC_COMMAND));
    EXPECT_TRUE(Enabled(IDC_LED));
    // Send stays off until a command is chosen.
    EXPECT_FALSE(Enabled(IDC_SEND));
    EXPECT_EQ(Text(IDC_CMD), "") << "the connect exchanges are not displayed";
    const auto packets = ModulePackets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].code, CMD_TEST_CONNECTION);
    EXPECT_EQ(packets[1].code, CMD_GET_SECURITY_LEVEL);
    EXPECT_EQ(packets[2].code, CMD_GET_FINGER_TIME_OUT);
    EXPECT_TRUE(m_prompts.messages.empty());

    Click(IDC_DISCONNECT);
    ExpectDisconnected();
    // Disconnect also closes the serial port itself.
    EXPECT_FALSE(m_serial.IsOpen());
    Click(IDC_CONNECT);  // the same port opens again
    EXPECT_EQ(Text(IDC_RESULT), "Device was connected.");
}

TEST_F(Connection, SelectionsTakeEffectAtTheNextConnect) {
    auto* bauds = static_cast<QComboBox*>(m_dialog->Control(IDC_BAUD_RATE));
    bauds->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt fires only on a user's choice, so the test
    // emits it to act as the user.
    emit bauds->activated(0);
    Connect();
    EXPECT_EQ(Caption(IDC_BAUD_RATE), "9600");
}

TEST_F(Connection, PortsThatCannotBeOpenedAreNamedWithTheReason) {
    CSerial holder;
    ASSERT_EQ(holder.Open(m_module->DevicePath().c_str(), 0, 0, true), 0);
    struct Case {
        const char* what;
        int comIndex;
        std::string path;
        QString reason;
    };
    const Case cases[] = {
        {"busy", 0, m_module->DevicePath(), "in use"},
        {"missing", 1, "/dev/quillon-no-such-port", "does not exist"},
        {"not assigned", 4, "", "No device is assigned to COM5"},
    };
    MapComPort(1, "/dev/quillon-no-such-port");
    Restart(FastModule());
    MapComPort(1, "/dev/quillon-no-such-port");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSerial busyHolder;
        if (c.comIndex == 0) {
            ASSERT_EQ(busyHolder.Open(m_module->DevicePath().c_str(), 0, 0, true), 0);
        }
        // A fresh dialog for each case, so each starts unconnected with its own port selection.
        m_dialog = std::make_unique<CHostDialog>(m_serial, m_prompts, m_ports);
        m_prompts.Clear();
        auto* ports = static_cast<QComboBox*>(m_dialog->Control(IDC_COM_PORT));
        // Box index i is named COM(i+1) in the message, so index 4 is COM5, which nothing maps.
        ports->setCurrentIndex(c.comIndex);
        Click(IDC_CONNECT);
        ASSERT_EQ(m_prompts.messages.size(), 1u);
        EXPECT_EQ(m_prompts.messages[0].text, QString("Failed to open COM%1 port!").arg(c.comIndex + 1));
        EXPECT_EQ(m_prompts.messages[0].caption, "Tolvane");
        EXPECT_EQ(m_prompts.messages[0].icon, MessageIcon::Warning);
        // The detail carries the reason, matched as a substring.
        EXPECT_TRUE(m_prompts.messages[0].detail.contains(c.reason)) << m_prompts.messages[0].detail.toStdString();
        ExpectDisconnected();
        EXPECT_FALSE(m_serial.IsOpen());
    }
    holder.Close();
}

TEST_F(Connection, PortWithoutPermissionSaysWhichGroupToJoin) {
    // Either path below makes the open fail with Permission denied, and the detail must also
    // mention a group.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::seteuid(65534), 0);  // root opens anything; connect as an ordinary user
    } else {
        ::chmod(m_module->DevicePath().c_str(), 0);
    }
    Click(IDC_CONNECT);
    if (root) {
        // The effective uid goes back to 0 before any assertion can end the test early.
        ASSERT_EQ(::seteuid(0), 0);
    }
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].text, "Failed to open COM1 port!");
    EXPECT_TRUE(m_prompts.messages[0].detail.contains("Permission denied"))
        << m_prompts.messages[0].detail.toStdString();
    EXPECT_TRUE(m_prompts.messages[0].detail.contains("group"));
    ExpectDisconnected();
}

// A rejection injected for one code stops the connect at that packet: refusing the probe leaves
// one packet sent, the security level two, the finger time out three.
TEST_F(Connection, ModuleThatRefusesTheProbeOrAQueryIsNotConnected) {
    struct Case {
        std::uint16_t code;
        std::size_t packetsSent;
    };
    for (const Case& c :
         {Case{CMD_TEST_CONNECTION, 1}, Case{CMD_GET_SECURITY_LEVEL, 2}, Case{CMD_GET_FINGER_TIME_OUT, 3}}) {
        // Restart gives each case a fresh module and a fresh packet record.
        Restart(FastModule());
        OnModule(
            [&](sim::ModuleEngine& engine) { engine.InjectFault(sim::Fault::Rejecting(ERR_INTERNAL).For(c.code)); });
        Click(IDC_CONNECT);
        ASSERT_EQ(m_prompts.Texts(), QStringList{"Fail in communicating with the device !"}) << std::hex << c.code;
        EXPECT_EQ(m_prompts.messages[0].caption, "Tolvane");
        EXPECT_EQ(ModulePackets().size(), c.packetsSent) << "nothing is asked after a refusal";
        ExpectDisconnected();
        m_prompts.Clear();
        Click(IDC_CONNECT);  // the port was released
        EXPECT_EQ(Text(IDC_RESULT), "Device was connected.");
    }
}

// A corrupt checksum on the probe's reply ends the connect without any message.
TEST_F(Connection, InvalidProbeResponseDisconnectsWithoutAMessage) {
    OnModule([](sim::ModuleEngine& engine) { engine.InjectFault(sim::Fault::Of(sim::FaultKind::CorruptChecksum)); });
    Click(IDC_CONNECT);
    EXPECT_TRUE(m_prompts.messages.empty());
    ExpectDisconnected();
}

// With nothing queued, the scripted line sees one write and then one read with a 15000 ms timeout
// before the dialog gives up.
TEST_F(Connection, SilentModuleIsGivenUpAfterFifteenSeconds) {
    QueuedLine& silent = RestartScripted();
    Click(IDC_CONNECT);
    ASSERT_EQ(m_prompts.Texts(), QStringList{"Please check connection with the device !"});
    EXPECT_EQ(m_prompts.messages[0].caption, "Communication Error");
    const auto calls = silent.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].isRead);
    EXPECT_EQ(calls[1].timeout, 15000u);
    ExpectDisconnected();
    EXPECT_FALSE(silent.IsOpen());
}

TEST_F(Connection, SettingsShownAsTheModuleGivesThem) {
    QueuedLine& scripted = RestartScripted();
    scripted.QueueReply(Answer(CMD_TEST_CONNECTION, 0));
    // 0x0105 is 1*256+5, so the field must show 261.
    scripted.QueueReply(Answer(CMD_GET_SECURITY_LEVEL, 0x0105));
    scripted.QueueReply(Answer(CMD_GET_FINGER_TIME_OUT, 60));
    Click(IDC_CONNECT);
    EXPECT_EQ(Text(IDC_SECURITY_LEVEL), "261");  // the whole word, "%d"
    EXPECT_EQ(Text(IDC_FINGER_TIME_OUT), "60 s");
}

// --trace tells real faults only: however the window ends, a port that is not open is never closed.
TEST_F(Connection, TraceShowsNoCloseOfAPortThatIsNotOpen) {
    // The sink is guarded by a mutex, so lines from whichever thread calls it are stored whole.
    std::mutex mutex;
    std::vector<std::string> lines;
    SetSerialTraceSink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"closed without connecting", [] {}},
        {"connected, disconnected, closed",
         [this] {
             Connect();
             Click(IDC_DISCONNECT);
         }},
        {"a port that cannot be opened",
         [this] {
             static_cast<QComboBox*>(m_dialog->Control(IDC_COM_PORT))->setCurrentIndex(1);
             Click(IDC_CONNECT);
             ASSERT_EQ(m_prompts.Texts(), QStringList{"Failed to open COM2 port!"});
         }},
    };
    // COM2 is mapped to a path that does not exist, for the third case.
    MapComPort(1, "/dev/quillon-no-such-port");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new dialog on m_serial, then closes and destroys it, so every way the
        // window ends runs under tracing.
        StartDialog(m_serial, m_prompts);
        c.act();
        m_dialog->close();
        m_dialog.reset();
    }
    // The sink is removed before the mutex and lines it captures by reference go out of scope.
    SetSerialTraceSink({});
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("not open"), std::string::npos) << line;
    }
}

TEST(SingleInstance, SecondCopyIsRefusedWhileTheFirstRuns) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // XDG_RUNTIME_DIR points at a temporary directory so the lock file is private to this test;
    // the old value is restored at the end.
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the first copy run without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(environment);
    first.start(QUILLON_BINARY, {});
    ASSERT_TRUE(first.waitForStarted());
    // The first copy holds the lock once it is up.
    const std::string lockPath = InstanceLock::LockPath();
    // Polls for up to 20 seconds: the lock counts as held when the file opens but a non-blocking
    // exclusive flock on it fails.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const int fd = ::open(lockPath.c_str(), O_RDWR);
            const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (fd >= 0) {
                ::close(fd);
            }
            return held;
        },
        20000));

    RecordingPrompts prompts;
    CHostApp second(prompts);
    // The second copy returns 1 and shows one warning.
    EXPECT_EQ(second.Run(HostOptions{}), 1);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Program already is running.");
    EXPECT_EQ(prompts.messages[0].caption, "Tolvane");
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first copy is not disturbed";

    // terminate sends SIGTERM, and the first copy must end within 20 seconds.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    // With the first gone, a copy starts and, closed, ends with 1 as well.
    RecordingPrompts again;
    CHostApp third(again);
    // The dialog is shown before it runs, so that its companion windows stay usable: find it on the screen.
    auto shownDialog = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(window) != nullptr && window->isVisible()) {
                return window;
            }
        }
        return static_cast<QWidget*>(nullptr);
    };
    // A zero timer runs this inside third.Run's event loop; it waits up to 10 seconds for the
    // shown dialog and closes it.
    QTimer::singleShot(0, [shownDialog] {
        (void)QTest::qWaitFor([&] { return shownDialog() != nullptr; }, 10000);
        if (QWidget* dialog = shownDialog()) {
            dialog->close();
        }
    });
    // A normal close also returns 1, and no message is shown.
    EXPECT_EQ(third.Run(HostOptions{}), 1);
    EXPECT_TRUE(again.messages.empty());
    qputenv("XDG_RUNTIME_DIR", previous);
}

}  // namespace
