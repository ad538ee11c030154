#pragma once

#include <span>
#include <string>

struct CtlOptions;
class InterruptWatch;
class OutputChannel;
class OutputSink;
class PortOutput;

// The modules a subcommand works on.
enum class PortsTaken {
    None,              // no port is opened
    Given,             // every --port, beside the ports it finds itself
    One,               // one --port (COM1 when none)
    OneOrSeveral,      // every --port at once, each on a line and a thread of its own (COM1 when none)
    SourceAndTargets,  // its own: --from, then every --to at once, each on a line and a thread of its own
};

// What a subcommand's handler is given: the program's options, the command and its words, and where it
// speaks (standard output as such, for help).
struct Invocation {
    const CtlOptions& options;
    std::span<const std::string> words;  // words[0] is the command's name
    InterruptWatch& watch;
    PortOutput& output;
    OutputSink& sink;
    OutputChannel& out;
};

// A row of quillonctl's subcommand table.
struct Subcommand {
    std::string name;
    std::string arguments;    // after the name, for its usage line: "DIR [--slots LIST]"
    std::string description;  // what it does, in one line
    std::string example;      // a whole command line that uses it; none: made from its arguments
    PortsTaken ports = PortsTaken::OneOrSeveral;
    // Reads the command's words, checks them before any port is opened, and does the work; the exit code.
    int (*handler)(const Invocation& invocation) = nullptr;
    // The help of the command's own options; none: it has no option of its own.
    std::string (*optionsHelp)() = nullptr;
    // One of the module's own commands (the Command list and the few beside it), which the help lists
    // together rather than each on a usage line of its own.
    bool moduleCommand = false;
};
