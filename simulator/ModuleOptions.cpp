#include "simulator/ModuleOptions.h"

#include <charconv>

namespace sim {

namespace {

bool ParseNumber(const std::string& text, long low, long high, long& value) {
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && last == end && value >= low && value <= high;
}

}  // namespace

const char* SimulatorUsage() {
    return "Usage: quillon-sim [options]\n"
           "Serves a simulated fingerprint module on a new pseudo-terminal and prints its device path\n"
           "on the first line. Stops on Ctrl+C or SIGTERM.\n"
           "\n"
           "  --verbose               log every packet received and sent\n"
           "  --device PATH           serve on PATH instead of a new pseudo-terminal\n"
           "  --enrolled N            slots 1..N start enrolled with fingers 1..N (default 0)\n"
           "  --broken-template N     enrolled slot N holds a template whose own checksum fails\n"
           "                          (as Read Template sends it; may be given again)\n"
           "  --finger-mode MODE      auto: a finger comes by itself shortly after a capture starts;\n"
           "                          manual: no finger ever comes (default auto)\n"
           "  --finger ID             the finger that comes in auto mode (1-65535, default 1)\n"
           "  --place-delay MS        auto mode: ms from capture start to finger (default 700)\n"
           "  --lift-delay MS         auto mode: ms from capture to lift (default 300)\n"
           "  --finger-timeout S      the module's finger time-out, 0-60 s (default 10; 0: none)\n"
           "  --security-level N      1-5 (default 3)\n"
           "  --device-id N           0-254; 0 means not set (default 1)\n"
           "  --no-duplication-check  start with the duplication check off\n"
           "  --help, --version       print and exit\n";
}

bool ParseSimulatorOptions(const std::vector<std::string>& args, SimulatorOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        auto value = [&](long low, long high, long& number) {
            if (i + 1 >= args.size() || !ParseNumber(args[i + 1], low, high, number)) {
                error = name + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
                return false;
            }
            ++i;
            return true;
        };
        long number = 0;
        if (name == "--verbose") {
            options.verbose = true;
        } else if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--no-duplication-check") {
            options.config.duplicationCheck = false;
        } else if (name == "--device") {
            if (i + 1 >= args.size()) {
                error = "--device needs a path";
                return false;
            }
            options.devicePath = args[++i];
        } else if (name == "--finger-mode") {
            const std::string mode = i + 1 < args.size() ? args[++i] : "";
            if (mode == "auto") {
                options.config.fingerMode = FingerMode::Auto;
            } else if (mode == "manual") {
                options.config.fingerMode = FingerMode::Manual;
            } else {
                error = "--finger-mode is auto or manual";
                return false;
            }
        } else if (name == "--enrolled") {
            if (!value(0, kSlotCount, number))
                return false;
            options.config.preEnrolled = static_cast<int>(number);
        } else if (name == "--broken-template") {
            if (!value(1, kSlotCount, number))
                return false;
            options.config.brokenTemplates.push_back(static_cast<int>(number));
        } else if (name == "--finger") {
            if (!value(1, 65535, number))
                return false;
            options.config.autoFinger = static_cast<FingerId>(number);
        } else if (name == "--place-delay") {
            if (!value(0, 600000, number))
                return false;
            options.config.placeDelay = number;
        } else if (name == "--lift-delay") {
            if (!value(0, 600000, number))
                return false;
            options.config.liftDelay = number;
        } else if (name == "--finger-timeout") {
            if (!value(0, 60, number))
                return false;
            options.config.fingerTimeoutSeconds = static_cast<int>(number);
        } else if (name == "--security-level") {
            if (!value(1, 5, number))
                return false;
            options.config.securityLevel = static_cast<int>(number);
        } else if (name == "--device-id") {
            if (!value(0, 254, number))
                return false;
            options.config.deviceId = static_cast<int>(number);
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    for (const int slot : options.config.brokenTemplates) {
        if (slot > options.config.preEnrolled) {
            error = "--broken-template " + std::to_string(slot) + ": slot " + std::to_string(slot) +
                    " is not enrolled (--enrolled " + std::to_string(options.config.preEnrolled) + ")";
            return false;
        }
    }
    return true;
}

}  // namespace sim
