/*
 * Builds the simulator's command-line options as rows whose setters write, by reference, into a
 * SimulatorOptions, its ModuleConfig or its LineConfig. The rows come in groups: module, setting,
 * line, serving and program. ParseSimulatorOptions joins every group into one OptionTable over a
 * local SimulatorOptions and parses. It then refuses leftover words and runs CheckSimulatorOptions
 * for rules that span options. SimulatorStartRows offers only the module, setting and line groups.
 * SimulatorUsage builds the same rows over a throwaway instance just to print their help, with the
 * line rows in a section of their own.
 */
#include "simulator/ModuleOptions.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/Numbers.h"
#include "protocol/BaudRates.h"
#include "simulator/FaultOption.h"

namespace sim {

namespace {

// The column width handed to every Help call, so the help text of all sections lines up.
constexpr std::size_t kHelpWidth = 22;
// Shared by a malformed --pause value and a --pause given with no value at all, so both print the
// same expected form.
constexpr const char* kPauseWanted =
    "--pause needs CODE:AFTER:MS (AFTER 1-65535 bytes, MS 1-60000), for example 0x0112:10:50";

// CODE:AFTER:MS
bool ParsePause(std::string_view text, LinePause& pause) {
    // Two colons are needed; when the first is missing, second stays npos too. For "0x0112:10:50",
    // first is 6 and second is 9, which gives code 0x0112, after "10" and length "50".
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    // Each part is range-checked on its own. If any part fails, pause is left as it was and false
    // is returned.
    const std::optional<std::int64_t> code = NumberOrHex(text.substr(0, first), 0, 0xFFFF);
    const std::optional<std::int64_t> after = NumberOrHex(text.substr(first + 1, second - first - 1), 1, 65535);
    const std::optional<std::int64_t> length = NumberOrHex(text.substr(second + 1), 1, 60000);
    if (!code || !after || !length) {
        return false;
    }
    pause = {static_cast<std::uint16_t>(*code), static_cast<std::size_t>(*after), *length};
    return true;
}

// Every number row built here accepts decimal or 0x hexadecimal, and refuses values outside
// low..high.
OptionRow Number(const char* name, const char* value, const char* help, std::int64_t low, std::int64_t high,
                 std::function<void(std::int64_t)> set) {
    return {.name = name,
            .value = value,
            .help = help,
            .type = NumberOption{.low = low, .high = high, .set = std::move(set), .form = NumberForm::DecimalOrHex}};
}

// The row holds a reference to flag, so the bool must outlive the table. Giving the option only
// ever sets it true.
OptionRow Flag(const char* name, const char* help, bool& flag) {
    return {.name = name, .help = help, .type = FlagOption{[&flag] { flag = true; }}};
}

// What the module starts with: its slots and its finger, and the faults it answers with.
std::vector<OptionRow> ModuleRows(ModuleConfig& config) {
    // --broken-template appends on each use, so repeating it marks several slots. Whether those
    // slots are enrolled is checked only after parsing, in CheckSimulatorOptions.
    return {
        Number("--enrolled", "N", "slots 1..N start enrolled with fingers 1..N (default 0)", 0, kSlotCount,
               [&config](std::int64_t n) { config.preEnrolled = static_cast<int>(n); }),
        Number("--broken-template", "N",
               "enrolled slot N holds a template whose own checksum fails\n(as Read Template sends it; may be given "
               "again)",
               1, kSlotCount, [&config](std::int64_t n) { config.brokenTemplates.push_back(static_cast<int>(n)); }),
        {.name = "--finger-mode",
         .value = "MODE",
         .help = "auto: a finger comes by itself shortly after a capture starts;\nmanual: no finger ever comes "
                 "(default auto)",
         .type = ChoiceOption{{"auto", "manual"},
                              [&config](std::size_t chosen) {
                                  // The chosen index follows the order of the choice list: 0 is
                                  // "auto", anything else is manual.
                                  config.fingerMode = chosen == 0 ? FingerMode::Auto : FingerMode::Manual;
                              }}},
        Number("--finger", "ID", "the finger that comes in auto mode (1-65535, default 1)", 1, 65535,
               [&config](std::int64_t id) { config.autoFinger = static_cast<FingerId>(id); }),
        Number("--place-delay", "MS", "auto mode: ms from capture start to finger (default 700)", 0, 600000,
               [&config](std::int64_t ms) { config.placeDelay = ms; }),
        Number("--lift-delay", "MS", "auto mode: ms from capture to lift (default 300)", 0, 600000,
               [&config](std::int64_t ms) { config.liftDelay = ms; }),
        Number("--finger-timeout", "S", "the module's finger time-out, 0-60 s (default 10; 0: none)", 0, 60,
               [&config](std::int64_t s) { config.fingerTimeoutSeconds = static_cast<int>(s); }),
        {.name = "--fault",
         .value = "KIND[=N]@CODE[#K]",
         .help = "spoil the K-th answer to command CODE, or every one without #K;\n"
                 "a data packet counts as an answer. May be given again; faults on\n"
                 "one answer combine. KIND is one of:\n"
                 "  silent           send nothing\n"
                 "  truncate=N       send the first N bytes\n"
                 "  close=N          send the first N bytes, then hang up the line\n"
                 "  bad-checksum     the checksum off by one\n"
                 "  wrong-code=CODE  another command's code as RCM\n"
                 "  oversize-len     a data header with LEN 600 instead\n"
                 "  noise=N          N bytes of noise first\n"
                 "  reject=ERR       a failure, RET 1, with error code ERR (0-255,\n"
                 "                   whether the module knows it or not)\n"
                 "  accept=V         a success, RET 0, with V as the result value\n"
                 "  value=V          V as the result value (the word after RET)\n"
                 "  other-template   another template in a packet that carries one\n"
                 "                   (only such packets count for it)\n"
                 "  late=MS          sent MS ms late; what follows waits behind it\n"
                 "Numbers in decimal or 0x hexadecimal:\n"
                 "  --fault truncate=10@0x010A#2 cuts Read Template's data packet",
         .type = TextOption{[&config](const std::string& spec) -> Status {
             // A spec that does not parse is refused with the option and its text in front of the
             // reason; each good one is appended, so repeated faults accumulate.
             Result<Fault> fault = ParseFault(spec);
             if (!fault) {
                 return Failure{"--fault " + spec + ": " + fault.Reason()};
             }
             config.faults.push_back(*fault);
             return {};
         }}},
    };
}

// The line between the module and the host.
std::vector<OptionRow> LineRows(LineConfig& line) {
    return {
        {.name = "--baud",
         .value = "RATE",
         .help = "the module's own rate (9600, 19200, 38400, 57600 or 115200):\nit hears only a line set to it, and "
                 "says nothing otherwise\n(default: any rate)",
         .type = NumberOption{.low = 1,
                              .high = UINT32_MAX,
                              .set = [&line](std::int64_t rate) { line.moduleBaud = static_cast<std::uint32_t>(rate); },
                              .form = NumberForm::DecimalOrHex,
                              .accepts =
                                  [](std::int64_t rate) {
                                      // The range 1..UINT32_MAX only bounds the number; this test
                                      // narrows it to the listed rates. A number in range but not
                                      // listed gets the refused message.
                                      return std::find(kBaudRates.begin(), kBaudRates.end(), rate) != kBaudRates.end();
                                  }},
         .refused = "--baud is one of 9600, 19200, 38400, 57600 and 115200"},
        Flag("--pace",
             "keep real time: bytes take 10 bits each at the line's rate\nboth ways, and reach the host in a USB "
             "adapter's bursts",
             line.paced),
        Number("--latency", "MS", "with --pace: the adapter's latency timer, 1-16 ms (default 16)", kMinLatency,
               kMaxLatency, [&line](std::int64_t ms) { line.latency = ms; }),
        Number("--processing", "MS",
               "with --pace: from a command's last byte to its answer's first,\n0-60000 ms "
               "(default 0)",
               0, 60000, [&line](std::int64_t ms) { line.processing = ms; }),
        {.name = "--pause",
         .value = "CODE:AFTER:MS",
         .help = "the line goes quiet for MS ms after AFTER bytes of every answer\nto command CODE (decimal or 0x "
                 "hex); may be repeated",
         .type = TextOption{[&line](const std::string& text) -> Status {
             // Each valid --pause is appended, so several pauses, even for the same code, all stay
             // in the config.
             LinePause pause;
             if (!ParsePause(text, pause)) {
                 return Failure{kPauseWanted};
             }
             line.pauses.push_back(pause);
             return {};
         }},
         .missing = kPauseWanted},
    };
}

// What only quillon-sim itself takes: the module's settings at start, where it serves, and what it says.
std::vector<OptionRow> SettingRows(SimulatorOptions& options) {
    // These settings go into the same ModuleConfig as the module rows.
    ModuleConfig& config = options.config;
    return {
        Number("--security-level", "N", "1-5 (default 3)", 1, 5,
               [&config](std::int64_t level) { config.securityLevel = static_cast<int>(level); }),
        Number("--device-id", "N", "0-254; 0 means not set (default 1)", 0, 254,
               [&config](std::int64_t id) { config.deviceId = static_cast<int>(id); }),
        {.name = "--no-duplication-check",
         .help = "start with the duplication check off",
         .type = FlagOption{[&config] { config.duplicationCheck = false; }}},
    };
}

// devicePath stays empty unless --device is given, and an empty path makes the host create a new
// pseudo-terminal.
std::vector<OptionRow> ServingRows(SimulatorOptions& options) {
    return {
        Flag("--verbose", "log every packet received and sent", options.verbose),
        {.name = "--device",
         .value = "PATH",
         .help = "serve on PATH instead of a new pseudo-terminal",
         .type = TextOption{[&options](const std::string& path) -> Status {
             options.devicePath = path;
             return {};
         }},
         .missing = "--device needs a path"},
    };
}

std::vector<OptionRow> ProgramRows(SimulatorOptions& options) {
    // Only --help gets a short form, -h.
    OptionRow help = Flag("--help", "print this and exit", options.help);
    help.shortName = "-h";
    return {help, Flag("--version", "print the version and exit", options.version)};
}

// Rows are copied part after part, in the order given, and that order is the order in which the
// help lists them.
std::vector<OptionRow> Joined(std::initializer_list<std::vector<OptionRow>> parts) {
    std::vector<OptionRow> rows;
    for (const std::vector<OptionRow>& part : parts) {
        rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
}

}  // namespace

// Leaves out the serving and program rows, so the caller gets only the options that shape the
// module and its line.
std::vector<OptionRow> SimulatorStartRows(SimulatorOptions& options) {
    return Joined({ModuleRows(options.config), SettingRows(options), LineRows(options.line)});
}

Status CheckSimulatorOptions(const SimulatorOptions& options, std::span<const std::string> given) {
    // They would change nothing on a line that keeps no time: say so rather than ignore them.
    for (const char* paceOnly : {"--latency", "--processing"}) {
        // This checks whether the option name was given, not its value: "--latency 16" without
        // --pace is refused even though 16 is the default.
        if (!options.line.paced && std::find(given.begin(), given.end(), paceOnly) != given.end()) {
            return Failure{std::string(paceOnly) + " is an option of --pace"};
        }
    }
    for (const int slot : options.config.brokenTemplates) {
        // --enrolled N fills slots 1..N, so a broken slot above N has no template to spoil. With
        // --enrolled 3 and --broken-template 5, parsing fails.
        if (slot > options.config.preEnrolled) {
            return Failure{"--broken-template " + std::to_string(slot) + ": slot " + std::to_string(slot) +
                           " is not enrolled (--enrolled " + std::to_string(options.config.preEnrolled) + ")"};
        }
    }
    return {};
}

Result<SimulatorOptions> ParseSimulatorOptions(const std::vector<std::string>& args) {
    SimulatorOptions options;
    OptionTable table(Joined({ServingRows(options), ModuleRows(options.config), SettingRows(options),
                              LineRows(options.line), ProgramRows(options)}));
    // ParseAll returns the words it did not take as options. Any such word is refused, and the
    // first one is named.
    Result<std::vector<std::string>> words = table.ParseAll(args);
    if (!words) {
        return Failure{words.Reason()};
    }
    if (!words->empty()) {
        return Failure{"unknown option " + words->front()};
    }
    // The checks that span options run only after all parsing, because options may come in any
    // order.
    if (Status agreed = CheckSimulatorOptions(options, table.Given()); !agreed) {
        return Failure{agreed.Reason()};
    }
    return options;
}

std::string SimulatorUsage() {
    // A throwaway instance gives the rows' setters something to point at; nothing ever writes to
    // it or reads it here.
    SimulatorOptions unused;
    // The line rows get their own heading, which notes that a pseudo-terminal ignores the rate.
    // Program rows come last.
    return "Usage: quillon-sim [options]\n"
           "Serves a simulated fingerprint module on a new pseudo-terminal and prints its device path\n"
           "on the first line. Stops on Ctrl+C or SIGTERM.\n"
           "\n" +
           OptionTable(Joined({ServingRows(unused), ModuleRows(unused.config), SettingRows(unused)})).Help(kHelpWidth) +
           "\n"
           "The line (a pseudo-terminal carries bytes at once, whatever the rate):\n" +
           OptionTable(LineRows(unused.line)).Help(kHelpWidth) + "\n" +
           OptionTable(ProgramRows(unused)).Help(kHelpWidth);
}

}  // namespace sim
