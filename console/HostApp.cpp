#include "console/HostApp.h"

#include <QApplication>
#include <cstdio>
#include <memory>

#include "console/CloseOnTermination.h"
#include "console/HostDialog.h"
#include "console/PacketLogWindow.h"
#include "console/SimulatorWindow.h"
#include "console/TerminationSignals.h"
#include "console/WindowPlacement.h"
#include "discovery/PortDiscovery.h"
#include "network/PortLine.h"
#include "packetlog/PacketLog.h"
#include "serial/Serial.h"
#include "simulator/ModuleHost.h"

// The program's one serial line; it outlives the dialog and closes a port left open at exit.
CSerial g_Serial;

int CHostApp::Run(const HostOptions& options) {
    InitInstance(options);
    return ExitInstance();
}

bool CHostApp::InitInstance(const HostOptions& options) {
    // Taken before anything else, so that a SIGTERM or SIGHUP from now on ends the program as closing it does.
    TerminationSignals terminations;
    if (m_hMutex.Acquire() == InstanceLock::State::HeldElsewhere) {
        // Said on standard error too: a second copy started from a script or a menu is seen in its log.
        std::fputs("quillon: Program already is running.\n", stderr);
        m_prompts.MessageBox("Program already is running.", kMessageCaption, MessageIcon::Warning);
        return false;
    }

    ComPortMap ports;
    ports.SetDiscovered(DiscoverSerialDevices());
    for (const PortOverride& port : options.ports) {
        SerialDeviceInfo device;
        device.path = port.path;
        device.description = "given with --port";
        ports.SetOverride(port.index, device);
    }
    std::unique_ptr<sim::ModuleHost> simulator;
    if (options.simulate) {
        simulator = std::make_unique<sim::ModuleHost>(options.simulator.config, options.simulator.line);
        std::string error;
        if (!simulator->Start(&error)) {
            m_prompts.MessageBox(QString("The simulated module could not start: %1").arg(error.c_str()),
                                 kMessageCaption, MessageIcon::Warning);
            return false;
        }
        SerialDeviceInfo device;
        device.path = simulator->DevicePath();
        device.description = "Simulated fingerprint module";
        ports.SetOverride(0, device);
    }

    NetworkOptions network = options.network;
    // Said where the dialog's own messages would be out of place: its texts and boxes stay as they are.
    const auto warn = [](const std::string& text) { std::fprintf(stderr, "quillon: warning: %s\n", text.c_str()); };
    network.warn = warn;
    PortLine line(g_Serial, network);
    CHostDialog dialog(line, m_prompts, ports);
    dialog.SetWarnings(warn);
    dialog.SetPortDiscovery(DiscoverSerialDevices);
    PacketLogFile logFile;
    if (!options.logPath.empty()) {
        if (Status opened = logFile.Open(options.logPath); opened) {
            dialog.PacketLog().WriteAlsoTo(&logFile, [&dialog, path = options.logPath](const std::string& reason) {
                dialog.TellLater("The packet log cannot be written.", QString::fromStdString(path + ": " + reason));
            });
        } else {
            m_prompts.MessageBox("The packet log cannot be written.", kMessageCaption, MessageIcon::Warning,
                                 QString::fromStdString(opened.Reason()));
        }
    }
    PacketLogWindow logWindow(dialog.PacketLog(), m_prompts, &dialog);
    const CloseOnTermination closer(terminations, dialog);
    // Shown before it runs, the dialog leaves its companion windows usable; it keeps the keyboard.
    if (simulator || options.logWindow) {
        MakeRoomForCompanions(dialog);
    }
    dialog.show();
    std::unique_ptr<SimulatorWindow> companion;
    if (simulator) {
        companion = std::make_unique<SimulatorWindow>(*simulator);
        PlaceBeside(*companion, dialog);
        companion->show();
    }
    if (options.logWindow) {
        logWindow.ShowBeside(dialog, companion.get());
    }
    dialog.exec();
    return false;
}

int CHostApp::ExitInstance() {
    return 1;
}
