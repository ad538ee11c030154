// quillon: the host tool for a fingerprint module on a serial line.

#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "console/HostApp.h"
#include "console/Prompts.h"
#include "host/CommandLine.h"
#include "serial/SerialTrace.h"
#include "simulator/ModuleOptions.h"

int main(int argc, char** argv) {
    // Help, the version and a mistake in the options need no window system, so they come first.
    HostOptions options;
    sim::SimulatorOptions simulated;
    std::string error;
    if (!ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), options, error) ||
        !sim::ParseSimulatorOptions(options.simulatorArgs, simulated, error)) {
        std::cerr << "quillon: " << error << "\n\n" << HostUsage();
        return 2;
    }
    if (options.help) {
        std::cout << HostUsage();
        return 0;
    }
    if (options.version) {
        std::cout << "quillon " << QUILLON_VERSION << "\n";
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillon");
    QApplication::setApplicationVersion(QUILLON_VERSION);
    if (options.trace) {
        SetSerialTraceEnabled(true);
    }
    QtPrompts prompts;
    CHostApp hostApp(prompts);
    return hostApp.Run(options, simulated);
}
