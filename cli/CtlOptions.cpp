/*
 * Reads the options quillonctl takes before its command, and builds its usage text. GlobalOptions
 * makes an OptionEntry table whose handlers write straight into the caller's CtlOptions, so the
 * table must not outlive that object. The simulator's start options are appended to the same table
 * as pass-through entries that collect into simulatorArgs. ParseCtlOptions runs the table over the
 * leading words and keeps the rest as the command's words. It then checks what only holds
 * together: simulator options need --simulate, COM ports must fall within the simulated count, and
 * the simulator validates its own arguments. CtlUsage takes its option help from the same table.
 */
#include "cli/CtlOptions.h"

#include <algorithm>

#include "cli/ConformanceCommand.h"
#include "cli/CtlCommands.h"
#include "cli/Numbers.h"
#include "cli/OptionTable.h"
#include "serial/PortNames.h"
#include "simulator/ModuleOptions.h"

namespace {

// 600000 ms is ten minutes, the highest --timeout accepted.
constexpr std::uint32_t kLongestTimeoutMs = 600000;
// 86400 seconds is one day, the highest --max-time accepted.
constexpr std::chrono::seconds kLongestMaxTime{86400};

// "COM1,COM2,/dev/ttyUSB3" added to ports.
bool AddPortList(const std::string& list, std::vector<std::string>& ports, std::string& error) {
    // Splits on commas and appends each name in order, so "COM1,COM2" adds COM1 and then COM2. An
    // empty piece is an error, whether doubled as in "COM1,,COM2", leading or trailing; names
    // appended before the empty piece stay in ports.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // When comma is npos the length passed is npos too, so substr takes the rest of the list.
        const std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (name.empty()) {
            error = "--ports needs device paths or COM names separated by commas";
            return false;
        }
        ports.push_back(name);
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// Handler for a flag option: it ignores the value, sets the flag and always succeeds. The lambda
// holds a reference, so the flag must outlive the returned function.
std::function<bool(const std::string&, std::string&)> Sets(bool& flag) {
    return [&flag](const std::string&, std::string&) {
        flag = true;
        return true;
    };
}

// Every option quillonctl takes before its command, with what each does to the options read.
std::vector<OptionEntry> GlobalOptions(CtlOptions& options) {
    // Each handler writes its field and then reports through Taken whether the value was
    // acceptable, so a refused value can still leave its field changed: a refused --timeout stores
    // 0.
    std::vector<OptionEntry> entries = {
        {"--port", "PATH|COMn",
         "the device, or a COM name as the dialog gives them (default COM1);\ngiven more than once, the work is "
         "done on every module at once",
         [&](const std::string& value, std::string& error) {
             // Every --port appends, so repeated --port options add modules in the order given,
             // interleaved with those from --ports.
             options.ports.push_back(value);
             return Taken(!value.empty(), error, "--port needs a device path or COMn");
         }},
        {"--ports", "A,B,...", "several --port in one",
         [&](const std::string& value, std::string& error) { return AddPortList(value, options.ports, error); }},
        {"--baud", "RATE|auto",
         "9600, 19200, 38400, 57600 or 115200 (default 115200); auto: the first\nrate at which the module answers",
         [&](const std::string& value, std::string& error) {
             options.baud = value;
             // Accepted when BaudSelection finds the rate or the value is "auto"; the text itself
             // is stored, not the index.
             return Taken(BaudSelection(value) >= 0 || value == "auto", error,
                          "--baud is auto or one of 9600, 19200, 38400, 57600, 115200");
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
             // WholeNumber keeps the value within 1..kLongestTimeoutMs; when it refuses, the field
             // gets 0 and Taken reports the error.
             const std::optional<std::uint64_t> ms = WholeNumber(value, 1, kLongestTimeoutMs);
             options.timeoutMs = static_cast<std::uint32_t>(ms.value_or(0));
             return Taken(ms.has_value(), error,
                          "--timeout needs milliseconds from 1 to " + std::to_string(kLongestTimeoutMs));
         }},
        {"--max-time", "S",
         "end within S seconds (decimals allowed) whatever the module does: a\ncapture that waits is cancelled "
         "first; exit 3",
         [&](const std::string& value, std::string& error) {
             // Seconds is given the one-day ceiling; an empty optional marks a refused value.
             options.maxTime = Seconds(value, kLongestMaxTime);
             return Taken(options.maxTime.has_value(), error,
                          "--max-time needs seconds above 0, at most " + std::to_string(kLongestMaxTime.count()));
         }},
        {"--simulate", "N",
         "use N simulated modules of this process, COM1..COMn (default 1); they\ntake quillon-sim's start options, "
         "below",
         [&](const std::string& value, std::string& error) {
             options.simulate = true;
             // An empty value means one module; otherwise the count must be from 1 to
             // kComPortCount.
             const std::optional<std::uint64_t> count =
                 value.empty() ? 1 : WholeNumber(value, 1, static_cast<std::uint64_t>(kComPortCount));
             options.simulated = static_cast<int>(count.value_or(0));
             return Taken(count.has_value(), error, "--simulate=N takes N from 1 to " + std::to_string(kComPortCount));
         },
         true},
        // quillonctl's --baud is the port's rate; the simulated modules' own is this.
        {"--module-baud", "RATE", "",
         [&](const std::string& value, std::string&) {
             // Passed on as the simulator's own "--baud VALUE", in order among the other simulator
             // arguments.
             options.simulatorArgs.insert(options.simulatorArgs.end(), {"--baud", value});
             return true;
         }},
        {"--help", "", "print this and exit", Sets(options.help)},
        {"--version", "", "print the version and exit", Sets(options.version)},
    };
    // The simulated module's start options pass through as they are written; those quillonctl has of its
    // own (--baud is the port's rate) stay quillonctl's.
    for (const sim::SimulatorStartOption& simulated : sim::SimulatorStartOptions()) {
        // Names already in the table win: the simulator's --baud matches quillonctl's --baud
        // entry, so it gets no pass-through entry and is reachable only through --module-baud.
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const OptionEntry& s) { return s.name == simulated.name; })) {
            // Copied into a string that the handler captures by value, because the handler
            // outlives this loop iteration.
            const std::string name(simulated.name);
            entries.push_back(
                {name, simulated.takesValue ? "VALUE" : "", "",
                 [&options, name, takesValue = simulated.takesValue](const std::string& value, std::string&) {
                     // The option passes through as written: its name, then its value only when it
                     // takes one.
                     options.simulatorArgs.push_back(name);
                     if (takesValue) {
                         options.simulatorArgs.push_back(value);
                     }
                     return true;
                 }});
        }
    }
    return entries;
}

}  // namespace

