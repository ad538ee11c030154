#include "simulator/ModuleOptions.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>

#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"

namespace sim {

namespace {

// A number in decimal, or in hexadecimal after "0x" as command codes are written.
bool ParseNumber(std::string_view text, long low, long high, long& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(begin, end, value, hex ? 16 : 10);
    return error == std::errc() && last == end && value >= low && value <= high;
}

std::string Range(long low, long high) {
    return "a number from " + std::to_string(low) + " to " + std::to_string(high);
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
    if (!ParseNumber(text.substr(0, first), 0, 0xFFFF, code) ||
        !ParseNumber(text.substr(first + 1, second - first - 1), 1, 65535, after) ||
        !ParseNumber(text.substr(second + 1), 1, 60000, length)) {
        return false;
    }
    pause = {static_cast<std::uint16_t>(code), static_cast<std::size_t>(after), length};
    return true;
}

// The faults --fault names, each with the number it takes after "=", if it takes one, and its range.
struct FaultName {
    const char* name;
    FaultKind kind;
    const char* number = nullptr;
    long low = 0;
    long high = 0;
    std::string Usage() const { return number != nullptr ? std::string(name) + "=" + number : name; }
};

constexpr FaultName kFaultNames[] = {
    {"silent", FaultKind::Silent},
    {"truncate", FaultKind::Truncate, "N", 1, 521},
    {"close", FaultKind::CloseMidPacket, "N", 0, 521},
    {"bad-checksum", FaultKind::CorruptChecksum},
    {"wrong-code", FaultKind::WrongCode, "CODE", 0, 0xFFFF},
    {"oversize-len", FaultKind::OversizeLen},
    {"noise", FaultKind::Noise, "N", 1, 4096},
    {"reject", FaultKind::Reject, "ERR", 0, 0xFF},
    {"value", FaultKind::ReplaceValue, "V", 0, 0xFFFF},
    {"late", FaultKind::Late, "MS", 1, 600000},
};

std::string FaultNames() {
    std::string names;
    for (const FaultName& known : kFaultNames) {
        names += (names.empty() ? "" : ", ") + known.Usage();
    }
    return names;
}

void SetFaultNumber(Fault& fault, long number) {
    switch (fault.kind) {
        case FaultKind::Truncate:
        case FaultKind::CloseMidPacket:
        case FaultKind::Noise:
            fault.bytes = static_cast<std::size_t>(number);
            return;
        case FaultKind::WrongCode:
        case FaultKind::Reject:
        case FaultKind::ReplaceValue:
            fault.word = static_cast<std::uint16_t>(number);
            return;
        case FaultKind::Late:
            fault.delayMs = static_cast<std::uint32_t>(number);
            return;
        case FaultKind::OversizeLen:
        case FaultKind::CorruptChecksum:
        case FaultKind::Silent:
            return;
    }
}

// KIND[=N]@CODE[#K]: the fault spoils the K-th answer to CODE, or every answer without #K. On a mistake,
// problem says what is wrong.
std::optional<Fault> ParseFault(const std::string& spec, std::string& problem) {
    const std::size_t at = spec.find('@');
    if (at == std::string::npos) {
        problem = "no @CODE, the command whose answers it spoils";
        return std::nullopt;
    }
    const std::string what = spec.substr(0, at);
    const std::size_t equals = what.find('=');
    const std::string name = what.substr(0, equals);
    const auto known = std::find_if(std::begin(kFaultNames), std::end(kFaultNames),
                                    [&](const FaultName& candidate) { return name == candidate.name; });
    if (known == std::end(kFaultNames)) {
        problem = "no fault named \"" + name + "\" (" + FaultNames() + ")";
        return std::nullopt;
    }
    Fault fault = Fault::Of(known->kind);
    if (known->number != nullptr) {
        long number = 0;
        if (equals == std::string::npos || !ParseNumber(what.substr(equals + 1), known->low, known->high, number)) {
            problem = known->Usage() + ": " + known->number + " is " + Range(known->low, known->high);
            return std::nullopt;
        }
        SetFaultNumber(fault, number);
    } else if (equals != std::string::npos) {
        problem = name + " takes no number";
        return std::nullopt;
    }

    const std::string where = spec.substr(at + 1);
    const std::size_t hash = where.find('#');
    const std::string codeText = where.substr(0, hash);
    long code = 0;
    if (!ParseNumber(codeText, 0, 0xFFFF, code) || *CommandName(static_cast<std::uint16_t>(code)) == '\0') {
        problem = "\"" + codeText + "\" is not a command code";
        return std::nullopt;
    }
    fault.onlyForCode = static_cast<std::uint16_t>(code);
    if (hash == std::string::npos) {
        fault.times = -1;
        return fault;
    }
    long answer = 0;
    if (!ParseNumber(where.substr(hash + 1), 1, INT_MAX, answer)) {
        problem = "#K counts the answers from 1";
        return std::nullopt;
    }
    fault.after = static_cast<int>(answer - 1);
    fault.times = 1;
    return fault;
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
           "  --fault KIND[=N]@CODE[#K]\n"
           "                          spoil the K-th answer to command CODE, or every one without #K;\n"
           "                          a data packet counts as an answer. May be given again; faults on\n"
           "                          one answer combine. KIND is one of:\n"
           "                            silent           send nothing\n"
           "                            truncate=N       send the first N bytes\n"
           "                            close=N          send the first N bytes, then hang up the line\n"
           "                            bad-checksum     the checksum off by one\n"
           "                            wrong-code=CODE  another command's code as RCM\n"
           "                            oversize-len     a data header with LEN 600 instead\n"
           "                            noise=N          N bytes of noise first\n"
           "                            reject=ERR       a failure, RET 1, with error code ERR (0-255,\n"
           "                                             whether the module knows it or not)\n"
           "                            value=V          V as the result value (the word after RET)\n"
           "                            late=MS          sent MS ms late; what follows waits behind it\n"
           "                          Numbers in decimal or 0x hexadecimal:\n"
           "                            --fault truncate=10@0x010A#2 cuts Read Template's data packet\n"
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
        } else if (name == "--fault") {
            if (i + 1 >= args.size()) {
                error = "--fault needs KIND[=N]@CODE[#K]";
                return false;
            }
            const std::string& spec = args[++i];
            std::string problem;
            const auto fault = ParseFault(spec, problem);
            if (!fault) {
                error = "--fault " + spec;
                error += ": " + problem;
                return false;
            }
            options.config.faults.push_back(*fault);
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
    for (const int slot : options.config.brokenTemplates) {
        if (slot > options.config.preEnrolled) {
            error = "--broken-template " + std::to_string(slot) + ": slot " + std::to_string(slot) +
                    " is not enrolled (--enrolled " + std::to_string(options.config.preEnrolled) + ")";
            return false;
        }
    }
    return true;
}

namespace {

// The simulated module's start options, for every program that passes them on.
constexpr SimulatorStartOption kSimulatorOptions[] = {
    {"--enrolled"},       {"--finger"},          {"--finger-mode"}, {"--place-delay"}, {"--lift-delay"},
    {"--finger-timeout"}, {"--broken-template"}, {"--fault"},       {"--pace", false}, {"--latency"},
    {"--processing"},     {"--pause"},           {"--baud"},
};

}  // namespace

std::span<const SimulatorStartOption> SimulatorStartOptions() {
    return kSimulatorOptions;
}

const SimulatorStartOption* FindSimulatorStartOption(std::string_view name) {
    for (const SimulatorStartOption& option : kSimulatorOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace sim
