/*
 * Parses the host's arguments. Qt's single-dash options and their values are dropped first. One
 * OptionTable, built from the host rows plus the simulator's start rows, then parses the rest, and
 * each row's handler writes into a single HostOptions. After parsing, it rejects leftover words,
 * simulator options given without --simulate, and whatever the network or simulator checks refuse.
 * HostUsage builds the same rows against a throwaway HostOptions only for their help text.
 */
#include "console/CommandLine.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "base/OptionTable.h"
#include "network/NetworkOptionRows.h"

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

// A word counts as Qt's when it is one dash followed by more text, except "-h", which is the short
// name of --help. A lone "-" and any word starting with "--" stay ours.
bool IsQtOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h";
}

// The words that are ours: Qt's options, and the values of those that take one, are left out.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args) {
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!IsQtOption(args[i])) {
            ours.push_back(args[i]);
        } else if (std::find(std::begin(kQtOptionsWithValue), std::end(kQtOptionsWithValue), args[i]) !=
                   std::end(kQtOptionsWithValue)) {
            // Skips the option's value as well, together with the loop's own increment. For
            // example, {"-style", "fusion", "--simulate"} keeps only "--simulate".
            ++i;
        }
    }
    return ours;
}

// The handler captures flag by reference, so a row is usable only while the bool it sets is alive.
OptionRow Flag(const char* name, const char* help, bool& flag) {
    return {.name = name, .help = help, .type = FlagOption{[&flag] { flag = true; }}};
}

std::vector<OptionRow> HostRows(HostOptions& options) {
    // Built first but appended after the network rows, together with --version, so both come last
    // in the row list.
    OptionRow help = Flag("--help", "print this and exit", options.help);
    help.shortName = "-h";
    std::vector<OptionRow> rows = {
        Flag("--simulate", "start a simulated module in this process and give it COM1", options.simulate),
        {.name = "--port",
         .value = "COMn=PATH|URL",
         .help = "let COMn (COM1 to COM8) stand for the device at PATH, or for a module\nbehind a bridge: "
                 "tcp://HOST:PORT or rfc2217://HOST:PORT, +tls for either",
         .type = TextOption{[&options](const std::string& text) -> Status {
             std::string problem;
             const std::optional<PortOverride> port = ParsePortOverride(text, &problem);
             if (!port) {
                 return Failure{"--port needs COMn=PATH: " + problem};
             }
             // Each --port appends, so repeated options accumulate, and duplicate COMn names are
             // not checked here.
             options.ports.push_back(*port);
             return {};
         }}},
        {.name = "--log",
         .value = "FILE",
         .help = "append every packet of the session to FILE as it happens",
         .type = TextOption{[&options](const std::string& path) -> Status {
             options.logPath = path;
             return {};
         }}},
        Flag("--log-window", "open the packet log window at start (Ctrl+L opens it any time)", options.logWindow),
        Flag("--trace", "write the serial layer's failures to standard error\n(so does QUILLON_TRACE=1)",
             options.trace),
    };
    for (OptionRow& row : NetworkOptionRows(options.network)) {
        rows.push_back(std::move(row));
    }
    rows.push_back(std::move(help));
    rows.push_back(Flag("--version", "print the version and exit", options.version));
    return rows;
}

}  // namespace

std::string HostUsage() {
    // Exists only so the rows' handlers have something to bind to; nothing is parsed into it.
    HostOptions unused;
    return "Usage: quillon [options]\n"
           "A host tool for a fingerprint module on a serial line. Its window is captioned\n"
           "\"Varnel Host Program\" and its messages \"Tolvane\".\n"
           "\n" +
           OptionTable(HostRows(unused)).Help() +
           "\n"
           "With --simulate, the simulated module takes quillon-sim's start options (quillon-sim --help\n"
           "says what each does):\n" +
           OptionTable(sim::SimulatorStartRows(unused.simulator)).Listing("  ", 96) +
           "\n"
           "Without --port, COM1 to COM8 are given to the serial devices found: USB adapters\n"
           "first, then on-board ports. Hover over a name in the Com Port box to see its device.\n";
}

Result<HostOptions> ParseHostOptions(const std::vector<std::string>& args) {
    HostOptions options;
    std::vector<OptionRow> rows = HostRows(options);
    // Kept apart from rows so that, after parsing, the given names belonging to the simulator can
    // be picked out.
    const std::vector<OptionRow> simulatorRows = sim::SimulatorStartRows(options.simulator);
    rows.insert(rows.end(), simulatorRows.begin(), simulatorRows.end());
    OptionTable table(std::move(rows));
    const std::vector<std::string> ours = WithoutQtOptions(args);
    const Result<std::vector<std::string>> words = table.ParseAll(ours);
    if (!words) {
        return Failure{words.Reason()};
    }
    // Any word left in the parse's result matched no row, and the first such word is reported.
    if (!words->empty()) {
        return Failure{"unknown option " + words->front()};
    }
    // Finds the first given name that matches a simulator row; only that name appears in the
    // error.
    const auto simulatorOption = std::find_if(table.Given().begin(), table.Given().end(), [&](const std::string& name) {
        return std::any_of(simulatorRows.begin(), simulatorRows.end(),
                           [&](const OptionRow& row) { return row.name == name; });
    });
    if (simulatorOption != table.Given().end() && !options.simulate) {
        return Failure{*simulatorOption + " is an option of --simulate"};
    }
    // The network check runs before the simulator check, so only the first failure is reported.
    if (Status network = CheckNetworkOptions(options.network); !network) {
        return Failure{network.Reason()};
    }
    if (Status agreed = sim::CheckSimulatorOptions(options.simulator, table.Given()); !agreed) {
        return Failure{agreed.Reason()};
    }
    return options;
}
