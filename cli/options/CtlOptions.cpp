/*
 * Reads quillonctl's leading options, those before the command, into CtlOptions, and checks what
 * they must agree on. One OptionTable is built from quillonctl's own rows, the network rows, help,
 * version and the simulator's start rows, with callbacks that write into the options being filled.
 * ParseLeading stops at the first word that is not an option, and the rest become the command's
 * words. Unless --help or --version was given, Agreed then checks the options against each other
 * and, under --simulate, builds each simulated module's start options. The help and the simulator
 * listing come from the same row builders, run over throwaway values.
 */
#include "cli/options/CtlOptions.h"

#include <algorithm>

#include "base/Numbers.h"
#include "base/OptionTable.h"
#include "network/NetworkOptionRows.h"
#include "packetlog/PacketLog.h"
#include "protocol/BaudRates.h"
#include "serial/PortNames.h"

namespace {

// Upper bounds: --timeout up to 600000 ms (ten minutes) and --max-time up to 86400 s (one day).
// The simulator listing is wrapped at 96 columns.
constexpr std::int64_t kLongestTimeoutMs = 600000;
constexpr std::chrono::seconds kLongestMaxTime{86400};
constexpr std::size_t kListingWidth = 96;

// "COM1,COM2,/dev/ttyUSB3" added to ports.
Status AddPortList(const std::string& list, std::vector<std::string>& ports) {
    // Splits on commas. For "COM1,COM2" the comma is at 4, giving COM1; start becomes 5, and with
    // no further comma substr(5, npos) takes the rest, COM2. An empty name, as in "", "A,,B" or a
    // trailing comma, fails the option, after any names before it were already appended.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (name.empty()) {
            return Failure{"--ports needs device paths, COM names or URLs separated by commas"};
        }
        ports.push_back(name);
        if (comma == std::string::npos) {
            return {};
        }
        start = comma + 1;
    }
}

OptionRow Flag(const char* name, const char* help, bool& flag) {
    return {.name = name, .help = help, .type = FlagOption{[&flag] { flag = true; }}};
}

// Text that must not be empty, kept in `into`.
OptionRow Named(const char* name, const char* value, const char* help, const char* refused,
                std::function<void(const std::string&)> keep) {
    return {.name = name,
            .value = value,
            .help = help,
            .type = TextOption{[keep = std::move(keep)](const std::string& text) -> Status {
                // keep runs before the empty check, so an empty value is passed on first and the
                // option is then refused with the row's refused text.
                keep(text);
                return text.empty() ? Status(Failure{}) : Status();
            }},
            .refused = refused};
}

std::vector<std::string> BaudChoices() {
    std::vector<std::string> choices;
    // One choice per rate in kBaudRates, then "auto" last. An index picked from this list
    // therefore means the same entry in the list the --baud callback rebuilds.
    choices.reserve(kBaudRates.size() + 1);
    for (const std::uint32_t rate : kBaudRates) {
        choices.push_back(std::to_string(rate));
    }
    choices.emplace_back("auto");
    return choices;
}

