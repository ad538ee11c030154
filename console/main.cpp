// quillon: the host tool for a fingerprint module on a serial line.

#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "console/HostApp.h"
#include "console/Prompts.h"
#include "host/CommandLine.h"
#include "serial/SerialTrace.h"

int main(int argc, char** argv) {
    // Help needs no window system.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << HostUsage();
            return 1;
        }
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillon");

    // Qt has taken its own options out of argv by now.
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "quillon: " << error << "\n\n" << HostUsage();
        return 1;
    }
    if (options.trace) {
        SetSerialTraceEnabled(true);
    }
    QtPrompts prompts;
    CHostApp hostApp(prompts);
    return hostApp.Run(options);
}
