#include "simulator/ModuleOptions.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "protocol/BaudRates.h"

namespace sim {

namespace {

bool ParseNumber(std::string_view text, long low, long high, long& value, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value, base);
    return error == std::errc() && last == end && value >= low && value <= high;
}

// A command code: decimal, or hex after 0x.
bool ParseCode(std::string_view text, long& code) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        return ParseNumber(text.substr(2), 0, 0xFFFF, code, 16);
    }
    return ParseNumber(text, 0, 0xFFFF, code);
}

// CODE:AFTER:MS
bool ParsePause(std::string_view text, LinePause& pause) {
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    long code = 0;
    long after = 0;
    long length = 0;
    if (!ParseCode(text.substr(0, first), code) ||
        !ParseNumber(text.substr(first + 1, second - first - 1), 1, 65535, after) ||
        !ParseNumber(text.substr(second + 1), 1, 60000, length)) {
        return false;
    }
    pause = {static_cast<std::uint16_t>(code), static_cast<std::size_t>(after), length};
    return true;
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
           "  --finger-mode MODE      auto: a finger comes by itself shortly after a capture starts;\n"
           "                          manual: no finger ever comes (default auto)\n"
           "  --finger ID             the finger that comes in auto mode (1-65535, default 1)\n"
           "  --place-delay MS        auto mode: ms from capture start to finger (default 700)\n"
           "  --lift-delay MS         auto mode: ms from capture to lift (default 300)\n"
           "  --finger-timeout S      the module's finger time-out, 0-60 s (default 10; 0: none)\n"
           "  --security-level N      1-5 (default 3)\n"
           "  --device-id N           0-254; 0 means not set (default 1)\n"
           "  --no-duplication-check  start with the duplication check off\n"
           "\n"
           "The line (a pseudo-terminal carries bytes at once, whatever the rate):\n"
           "  --baud RATE             the module's own rate (9600, 19200, 38400, 57600 or 115200):\n"
           "                          it hears only a line set to it, and says nothing otherwise\n"
           "                          (default: any rate)\n"
           "  --pace                  keep real time: bytes take 10 bits each at the line's rate\n"
           "                          both ways, and reach the host in a USB adapter's bursts\n"
           "  --latency MS            with --pace: the adapter's latency timer, 1-16 ms (default 16)\n"
           "  --processing MS         with --pace: from a command's last byte to its answer's first,\n"
           "                          0-60000 ms (default 0)\n"
           "  --pause CODE:AFTER:MS   the line goes quiet for MS ms after AFTER bytes of every answer\n"
           "                          to command CODE (decimal or 0x hex); may be repeated\n"
           "\n"
           "  --help, --version       print and exit\n";
}

bool ParseSimulatorOptions(const std::vector<std::string>& args, SimulatorOptions& options, std::string& error) {
    bool latencyGiven = false;
    bool processingGiven = false;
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
        } else if (name == "--pace") {
            options.line.paced = true;
        } else if (name == "--latency") {
            if (!value(kMinLatency, kMaxLatency, number))
                return false;
            options.line.latency = number;
            latencyGiven = true;
        } else if (name == "--processing") {
            if (!value(0, 60000, number))
                return false;
            options.line.processing = number;
            processingGiven = true;
        } else if (name == "--baud") {
            if (i + 1 >= args.size() || !ParseNumber(args[i + 1], 1, UINT32_MAX, number) ||
                std::find(kBaudRates.begin(), kBaudRates.end(), number) == kBaudRates.end()) {
                error = "--baud is one of 9600, 19200, 38400, 57600 and 115200";
                return false;
            }
            options.line.moduleBaud = static_cast<std::uint32_t>(number);
            ++i;
        } else if (name == "--pause") {
            LinePause pause;
            if (i + 1 >= args.size() || !ParsePause(args[i + 1], pause)) {
                error = "--pause needs CODE:AFTER:MS (AFTER 1-65535 bytes, MS 1-60000), for example 0x0112:10:50";
                return false;
            }
            options.line.pauses.push_back(pause);
            ++i;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    // They would change nothing on a line that keeps no time: say so rather than ignore them.
    if ((latencyGiven || processingGiven) && !options.line.paced) {
        error = std::string(latencyGiven ? "--latency" : "--processing") + " is an option of --pace";
        return false;
    }
    return true;
}

}  // namespace sim
