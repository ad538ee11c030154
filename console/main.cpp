// quillon: the host tool for a fingerprint module on a serial line.

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "console/CommandLine.h"
#include "console/HostApp.h"
#include "console/Prompts.h"
#include "serial/SerialTrace.h"

namespace {

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// A platform named outright is Qt's to open; otherwise it needs an X or a Wayland display.
bool HasDisplay() {
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    // Help, the version and a mistake in the options need no window system, so they come first.
    const Result<HostOptions> parsed = ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::cerr << "quillon: " << parsed.Reason() << "\n\n" << HostUsage();
        return 2;
    }
    const HostOptions& options = *parsed;
    if (options.help) {
        std::cout << HostUsage();
        return 0;
    }
    if (options.version) {
        std::cout << "quillon " << QUILLON_VERSION << "\n";
        return 0;
    }
    // Qt would abort without a display to open; the program's one exit code says it ended.
    if (!HasDisplay()) {
        std::cerr << "quillon is a desktop program and there is no display here.\n"
                     "Start it in a desktop session, or under a virtual one: xvfb-run -a quillon\n";
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillon");
    QApplication::setApplicationVersion(QUILLON_VERSION);
    if (options.trace) {
        SetSerialTraceEnabled(true);
    }
    QtPrompts prompts;
    CHostApp hostApp(prompts);
    return hostApp.Run(options);
}
