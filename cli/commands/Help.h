#pragma once

#include <string>

#include "cli/commands/Subcommand.h"

// quillonctl's help, made from its subcommand table and option rows.

inline constexpr const char* kTryHelp = "Try 'quillonctl --help'.";

// --help: every usage line, the options, every command with its own options, the exit codes.
std::string ProgramHelp();
// help COMMAND, COMMAND --help: its usage line, what it does, the modules it works on, its options.
std::string CommandHelp(const Subcommand& command);

// quillonctl help [COMMAND]
int RunHelpCommand(const Invocation& invocation);
// quillonctl list-ports: the COM names with their device, maker and VID:PID.
int RunListPortsCommand(const Invocation& invocation);
