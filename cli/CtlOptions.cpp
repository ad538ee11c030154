#include "cli/CtlOptions.h"

#include <algorithm>

#include "cli/ConformanceCommand.h"
#include "cli/CtlCommands.h"
#include "cli/Numbers.h"
#include "cli/OptionTable.h"
#include "host/CommandLine.h"
#include "simulator/ModuleOptions.h"

namespace {

constexpr std::uint32_t kLongestTimeoutMs = 600000;
constexpr std::chrono::seconds kLongestMaxTime{86400};

// Whether a value is taken; if not, error says what was wanted.
bool Taken(bool taken, std::string& error, std::string wanted) {
    if (!taken) {
        error = std::move(wanted);
    }
    return taken;
}

std::function<bool(const std::string&, std::string&)> Sets(bool& flag) {
    return [&flag](const std::string&, std::string&) {
        flag = true;
        return true;
    };
}

// Every option quillonctl takes before its command, with what each does to the options read.
std::vector<OptionSpec> GlobalOptions(CtlOptions& options) {
    std::vector<OptionSpec> specs = {
        {"--port", "PATH|COMn", "the device, or a COM name as the dialog gives them (default COM1)",
         [&](const std::string& value, std::string& error) {
             options.port = value;
             return Taken(!value.empty(), error, "--port needs a device path or COMn");
         }},
        {"--baud", "RATE", "9600, 19200, 38400, 57600 or 115200 (default 115200)",
         [&](const std::string& value, std::string& error) {
             options.baud = value;
             return Taken(BaudSelection(value) >= 0, error, "--baud is one of 9600, 19200, 38400, 57600, 115200");
         }},
        {"--check", "",
         "first the connect sequence (connection test, security level, finger\ntime-out); exit 3 when it fails",
         Sets(options.check)},
        {"--json", "", "one JSON object per line for every packet and event; the last one is\nthe result",
         Sets(options.json)},
        {"--log", "FILE", "append every packet sent and received to FILE",
         [&](const std::string& value, std::string& error) {
             options.logPath = value;
             return Taken(!value.empty(), error, "--log needs a file name");
         }},
        {"--timeout", "MS", "how long an exchange that waits for no finger may take (default 15000)",
         [&](const std::string& value, std::string& error) {
             const std::optional<std::uint64_t> ms = WholeNumber(value, 1, kLongestTimeoutMs);
             options.timeoutMs = static_cast<std::uint32_t>(ms.value_or(0));
             return Taken(ms.has_value(), error,
                          "--timeout needs milliseconds from 1 to " + std::to_string(kLongestTimeoutMs));
         }},
        {"--max-time", "S",
         "end within S seconds (decimals allowed) whatever the module does: a\ncapture that waits is cancelled "
         "first; exit 3",
         [&](const std::string& value, std::string& error) {
             options.maxTime = Seconds(value, kLongestMaxTime);
             return Taken(options.maxTime.has_value(), error,
                          "--max-time needs seconds above 0, at most " + std::to_string(kLongestMaxTime.count()));
         }},
        {"--simulate", "", "use a simulated module of this process (it takes quillon-sim's start\noptions, below)",
         Sets(options.simulate)},
        {"--help", "", "print this and exit", Sets(options.help)},
        {"--version", "", "print the version and exit", Sets(options.version)},
    };
    // The simulated module's start options pass through as they are written; those quillonctl has of its
    // own (--baud is the port's rate) stay quillonctl's.
    for (const SimulatorStartOption& simulated : SimulatorStartOptions()) {
        if (std::none_of(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == simulated.name; })) {
            const std::string name(simulated.name);
            specs.push_back(
                {name, simulated.takesValue ? "VALUE" : "", "",
                 [&options, name, takesValue = simulated.takesValue](const std::string& value, std::string&) {
                     options.simulatorArgs.push_back(name);
                     if (takesValue) {
                         options.simulatorArgs.push_back(value);
                     }
                     return true;
                 }});
        }
    }
    return specs;
}

}  // namespace

