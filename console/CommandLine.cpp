#include "console/CommandLine.h"

#include <algorithm>
#include <string_view>

namespace {

// Qt's options that take a value: theirs, not ours.
constexpr std::string_view kQtOptionsWithValue[] = {
    "-platform",        "-platformpluginpath",
    "-platformtheme",   "-plugin",
    "-qwindowgeometry", "-qwindowtitle",
    "-qwindowicon",     "-style",
    "-stylesheet",      "-session",
    "-geometry",        "-title",
    "-display",         "-name",
};

bool IsQtOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h";
}

}  // namespace

const char* HostUsage() {
    return "Usage: quillon [options]\n"
           "A host tool for a fingerprint module on a serial line. Its window is captioned\n"
           "\"Varnel Host Program\" and its messages \"Tolvane\".\n"
           "\n"
           "  --simulate         start a simulated module in this process and give it COM1\n"
           "  --port COMn=PATH   let COMn (COM1 to COM8) stand for the device at PATH\n"
           "  --log FILE         append every packet of the session to FILE as it happens\n"
           "  --log-window       open the packet log window at start (Ctrl+L opens it any time)\n"
           "  --trace            write the serial layer's failures to standard error\n"
           "                     (so does QUILLON_TRACE=1)\n"
           "  --help, --version  print and exit\n"
           "\n"
           "With --simulate, the simulated module takes quillon-sim's start options:\n"
           "  --enrolled N       slots 1..N start enrolled with fingers 1..N\n"
           "  --finger ID        the finger that comes by itself (default 1)\n"
           "  --finger-mode M    auto: a finger comes with each capture; manual: only by hand\n"
           "  --place-delay MS, --lift-delay MS, --finger-timeout S\n"
           "  --pace             bytes take the time a line at the chosen rate takes, in the\n"
           "                     bursts of a USB adapter (--latency MS, --processing MS)\n"
           "  --baud RATE        the module hears only a line set to RATE\n"
           "  --fault KIND[=N]@CODE[#K], --broken-template N: faults, as quillon-sim --help says\n"
           "\n"
           "Without --port, COM1 to COM8 are given to the serial devices found: USB adapters\n"
           "first, then on-board ports. Hover over a name in the Com Port box to see its device.\n";
}

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (IsQtOption(arg)) {
            if (std::find(std::begin(kQtOptionsWithValue), std::end(kQtOptionsWithValue), arg) !=
                std::end(kQtOptionsWithValue)) {
                ++i;
            }
        } else if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--log-window") {
            options.logWindow = true;
        } else if (arg == "--log") {
            if (!value(options.logPath)) {
                return false;
            }
        } else if (const sim::SimulatorStartOption* simulated = sim::FindSimulatorStartOption(arg)) {
            options.simulatorArgs.push_back(arg);
            std::string setting;
            if (simulated->takesValue) {
                if (!value(setting)) {
                    return false;
                }
                options.simulatorArgs.push_back(setting);
            }
        } else if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
            std::string port = arg == "--port" ? std::string() : arg.substr(7);
            if (arg == "--port" && !value(port)) {
                return false;
            }
            std::string problem;
            const auto parsed = ParsePortOverride(port, &problem);
            if (!parsed) {
                error = "--port needs COMn=PATH: " + problem;
                return false;
            }
            options.ports.push_back(*parsed);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (!options.simulatorArgs.empty() && !options.simulate) {
        error = options.simulatorArgs.front() + " is an option of --simulate";
        return false;
    }
    return true;
}
