#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "command/InputChecks.h"

// The module's commands as quillonctl takes them: the 35 of the Command list under names made from theirs,
// then a few of its own. What each needs on the command line follows from the command's row: its parameter, the
// template files it sends, the file it saves.

enum class CtlKind {
    ListEntry,       // a command of the Command list
    Led,             // led on|off
    Cancel,          // FP CANCEL on its own
    TestConnection,  // the connection test
    Raw,             // raw CODE [WORD...]
};

struct CtlCommand {
    std::string name;
    CtlKind kind = CtlKind::ListEntry;
    int index = -1;  // the position in the Command list, for a list entry
};

// "Get F/W Version" -> "get-fw-version": lower case, "/" dropped, every other run of characters that are
// not letters or digits one "-".
std::string CtlName(std::string_view listName);

const std::vector<CtlCommand>& CtlCommands();
const CtlCommand* FindCtlCommand(std::string_view name);

// What follows the name, for the help: "NUMBER", "NUMBER FILE", "--out FILE|-", "on|off", ...
std::string CtlSynopsis(const CtlCommand& command);
// The line that names it: "Usage: quillonctl verify NUMBER"; program is "" inside a run file.
std::string CtlUsageLine(const CtlCommand& command, std::string_view program = "quillonctl");

// The position of a rate in the baud-rate list ("115200" -> 4), or -1 for a rate the module lacks.
int BaudSelection(std::string_view rate);

// --out - : a received template goes to standard output, in hex.
inline constexpr std::string_view kStandardOutput = "-";

// A command line, taken apart.
struct CtlRequest {
    const CtlCommand* command = nullptr;
    CommandInput input;     // what the command's checks look at
    std::string firstFile;  // the template files it sends
    std::string secondFile;
    std::string outFile;  // --out: where a received template goes, a file or kStandardOutput
    bool ledOn = false;
    std::uint16_t rawCode = 0;
    std::vector<std::uint16_t> rawWords;
};

// "unknown command 'x'", with the closest of the names when one is near.
std::string UnknownCommand(const std::string& word, std::span<const std::string> names);

// Parses the command's words after its name; the reason for a usage error. The input checks of the command
// are not run here: they are the session's, as in the dialog.
Result<CtlRequest> ParseCtlRequest(const CtlCommand& command, std::span<const std::string> args);
// The same, the command named by the first word; for a word that names no command the reason offers the
// closest name.
Result<CtlRequest> ParseCtlRequest(std::span<const std::string> words);

// Where quillonctl reads more strictly than the dialog, after the dialog's own checks have passed: a
// number must be wholly a number ("3abc" and "abc" are refused, not read as 3 and 0). The refusal is the
// dialog's own for a number out of range.
std::optional<Refusal> StrictNumberRefusal(const CtlRequest& request);
// What is refused before anything is sent: the dialog's checks of the command (against the "Enroll And
// Store in RAM" mark, which sending the command changes as the dialog's S E N D does), then the stricter
// reading of numbers.
std::optional<Refusal> InputRefusal(const CtlRequest& request, bool& enrollMark);
// Whether the dialog's refusals of this command concern its arguments, so that its synopsis helps.
bool HasArguments(const CtlCommand& command);