bool ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error) {
    std::size_t at = 0;
    // ParseLeading advances at past the options, leaving it on the first word of the command; if
    // the arguments end in "led on", words becomes "led", "on".
    const bool parsed = OptionTable(GlobalOptions(options)).ParseLeading(args, at, error);
    if (!parsed) {
        // Past the mistake the options were not read; a --json among them still asks for JSON.
        options.json = options.json || std::find(args.begin(), args.end(), "--json") != args.end();
        return false;
    }
    options.words.assign(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    // Help and version need no command, so they return before the check for an empty command.
    if (options.help || options.version) {
        return true;
    }
    if (options.words.empty()) {
        error = "no command given";
        return false;
    }
    // Simulator arguments are collected in whatever order they come, so this check can only be
    // made once every option has been read.
    if (!options.simulatorArgs.empty() && !options.simulate) {
        // The module's --baud comes only from --module-baud: quillonctl's own --baud is the port's.
        const std::string& first = options.simulatorArgs.front();
        // The first collected argument names the option; a "--baud" there can only have come from
        // --module-baud, so that is the name reported.
        error = (first == "--baud" ? std::string("--module-baud") : first) + " is an option of --simulate";
        return false;
    }
    for (const std::string& port : options.ports) {
        const std::optional<int> index = ComPortIndex(port);
        // A name that is not a COM name gives no index and is not checked. A COM name whose index
        // is at or above the simulated count is refused, for example index 2 with --simulate=2.
        if (options.simulate && index && *index >= options.simulated) {
            error = port + " is not one of the " + std::to_string(options.simulated) + " simulated modules";
            return false;
        }
    }
    // The parsed values are not kept here; parsing only turns a bad start option into this
    // function's usage error.
    sim::SimulatorOptions simulated;
    if (!sim::ParseSimulatorOptions(options.simulatorArgs, simulated, error)) {
        // The module's --baud is --module-baud here.
        if (error.starts_with("--baud ")) {
            // Only the leading name is swapped: an error that begins with "--baud " is reported
            // with "--module-baud " in its place.
            error.replace(0, std::string_view("--baud").size(), "--module-baud");
        }
        return false;
    }
    return true;
}

std::string CtlUsage() {
    // A throwaway CtlOptions for the handlers to bind to; only the table's Help text is used.
    CtlOptions unused;
    std::string usage =
        "Usage: quillonctl [OPTION...] COMMAND [ARGS...]\n"
        "       quillonctl [OPTION...] run [--keep-going] [--check-only] FILE|-\n"
        "       quillonctl [OPTION...] backup DIR [--slots LIST]\n"
        "       quillonctl [OPTION...] restore DIR [--slots LIST] [--offset N] [--overwrite [--keep DIR]]\n"
        "       quillonctl [OPTION...] clone --from PORT --to PORT [--slots LIST] [--overwrite [--keep DIR]]\n"
        "       quillonctl [OPTION...] scan\n"
        "       quillonctl [OPTION...] conformance [--finger] [--destructive [--yes]] [--repeat N] [--junit FILE]\n"
        "       quillonctl list-ports\n"
        "       quillonctl [--json] decode [--raw] FILE|-\n"
        "\n"
        "Sends one command to a fingerprint module on a serial line and prints what the host tool would\n"
        "show: each prompt of a finger series as it comes, then the result.\n"
        "\n" +
        OptionTable(GlobalOptions(unused)).Help() +
        "\n"
        "With --simulate, the simulated modules take quillon-sim's start options:\n"
        "  --enrolled N, --finger ID, --finger-mode auto|manual, --place-delay MS, --lift-delay MS,\n"
        "  --finger-timeout S, --pace, --latency MS, --processing MS, --pause CODE:AFTER:MS,\n"
        "  --broken-template N, --fault KIND[=N]@CODE[#K]; and --module-baud RATE for its --baud: the only\n"
        "  rate the modules hear\n"
        "\n"
        "  list-ports        the COM names with their device, maker and VID:PID\n"
        "  decode FILE|-     what went over a line, from a capture: split into packets, each shown field\n"
        "                    by field with what it is in its command and what is wrong with it. Takes\n"
        "                    hex pairs, xxd and hexdump -C output, quillonctl's packet log and --json\n"
        "                    lines; --raw: the bytes as they are. Opens no port; exit 1 when a packet\n"
        "                    is broken\n"
        "  scan              probe every port found (and every --port) at each rate: which module\n"
        "                    answers where\n"
        "  backup DIR        every enrolled template into DIR, one .fpt file a slot, and a manifest\n"
        "  restore DIR       a backup's valid templates into their slots, each read back; full slots\n"
        "                    are skipped unless --overwrite (their templates are kept in DIR)\n"
        "  clone             every template of one module into another, verified as restore does\n"
        "    --slots LIST    only these slots: 1-100,205\n"
        "    --offset N      restore: a backup's slot S goes into slot S + N\n"
        "    --keep DIR      where the templates --overwrite replaces are kept (default: the backup's\n"
        "                    folder for restore, the working folder for clone)\n"
        "  run FILE|-        one command per line over one connection; blank lines and # comments are\n"
        "                    skipped. The whole file is checked first, and nothing is sent if a line is\n"
        "                    wrong. Stops at the first failure (with --keep-going: goes on, and ends\n"
        "                    with the first failure's exit code); --check-only: only the check\n" +
        ConformanceHelp() +
        "\n"
        "Commands:\n";
    // One line per command: its name, then its synopsis when there is one, such as "  led on|off",
    // or "  cancel" on its own.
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
        "  128+N  ended by signal N: 130 Ctrl+C (SIGINT), 143 SIGTERM, 129 SIGHUP, 141 SIGPIPE\n"
        "  backup and restore: 1 when a record is invalid or a slot was not written as asked.\n"
        "  Several ports: 0 when every module succeeded, else the code of the first that did not.\n";
    return usage;
}
