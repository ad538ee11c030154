#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/Subcommand.h"

// quillonctl's subcommands, one table: its own commands first, then the module's. quillonctl dispatches
// from it, and its help, its usage lines and the man page's synopsis are made from it.
const std::vector<Subcommand>& Subcommands();
const Subcommand* FindSubcommand(std::string_view name);

// "quillonctl [OPTION...] backup DIR [--slots LIST]": how a command of quillonctl's own is written; one that
// opens no port takes no option.
std::string Synopsis(const Subcommand& command);
// Every usage line of the program: the module's commands as one, then each of quillonctl's own.
std::vector<std::string> SynopsisLines();
// "Usage: quillonctl [OPTION...] backup DIR [--slots LIST]", of a command of quillonctl's own.
std::string UsageLine(std::string_view name);

// "unknown command 'bakup'; did you mean 'backup'?", and where to look.
std::string UnknownCommandText(const std::string& word);

// Runs the command the words name: its help when they ask for it (--help, -h), else its handler. The exit
// code.
int RunSubcommand(const Invocation& invocation);
