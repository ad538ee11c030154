// quillon-snapshot: renders the dialog, connected to the simulated module after a "Verify", and its packet
// log window, into two PNG files in a folder.

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <cstdio>
#include <cstdlib>

#include "console/HostDialog.h"
#include "console/PacketLogWindow.h"
#include "protocol/CommandSet.h"
#include "protocol/SerialLine.h"
#include "simulator/ModuleHost.h"

namespace {

// Nothing to show: a picture is being taken.
class QuietPrompts : public Prompts {
public:
    // Messages go to standard error, so a failed run still says why.
    void MessageBox(const QString& text, const QString&, MessageIcon, const QString&) override {
        std::fprintf(stderr, "quillon-snapshot: %s\n", qPrintable(text));
    }
    void MessageBeep(Beep) override {}
    // Every file dialog counts as cancelled.
    std::optional<QString> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }
};

bool WaitFor(const std::function<bool()>& condition) {
    // It gives up after 20 seconds and runs events in slices of up to 20 ms, so the dialog's work
    // goes on while it waits.
    QDeadlineTimer deadline(20000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: quillon-snapshot FOLDER\n");
        return 2;
    }
    // If no platform is named, Qt renders offscreen and no display is needed; a platform that is
    // already set is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);

    sim::ModuleConfig config;
    config.preEnrolled = 3;
    config.placeDelay = 50;
    config.liftDelay = 20;
    sim::ModuleHost module(config);
    std::string error;
    if (!module.Start(&error)) {
        std::fprintf(stderr, "quillon-snapshot: %s\n", error.c_str());
        return 1;
    }
    ComPortMap ports;
    SerialDeviceInfo device;
    device.path = module.DevicePath();
    // Port 0 is pointed at the simulated module's device path, so connecting opens it.
    ports.SetOverride(0, device);

    SerialLine line;
    QuietPrompts prompts;
    CHostDialog dialog(line, prompts, ports);
    PacketLogWindow logWindow(dialog.PacketLog(), prompts, &dialog);
    dialog.show();
    static_cast<QPushButton*>(dialog.Control(IDC_CONNECT))->click();
    auto* command = static_cast<QComboBox*>(dialog.Control(IDC_COMMAND));
    command->setCurrentIndex(CommandIndexOf(CMD_VERIFY));
    // The dialog is told of the new command directly, before the parameter is typed.
    dialog.OnCommandChanged();
    static_cast<QLineEdit*>(dialog.Control(IDC_PARAM))->setText("1");
    auto* send = static_cast<QPushButton*>(dialog.Control(IDC_SEND));
    send->click();
    // Send becoming enabled again is taken to mean the command has finished.
    if (!WaitFor([&] { return send->isEnabled(); })) {
        std::fprintf(stderr, "quillon-snapshot: the module did not answer\n");
        return 1;
    }
    logWindow.resize(1000, 520);
    logWindow.Open();
    // The Verify's result, shown whole below the table.
    logWindow.Table()->selectRow(logWindow.Table()->model()->rowCount() - 1);
    const QDir folder(argv[1]);
    // mkpath(".") creates the folder if it is missing; any failed step ends the run with exit code
    // 1.
    if (!folder.mkpath(".") || !dialog.grab().save(folder.filePath("quillon.png")) ||
        !logWindow.grab().save(folder.filePath("quillon-log.png"))) {
        std::fprintf(stderr, "quillon-snapshot: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
