// How the program ends besides its close box: SIGTERM and SIGHUP (a session that ends, a `kill`), and a
// start with no display to open.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>

#include "console/CloseOnTermination.h"
#include "console/InstanceLock.h"
#include "console/TerminationSignals.h"
#include "protocol/CommandSet.h"
#include "serial/Serial.h"
#include "tests/console/DialogFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

class EndOnSignal : public DialogTest {
protected:
    int CancelsSent() {
        int cancels = 0;
        for (const PacketLogRow& row : m_dialog->PacketLog().Rows()) {
            cancels += row.direction == "sent" && row.code == "0130" ? 1 : 0;
        }
        return cancels;
    }
    TerminationSignals m_terminations;
};

// The signal takes the close box's way: the module is told to stop waiting for a finger, the worker
// stopped, the line closed.
TEST_F(EndOnSignal, ACaptureThatWaitsIsCancelledAndTheLineReleased) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        Restart(FastModule());
        const CloseOnTermination closer(m_terminations, *m_dialog);
        OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
        Connect();
        Send(CMD_VERIFY, "1");
        ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));

        ASSERT_EQ(::raise(signal), 0);
        ASSERT_TRUE(WaitFor([&] { return !m_dialog->isVisible(); }));
        EXPECT_FALSE(m_dialog->ExchangeRunning());
        EXPECT_FALSE(m_serial.IsOpen());
        EXPECT_EQ(CancelsSent(), 1);
        EXPECT_TRUE(m_module->WaitUntil(
            [](sim::ModuleEngine& engine) {
                return engine.ReceivedPackets().back().code == CMD_FP_CANCEL && !engine.FingerJobPending();
            },
            10s));
        m_dialog.reset();
        CSerial again;
        EXPECT_EQ(again.Open(m_module->DevicePath().c_str(), 2048, 2048, true), 0) << "the port is free";
    }
}

// A message box over the window would hold the close box back: it is closed first.
TEST_F(EndOnSignal, AMessageBoxOpenOverTheWindowIsClosedFirst) {
    QtPrompts boxes;
    StartDialog(m_serial, boxes);
    const CloseOnTermination closer(m_terminations, *m_dialog);
    Connect();
    bool boxOpen = false;
    QTimer::singleShot(0, [&] {
        boxOpen = QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 10000);
        ::raise(SIGTERM);
    });
    Send(CMD_VERIFY, "");  // refused with a box; returns once the box is gone
    EXPECT_TRUE(boxOpen);
    ASSERT_TRUE(WaitFor([&] { return !m_dialog->isVisible(); }));
    EXPECT_FALSE(m_serial.IsOpen());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

bool InstanceLockHeld() {
    const int fd = ::open(InstanceLock::LockPath().c_str(), O_RDWR | O_CLOEXEC);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return held;
}

TEST(ProgramEnd, SigtermAndSighupEndItAsItsCloseBoxDoesWithExitCode1) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ChildProcess quillon(QUILLON_BINARY, {"--simulate", "--enrolled", "3"});
        // Up once it holds the single-instance lock: its signals are taken by then.
        ASSERT_TRUE(QTest::qWaitFor(InstanceLockHeld, 20000)) << quillon.Errors();
        quillon.Signal(signal);
        const std::optional<int> exitCode = quillon.Wait(20s);
        ASSERT_TRUE(exitCode) << "still running";
        EXPECT_EQ(*exitCode, 1) << quillon.Errors();
        EXPECT_FALSE(InstanceLockHeld());
    }
}

TEST(ProgramEnd, NoDisplaySaysSoAndEndsWithExitCode1) {
    std::string errors;
    const int exitCode = ChildProcess::Run(
        "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", QUILLON_BINARY}, nullptr,
        &errors);
    EXPECT_EQ(exitCode, 1) << errors;
    EXPECT_EQ(errors,
              "quillon is a desktop program and there is no display here.\n"
              "Start it in a desktop session, or under a virtual one: xvfb-run -a quillon\n");
}

}  // namespace