bool ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error) {
    std::size_t at = 0;
    const bool parsed = OptionTable(GlobalOptions(options)).ParseLeading(args, at, error);
    if (!parsed) {
        // Past the mistake the options were not read; a --json among them still asks for JSON.
        options.json = options.json || std::find(args.begin(), args.end(), "--json") != args.end();
        return false;
    }
    options.words.assign(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    if (options.help || options.version) {
        return true;
    }
    if (options.words.empty()) {
        error = "no command given";
        return false;
    }
    if (!options.simulatorArgs.empty() && !options.simulate) {
        error = options.simulatorArgs.front() + " is an option of --simulate";
        return false;
    }
    if (options.simulate && !options.port.empty()) {
        error = "--simulate and --port exclude each other";
        return false;
    }
    sim::SimulatorOptions simulated;
    return sim::ParseSimulatorOptions(options.simulatorArgs, simulated, error);
}

std::string CtlUsage() {
    CtlOptions unused;
    std::string usage =
        "Usage: quillonctl [OPTION...] COMMAND [ARGS...]\n"
        "       quillonctl [OPTION...] run [--keep-going] [--check-only] FILE|-\n"
        "       quillonctl [OPTION...] conformance [--finger] [--destructive [--yes]] [--repeat N] [--junit FILE]\n"
        "       quillonctl list-ports\n"
        "\n"
        "Sends one command to a fingerprint module on a serial line and prints what the host tool would\n"
        "show: each prompt of a finger series as it comes, then the result.\n"
        "\n" +
        OptionTable(GlobalOptions(unused)).Help() +
        "\n"
        "With --simulate, the simulated module takes quillon-sim's start options:\n"
        "  --enrolled N, --finger ID, --finger-mode auto|manual, --place-delay MS, --lift-delay MS,\n"
        "  --finger-timeout S, --pace, --latency MS, --processing MS, --pause CODE:AFTER:MS\n"
        "\n"
        "  list-ports        the COM names with their device, maker and VID:PID\n"
        "  run FILE|-        one command per line over one connection; blank lines and # comments are\n"
        "                    skipped. The whole file is checked first, and nothing is sent if a line is\n"
        "                    wrong. Stops at the first failure (with --keep-going: goes on, and ends\n"
        "                    with the first failure's exit code); --check-only: only the check\n" +
        ConformanceHelp() +
        "\n"
        "Commands:\n";
    for (const CtlCommand& command : CtlCommands()) {
        const std::string synopsis = CtlSynopsis(command);
        usage += "  " + command.name + (synopsis.empty() ? "" : " " + synopsis) + "\n";
    }
    usage +=
        "\n"
        "  Numbers are decimal and must be wholly numbers; raw takes its CODE and WORDs in hex (0x optional).\n"
        "  A command that receives a template writes it to --out FILE, or in hex to standard output with\n"
        "  --out -. get-enroll-data is sent only after enroll-and-store-in-ram in the same run, as in the\n"
        "  dialog.\n"
        "  Ctrl+C, SIGTERM and SIGHUP end any wait: a finger wait gets FP CANCEL first, and the port is\n"
        "  given back. A closed standard output (quillonctl ... | head -c1) ends it the same way.\n"
        "\n"
        "Exit codes:\n"
        "  0    the module reported success\n"
        "  1    the module reported a failure (its result text is printed), or a template it sent is broken\n"
        "  2    usage error, or input the dialog would refuse\n"
        "  3    the line failed: the port could not be opened, no answer in time, a broken packet, unplugged;\n"
        "       or --max-time passed\n"
        "  4    a file could not be read or written: a template, the packet log, standard output\n"
        "  128+N  ended by signal N: 130 Ctrl+C (SIGINT), 143 SIGTERM, 129 SIGHUP, 141 SIGPIPE\n";
    return usage;
}