// quillonctl's own options, before its command.
std::vector<OptionRow> OwnRows(CtlOptions& options) {
    // The rows' order is the order of the help. --port and --ports both append to options.ports,
    // so the two can be mixed and repeated. --log and -v both set logPath, so whichever is given
    // last wins.
    return {
        Named("--port", "PATH|COMn|URL",
              "the device, a COM name as the dialog gives them (default COM1), or a\nbridge: tcp://HOST:PORT or "
              "rfc2217://HOST:PORT, +tls for either;\ngiven more than once, the work is done on every module at "
              "once",
              "--port needs a device path, COMn or a URL",
              [&options](const std::string& port) { options.ports.push_back(port); }),
        {.name = "--ports",
         .value = "A,B,...",
         .help = "several --port in one",
         .type = TextOption{[&options](const std::string& list) { return AddPortList(list, options.ports); }}},
        {.name = "--baud",
         .value = "RATE|auto",
         .help = "9600, 19200, 38400, 57600 or 115200 (default 115200); auto: the first\nrate at which the module "
                 "answers",
         .type = ChoiceOption{BaudChoices(), [&options](std::size_t chosen) { options.baud = BaudChoices()[chosen]; }},
         .refused = "--baud is auto or one of 9600, 19200, 38400, 57600, 115200"},
        Flag("--check",
             "first the connect sequence (connection test, security level, finger\ntime-out); exit 3 when it fails",
             options.check),
        Flag("--json", "one JSON object per line for every packet and event; the last one is\nthe result",
             options.json),
        Named("--password-file", "[PORT=]FILE",
              "the module's device password (14 characters; a file only you may\nread), authorized after every "
              "connection test; PORT=FILE for one of\nseveral modules. QUILLON_DEVICE_PASSWORD holds one too",
              "--password-file needs a file name",
              [&options](const std::string& file) { options.passwordFiles.push_back(file); }),
        Named("--log", "FILE", "append every packet sent and received to FILE; -: to standard error",
              "--log needs a file name", [&options](const std::string& path) { options.logPath = path; }),
        {.name = "-v",
         .help = "every packet on standard error, as --log - writes it",
         .type = FlagOption{[&options] { options.logPath = kLogToStandardError; }}},
        {.name = "--timeout",
         .value = "MS",
         .help = "how long an exchange that waits for no finger may take (default 15000)",
         .type = NumberOption{1, kLongestTimeoutMs,
                              [&options](std::int64_t ms) { options.timeoutMs = static_cast<std::uint32_t>(ms); }},
         .refused = "--timeout needs milliseconds from 1 to " + std::to_string(kLongestTimeoutMs)},
        {.name = "--max-time",
         .value = "S",
         .help = "end within S seconds (decimals allowed) whatever the module does: a\ncapture that waits is "
                 "cancelled first; exit 3",
         .type = TextOption{[&options](const std::string& text) -> Status {
             // When Seconds gives nothing for the text, maxTime is left empty and the option is
             // refused.
             options.maxTime = Seconds(text, kLongestMaxTime);
             return options.maxTime ? Status() : Status(Failure{});
         }},
         .refused = "--max-time needs seconds above 0, at most " + std::to_string(kLongestMaxTime.count())},
        {.name = "--simulate",
         .value = "N",
         .help = "use N simulated modules of this process, COM1..COMn (default 1); they\ntake quillon-sim's start "
                 "options, below",
         .type = NumberOption{1, kComPortCount,
                              [&options](std::int64_t count) {
                                  // --simulate sets both the switch and the count. .alone holds
                                  // "1", the count the help names as the default.
                                  options.simulate = true;
                                  options.simulated = static_cast<int>(count);
                              }},
         .refused = "--simulate=N takes N from 1 to " + std::to_string(kComPortCount),
         .alone = "1"},
    };
}

// quillonctl's own options, and a network port's, in the order the help lists them.
std::vector<OptionRow> CtlRows(CtlOptions& options) {
    // The help lists the rows in this order: quillonctl's own, the network port's, then --help
    // (also -h) and --version last.
    std::vector<OptionRow> rows = OwnRows(options);
    for (OptionRow& row : NetworkOptionRows(options.network)) {
        rows.push_back(std::move(row));
    }
    OptionRow help = Flag("--help", "print this and exit", options.help);
    help.shortName = "-h";
    rows.push_back(std::move(help));
    rows.push_back(Flag("--version", "print the version and exit", options.version));
    return rows;
}

// The simulated modules' start options, as quillonctl takes them: quillonctl's --baud is the port's rate,
// so the modules' own is --module-baud. A value written "COMn=VALUE" is kept in forOne, for that module
// alone; without forOne such a value is refused as the row refuses it.
std::vector<OptionRow> SimulatorRows(sim::SimulatorOptions& simulator, std::vector<OneModuleOption>* forOne = nullptr) {
    std::vector<OptionRow> rows = sim::SimulatorStartRows(simulator);
    for (OptionRow& row : rows) {
        // quillonctl's --baud is the port's rate, so the simulator's rate option is renamed to
        // keep the two apart in one table.
        if (row.name == "--baud") {
            row = Renamed(std::move(row), "--module-baud");
        }
        row.help.clear();  // listed apart: quillon-sim --help says what each does
        // Only rows that take a value get the aside, and only when forOne is given, as
        // ParseCtlOptions gives it. For a value "COM2=X", COM2's index, the row's name and "X" are
        // kept, and true is returned. A value with no '=', or whose prefix ComPortIndex does not
        // accept, returns false. The name is captured after the rename, so the module's rate is
        // recorded as --module-baud.
        if (forOne && !row.value.empty()) {
            row.aside = [forOne, name = row.name](const std::string& value) {
                const std::size_t equals = value.find('=');
                const std::optional<int> index =
                    equals == std::string::npos ? std::nullopt : ComPortIndex(value.substr(0, equals));
                if (index) {
                    forOne->push_back({*index, name, value.substr(equals + 1)});
                }
                return index.has_value();
            };
        }
    }
    return rows;
}

