/*
 * Builds quillonctl's help texts from the Subcommand table: the full program help behind --help,
 * the per-command page behind help COMMAND, and the example line each command shows. Module
 * commands take their usage line from their CtlCommand. Their example comes from substituting
 * sample values for the argument placeholders, unless the table supplies one. RunHelpCommand
 * chooses a page by the number of words, writes it to the plain output stream, and reports errors
 * through the port output's Failure.
 */
#include "cli/commands/Help.h"

#include <cctype>

#include "cli/ExitCodes.h"
#include "cli/commands/ModuleCommands.h"
#include "cli/commands/Subcommands.h"
#include "cli/options/CtlOptions.h"
#include "cli/output/OutputChannel.h"
#include "cli/output/PortOutput.h"

namespace {

constexpr const char* kNotes =
    "  Numbers are decimal and must be wholly numbers; raw takes its CODE and WORDs in hex (0x optional).\n"
    "  A command that receives a template writes it to --out FILE, or in hex to standard output with\n"
    "  --out -. get-enroll-data is sent only after enroll-and-store-in-ram in the same run, as in the\n"
    "  dialog. A run file holds one command per line; blank lines and # comments are skipped.\n"
    "  Ctrl+C, SIGTERM and SIGHUP end any wait: a finger wait gets FP CANCEL first, and the port is\n"
    "  given back. A closed standard output (quillonctl ... | head -c1) ends it the same way.\n";

constexpr const char* kExitCodes =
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

// Every line of the text after the indent.
std::string Indented(const std::string& text, const std::string& indent) {
    // Each newline-separated piece gets the indent and a newline, including blank ones. A trailing
    // newline adds no empty line, because the loop stops once begin reaches the end. "a\nb\n" with
    // "  " gives "  a\n  b\n".
    std::string indented;
    std::size_t begin = 0;
    while (begin < text.size()) {
        // With no newline left, find gives npos and min clamps it to the end of the text.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        indented += indent + text.substr(begin, end - begin) + "\n";
        begin = end + 1;
    }
    return indented;
}

std::string PortsText(PortsTaken ports) {
    switch (ports) {
        case PortsTaken::None:
            return "It opens no port.";
        case PortsTaken::Given:
            return "It probes every port it finds, and every --port.";
        case PortsTaken::One:
            return "It works on one module: --port (default COM1).";
        case PortsTaken::OneOrSeveral:
            return "It works on the module at --port (default COM1), or on every --port at once.";
        case PortsTaken::SourceAndTarget:
            return "It works on two modules at once: --from and --to.";
    }
    // Reached only for a value outside the enumerators, and yields an empty sentence.
    return {};
}

std::string UsageOf(const Subcommand& command) {
    // The result of FindCtlCommand is dereferenced unchecked, so every module command's name must
    // also be a CtlCommand name.
    return command.moduleCommand ? CtlUsageLine(*FindCtlCommand(command.name)) : "Usage: " + Synopsis(command);
}

// quillonctl's own commands, each with what it does and its options; then the module's, by name.
std::string CommandsHelp() {
    std::string own = "Commands of quillonctl:\n";
    std::string module = "Commands of the module (quillonctl help COMMAND says more of each):\n";
    // A single pass fills both lists. quillonctl's own commands get their description and options,
    // the module's only their name and arguments.
    for (const Subcommand& command : Subcommands()) {
        const std::string written = command.name + (command.arguments.empty() ? "" : " " + command.arguments);
        if (command.moduleCommand) {
            module += "  " + written + "\n";
            continue;
        }
        own += "  " + written + "\n      " + command.description + "\n";
        // A command's options sit four spaces in, under its description.
        own += command.optionsHelp != nullptr ? Indented(command.optionsHelp(), "    ") : "";
    }
    return own + "\n" + module;
}

// A module command's example: its arguments given sample values. A password never goes on the command line
// in an example: it would stand in the process list and the shell's history.
std::string ModuleExample(const Subcommand& command) {
    // Any argument list that mentions PASSWORD gets a piped example instead of the placeholder
    // substitution below.
    if (command.arguments.find("PASSWORD") != std::string::npos) {
        // printf is the shell's own: the password reaches quillonctl through a pipe, not its arguments.
        return "printf '" + command.name + " %s\\n' \"$(cat module.password)\" | quillonctl --port COM1 run -";
    }
    // Each placeholder replaces only its first occurrence, in this order. "--out FILE|-" and "FILE
    // FILE" come before "FILE" so that the shorter placeholder cannot take part of them first:
    // "NUMBER --out FILE|-" becomes "3 --out t.fpt".
    static const std::pair<const char*, const char*> kSamples[] = {
        {"NUMBER", "3"},
        {"--out FILE|-", "--out t.fpt"},
        {"FILE FILE", "a.fpt b.fpt"},
        {"FILE", "t.fpt"},
        {"LEVEL", "4"},
        {"SECONDS", "20"},
        {"ID", "7"},
        {"RATE", "57600"},
        {"1|0", "1"},
        {"on|off", "on"},
        {"CODE [WORD...]", "0112"},
    };
    std::string arguments = command.arguments;
    for (const auto& [placeholder, sample] : kSamples) {
        if (const std::size_t at = arguments.find(placeholder); at != std::string::npos) {
            arguments.replace(at, std::string_view(placeholder).size(), sample);
        }
    }
    return "quillonctl --port COM1 " + command.name + (arguments.empty() ? "" : " " + arguments);
}

}  // namespace

