#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "cli/commands/ModuleCommands.h"

class PortOutput;
class CtlSession;
class OutputSink;

// A run file: one command per line, over one connection. The whole file is read and checked before
// anything is sent, so that a mistake on line 40 does not leave a module half provisioned.

// Splits a line into words as a shell does for plain ones: blanks separate them, '...' and "..." quote,
// and a backslash takes the next character as it is (inside "..." too). Nothing for an unfinished quote.
std::optional<std::vector<std::string>> SplitWords(std::string_view line);

struct RunOptions {
    std::string file;  // "-": standard input
    bool keepGoing = false;
    bool checkOnly = false;
};

// run's own words: its options and the file.
Result<RunOptions> ParseRunArgs(std::span<const std::string> args);
std::string RunOptionsHelp();

// Reads the whole file ("-": standard input); a wait for its bytes (a FIFO, a terminal) ends at a stop, and
// there is no text then. The reason carries the system's errno.
Result<std::optional<std::string>> ReadRunInput(const std::string& file, int stopFd);

struct RunLine {
    int number = 0;
    CtlRequest request;
};

struct LineProblem {
    int number = 0;
    std::string text;
};

// Checks every line as it would run, in order: its bytes (no NUL, no byte-order mark, not overlong), its
// words, the command and its arguments with every check of the dialog and quillonctl's stricter reading of
// numbers, the "Enroll And Store in RAM" rule followed along the file, and the template files it sends that
// no earlier line writes. The commands to run, and what is wrong with each bad line.
std::vector<RunLine> CheckRunFile(std::string_view text, std::vector<LineProblem>& problems);

// Runs the lines over the session, each result said with its line number. Stops at the first command that
// does not succeed, with that command's exit code, unless keepGoing: then it ends with the first failure's
// code. A stop, or output that can no longer be written, always ends it. lineDone, if given, is told of
// each line run.
int RunLines(const std::vector<RunLine>& lines, CtlSession& session, PortOutput& output, OutputSink& sink,
             bool keepGoing, const std::function<void()>& lineDone = {});