// Each simulated module's start options: the options for all, then those given for it alone.
Result<std::vector<sim::SimulatorOptions>> EachModulesOptions(const CtlOptions& options,
                                                              std::span<const std::string> given) {
    // Each module starts as a copy of the options given for all. An option given for one module is
    // then parsed again into that module's copy alone, overriding the shared value.
    std::vector<sim::SimulatorOptions> modules(static_cast<std::size_t>(options.simulated), options.simulator);
    for (const OneModuleOption& one : options.simulatorForOne) {
        // The option rebuilt as written, the name and then COMn=value, so an error quotes it back.
        const std::string written = one.name + " " + ComPortName(one.index) + "=" + one.value;
        // An index at or past the simulated count names no module and is refused.
        if (one.index >= options.simulated) {
            return Failure{written + ": " + ComPortName(one.index) + " is not one of the " +
                           std::to_string(options.simulated) + " simulated modules"};
        }
        std::vector<OptionRow> rows = SimulatorRows(modules[static_cast<std::size_t>(one.index)]);
        const std::vector<std::string> words{one.name, one.value};
        if (Result<std::vector<std::string>> read = OptionTable(std::move(rows)).ParseAll(words); !read) {
            return Failure{written + ": " + read.Reason()};
        }
    }
    // Each module's final options are checked on their own, after all of its overrides are in. An
    // error names the module.
    for (std::size_t index = 0; index < modules.size(); ++index) {
        if (Status agreed = sim::CheckSimulatorOptions(modules[index], given); !agreed) {
            return Failure{ComPortName(static_cast<int>(index)) + ": " + agreed.Reason()};
        }
    }
    return modules;
}

bool IsSimulatorOption(const std::string& name) {
    sim::SimulatorOptions unused;
    const std::vector<OptionRow> rows = SimulatorRows(unused);
    return std::any_of(rows.begin(), rows.end(), [&](const OptionRow& row) { return row.name == name; });
}

// What the options must agree on, once all are read.
Status Agreed(CtlOptions& options, std::span<const std::string> given) {
    // The checks run in this order, and the first failure is the one reported.
    if (options.words.empty()) {
        return Failure{"no command given"};
    }
    if (Status network = CheckNetworkOptions(options.network); !network) {
        return network;
    }
    // A simulator start option without --simulate is refused, naming the first such option found
    // in given.
    const auto simulatorOption = std::find_if(given.begin(), given.end(), IsSimulatorOption);
    if (simulatorOption != given.end() && !options.simulate) {
        return Failure{*simulatorOption + " is an option of --simulate"};
    }
    for (const std::string& port : options.ports) {
        const std::optional<int> index = ComPortIndex(port);
        // Under --simulate, a port whose COM index is at or past the simulated count is refused.
        // Names that ComPortIndex does not accept pass this check.
        if (options.simulate && index && *index >= options.simulated) {
            return Failure{port + " is not one of the " + std::to_string(options.simulated) + " simulated modules"};
        }
    }
    if (!options.simulate) {
        return {};
    }
    if (Status agreed = sim::CheckSimulatorOptions(options.simulator, given); !agreed) {
        return agreed;
    }
    Result<std::vector<sim::SimulatorOptions>> modules = EachModulesOptions(options, given);
    if (!modules) {
        return Failure{modules.Reason()};
    }
    options.modules = std::move(*modules);
    return {};
}

}  // namespace

Result<CtlOptions> ParseCtlOptions(const std::vector<std::string>& args) {
    CtlOptions options;
    // The simulator rows are added with forOne, so their COMn=VALUE values are gathered into
    // simulatorForOne. CtlOptionsHelp leaves these rows out, and SimulatorStartListing lists them
    // separately.
    std::vector<OptionRow> rows = CtlRows(options);
    for (OptionRow& row : SimulatorRows(options.simulator, &options.simulatorForOne)) {
        rows.push_back(std::move(row));
    }
    OptionTable table(std::move(rows));
    std::size_t at = 0;
    // at ends on the index of the first word that is not one of these options: the command's name.
    if (Status read = table.ParseLeading(args, at); !read) {
        return Failure{read.Reason()};
    }
    options.words.assign(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    // Help and version need neither a command nor agreeing options, so "quillonctl --help" alone
    // succeeds.
    if (options.help || options.version) {
        return options;
    }
    if (Status agreed = Agreed(options, table.Given()); !agreed) {
        return Failure{agreed.Reason()};
    }
    return options;
}

bool AsksForJson(const std::vector<std::string>& args) {
    // A plain search over every argument, command words included. main uses it only when parsing
    // failed, so that a failure can still be answered in JSON.
    return std::find(args.begin(), args.end(), "--json") != args.end();
}

std::string CtlOptionsHelp() {
    CtlOptions unused;
    return OptionTable(CtlRows(unused)).Help();
}

std::string SimulatorStartListing(const std::string& indent) {
    sim::SimulatorOptions unused;
    return OptionTable(SimulatorRows(unused)).Listing(indent, kListingWidth);
}