std::string CommandExample(const Subcommand& command) {
    // An example given in the table takes precedence over a generated one.
    return command.example.empty() ? ModuleExample(command) : command.example;
}

std::string ProgramHelp() {
    std::string help;
    for (const std::string& line : SynopsisLines()) {
        // The first synopsis line is prefixed "Usage: ", and later ones are indented seven spaces
        // to align under it.
        help += (help.empty() ? "Usage: " : "       ") + line + "\n";
    }
    return help +
           "\n"
           "Sends one command to a fingerprint module on a serial line and prints what the host tool would\n"
           "show: each prompt of a finger series as it comes, then the result.\n"
           "\n"
           "Options, before the command:\n" +
           CtlOptionsHelp() +
           "\n"
           "With --simulate, the simulated modules take quillon-sim's start options (quillon-sim --help says\n"
           "what each does); --module-baud RATE is its --baud, the only rate the modules hear:\n" +
           SimulatorStartListing("  ") +
           "A value written COMn=VALUE is for that module alone, after the options for all:\n"
           "  --simulate=2 --enrolled 3 --enrolled COM2=1 starts COM2 with one template.\n"
           "\n" +
           CommandsHelp() + "\n" + kNotes + "\n" + kExitCodes;
}

std::string CommandHelp(const Subcommand& command) {
    std::string what = command.description;
    // The first letter is capitalised in place, which requires a non-empty description.
    what.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(what.front())));
    std::string help = UsageOf(command) + "\n" + what + ".\n" + PortsText(command.ports) + "\n";
    if (command.optionsHelp != nullptr) {
        help += "\nOptions of " + command.name + ":\n" + command.optionsHelp();
    }
    help += "\nExample:\n  " + CommandExample(command) + "\n";
    // The pointer to the global options is shown only for commands that open a port.
    if (command.ports != PortsTaken::None) {
        help += "\nquillonctl --help lists the options before the command: --port, --json, --log, ...\n";
    }
    return help;
}

int RunHelpCommand(const Invocation& invocation) {
    // words[0] is "help" itself, so two words at most means one COMMAND at most.
    if (invocation.words.size() > 2) {
        invocation.output.Failure("help takes one COMMAND at most\n" + UsageLine("help"));
        return kExitUsage;
    }
    if (invocation.words.size() == 1) {
        invocation.out.Write(ProgramHelp());
        return kExitSuccess;
    }
    const Subcommand* command = FindSubcommand(invocation.words[1]);
    if (command == nullptr) {
        invocation.output.Failure(UnknownCommandText(invocation.words[1]));
        return kExitUsage;
    }
    invocation.out.Write(CommandHelp(*command));
    return kExitSuccess;
}
