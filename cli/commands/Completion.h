#pragma once

#include <string>

struct Invocation;

// bash's completion of quillonctl, made from its subcommand table and option rows: the commands, the options
// before them and each command's own, COM names and devices after --port, --from and --to, the rates after
// --baud, and file names where a file is asked for.
std::string BashCompletion();

// quillonctl completion bash
int RunCompletionCommand(const Invocation& invocation);
