#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CtlOutput;
class CtlSession;

// Splits a line into words as a shell does for plain ones: blanks separate them, '...' and "..." quote,
// and a backslash takes the next character as it is (inside "..." too). Nothing for an unfinished quote.
std::optional<std::vector<std::string>> SplitWords(std::string_view line);

// Runs a file of commands, one per line, over one connection. Blank lines and lines whose first word
// starts with '#' are skipped. It stops at the first command that does not succeed, with that command's
// exit code and line number, unless keepGoing; then it ends with the first failure's code. Ctrl+C always
// stops it.
int RunScript(std::istream& input, CtlSession& session, CtlOutput& output, bool keepGoing);
