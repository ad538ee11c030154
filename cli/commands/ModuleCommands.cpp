/*
 * Maps the module's command list onto quillonctl command names and parses each command's arguments
 * into a CtlRequest. The command table holds one entry per CommandTable row, named by CtlName,
 * followed by four commands of quillonctl's own with index -1. It is built once and lives for the
 * whole program, so the command pointer in a request stays valid. Parsing dispatches on CtlKind;
 * list entries take their positional arguments in the order parameter, baud rate, template files.
 * InputRefusal then applies the dialog's own checks to the parsed input.
 */
#include "cli/commands/ModuleCommands.h"

#include <cctype>

#include "base/DidYouMean.h"
#include "base/Numbers.h"
#include "base/OptionTable.h"
#include "base/Utf8.h"
#include "command/CommandRows.h"
#include "command/CommandRun.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"

namespace {

// A fixed packet carries sixteen data bytes: eight words.
constexpr std::size_t kRawWords = 8;
// A word every numeric check of the dialog refuses as out of range; its refusal is the one a word that
// is not a number gets.
constexpr std::u32string_view kOutOfRange = U"-1";

std::vector<CtlCommand> MakeCommands() {
    std::vector<CtlCommand> commands;
    // Room for every list row plus the four commands of quillonctl's own appended after them.
    commands.reserve(COMMAND_COUNT + 4);
    for (int index = 0; index < COMMAND_COUNT; ++index) {
        commands.push_back({CtlName(CommandTable[index].name), CtlKind::ListEntry, index});
    }
    commands.push_back({"led", CtlKind::Led, -1});
    commands.push_back({"cancel", CtlKind::Cancel, -1});
    commands.push_back({"test-connection", CtlKind::TestConnection, -1});
    commands.push_back({"raw", CtlKind::Raw, -1});
    return commands;
}

// Named after what the parameter is.
std::string Placeholder(Parameter parameter) {
    switch (parameter) {
        case Parameter::TemplateNo:
            return "NUMBER";
        case Parameter::SecurityLevel:
            return "LEVEL";
        case Parameter::FingerTimeOut:
            return "SECONDS";
        case Parameter::DeviceId:
            return "ID";
        case Parameter::OnOff:
            return "1|0";
        case Parameter::Password:
            return "PASSWORD";
        case Parameter::BaudRate:
            return "RATE";
        case Parameter::None:
            break;
    }
    // Parameter::None, and any value outside the enumerators, falls back to "VALUE".
    return "VALUE";
}

// A parameter typed as text: a number or a password.
bool TakesParameter(const CommandRow& row) {
    // A baud rate is excluded because it is chosen by its index in the rate list, not kept as
    // text.
    return row.parameter != Parameter::None && row.parameter != Parameter::BaudRate;
}

Result<CtlRequest> ParseListEntry(const CtlCommand& command, std::span<const std::string> args) {
    const CommandRow& row = CommandRowAt(command.index);
    CtlRequest request;
    request.command = &command;
    std::vector<OptionRow> options;
    // --out is offered only to commands that receive a template. An empty file name is refused,
    // using the row's refused text.
    if (row.receivesTemplate) {
        options.push_back({.name = "--out",
                           .value = "FILE|-",
                           .type = TextOption{[&request](const std::string& file) -> Status {
                               request.outFile = file;
                               return file.empty() ? Status(Failure{}) : Status();
                           }},
                           .refused = "--out needs a file name, or - for standard output"});
    }
    const Result<std::vector<std::string>> positional = OptionTable(std::move(options)).ParseAll(args);
    if (!positional) {
        return Failure{positional.Reason()};
    }
    std::size_t next = 0;
    // Returns an empty string once the positional words run out, so a missing argument shows up as
    // empty. Missing files are rejected below; a missing parameter is left to the dialog's checks.
    auto take = [&]() -> std::string { return next < positional->size() ? (*positional)[next++] : std::string(); };
    if (TakesParameter(row)) {
        request.input.param = TrimmedParameter(FromUtf8(take()));
    }
    if (row.parameter == Parameter::BaudRate) {
        // A rate not in the list is stored as -1.
        request.input.baudSelection = BaudSelection(take());
    }
    if (row.templatesSent >= 1) {
        request.firstFile = take();
        request.input.templatePath = request.firstFile;
    }
    if (row.templatesSent >= 2) {
        request.secondFile = take();
    }
    // Any positional word not consumed in the order above is an error, so extra words are never
    // silently dropped.
    if (next < positional->size()) {
        return Failure{"unexpected argument '" + (*positional)[next] + "' after " + command.name};
    }
    if ((row.templatesSent >= 1 && request.firstFile.empty()) ||
        (row.templatesSent >= 2 && request.secondFile.empty())) {
        return Failure{command.name + " needs " + CtlSynopsis(command)};
    }
    // A template read and thrown away is a backup that never was.
    if (row.receivesTemplate && request.outFile.empty()) {
        return Failure{command.name +
                       " keeps what it receives only where --out says: a file, or - for standard output"};
    }
    return request;
}

Status ParseNoArguments(const CtlCommand& command, std::span<const std::string> args) {
    const Result<std::vector<std::string>> positional = OptionTable({}).ParseAll(args);
    if (!positional) {
        return Failure{positional.Reason()};
    }
    if (!positional->empty()) {
        return Failure{command.name + " takes no argument"};
    }
    return {};
}

// The first word is the code and up to eight more are data words: "raw 0112 1 ff" gives code
// 0x0112 and words {1, 0xFF}.
Status ParseRaw(std::span<const std::string> args, CtlRequest& request) {
    const Result<std::vector<std::string>> positional = OptionTable({}).ParseAll(args);
    if (!positional) {
        return Failure{positional.Reason()};
    }
    if (positional->empty() || positional->size() > kRawWords + 1) {
        return Failure{"raw needs a CODE and at most eight WORDs"};
    }
    for (std::size_t i = 0; i < positional->size(); ++i) {
        const std::string& text = (*positional)[i];
        const std::optional<std::uint16_t> word = HexWord(text);
        if (!word) {
            return Failure{"raw: '" + text + "' is not a 16-bit word in hex (1 to 4 hex digits, 0x optional)"};
        }
        if (i == 0) {
            request.rawCode = *word;
        } else {
            request.rawWords.push_back(*word);
        }
    }
    return {};
}

}  // namespace

// Matches exact decimal text, so "057600" is not found. Returns the rate's index in kBaudRates, or
// -1.
int BaudSelection(std::string_view rate) {
    for (std::size_t index = 0; index < kBaudRates.size(); ++index) {
        if (rate == std::to_string(kBaudRates[index])) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// Drops every '/' and lowercases letters and digits. A run of any other characters becomes one
// hyphen, but only between two kept characters, so the name never starts or ends with one.
// "Enroll/Verify  Template!" gives "enrollverify-template".
std::string CtlName(std::string_view listName) {
    std::string name;
    bool separated = false;
    for (const char c : listName) {
        if (c == '/') {
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            if (separated && !name.empty()) {
                name += '-';
            }
            separated = false;
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            separated = true;
        }
    }
    return name;
}

const std::vector<CtlCommand>& CtlCommands() {
    // Built on first use and kept for the program's life, so the pointers and references handed
    // out stay valid.
    static const std::vector<CtlCommand> commands = MakeCommands();
    return commands;
}

// Linear search by exact name; returns nullptr when nothing matches.
const CtlCommand* FindCtlCommand(std::string_view name) {
    for (const CtlCommand& command : CtlCommands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

std::string CtlSynopsis(const CtlCommand& command) {
    switch (command.kind) {
        case CtlKind::Led:
            return "on|off";
        case CtlKind::Cancel:
        case CtlKind::TestConnection:
            return "";
        case CtlKind::Raw:
            return "CODE [WORD...]";
        case CtlKind::ListEntry:
            break;
    }
    const CommandRow& row = CommandRowAt(command.index);
    std::string synopsis;
    // Parts appear in the order ParseListEntry takes them, separated by single spaces.
    auto add = [&](const std::string& part) { synopsis += (synopsis.empty() ? "" : " ") + part; };
    if (TakesParameter(row)) {
        // A password the checks accept when it is left out is optional; a number never is.
        const std::string placeholder = Placeholder(row.parameter);
        const bool optional = row.parameter == Parameter::Password && row.check != nullptr && !row.check({});
        add(optional ? "[" + placeholder + "]" : placeholder);
    }
    if (row.parameter == Parameter::BaudRate) {
        add(Placeholder(row.parameter));
    }
    for (int file = 0; file < row.templatesSent; ++file) {
        add("FILE");
    }
    if (row.receivesTemplate) {
        add("--out FILE|-");
    }
    return synopsis;
}

std::string CtlUsageLine(const CtlCommand& command, std::string_view program) {
    const std::string synopsis = CtlSynopsis(command);
    // An empty program leaves out the program word: "Usage: led on|off".
    return "Usage: " + (program.empty() ? std::string() : std::string(program) + " ") + command.name +
           (synopsis.empty() ? "" : " " + synopsis);
}

// cancel and test-connection take no arguments. A list entry has arguments if it has any parameter
// (the baud rate included) or sends a template; --out alone does not count.
bool HasArguments(const CtlCommand& command) {
    if (command.kind != CtlKind::ListEntry) {
        return command.kind == CtlKind::Led || command.kind == CtlKind::Raw;
    }
    const CommandRow& row = CommandRowAt(command.index);
    return row.parameter != Parameter::None || row.templatesSent > 0;
}

std::string UnknownCommand(const std::string& word, std::span<const std::string> names) {
    const std::optional<std::string> meant = ClosestName(word, names);
    // A suggestion is added only when ClosestName finds a near name.
    return "unknown command '" + word + "'" + (meant ? "; did you mean '" + *meant + "'?" : "");
}

Result<CtlRequest> ParseCtlRequest(const CtlCommand& command, std::span<const std::string> args) {
    CtlRequest request;
    request.command = &command;
    Status parsed;
    switch (command.kind) {
        case CtlKind::Led:
            // led checks its single word itself and runs no option table, so anything but exactly
            // "on" or "off" is refused.
            if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
                return Failure{"led needs on or off"};
            }
            request.ledOn = args[0] == "on";
            break;
        case CtlKind::Cancel:
        case CtlKind::TestConnection:
            parsed = ParseNoArguments(command, args);
            break;
        case CtlKind::Raw:
            parsed = ParseRaw(args, request);
            break;
        case CtlKind::ListEntry:
            // List entries return their own request directly; the other kinds fall through to the
            // shared status check below.
            return ParseListEntry(command, args);
    }
    if (!parsed) {
        return Failure{parsed.Reason()};
    }
    return request;
}

Result<CtlRequest> ParseCtlRequest(std::span<const std::string> words) {
    if (words.empty()) {
        return Failure{"no command given"};
    }
    const CtlCommand* command = FindCtlCommand(words[0]);
    if (command == nullptr) {
        // Every known name, module and quillonctl commands alike, is offered to the suggestion.
        std::vector<std::string> names;
        for (const CtlCommand& known : CtlCommands()) {
            names.push_back(known.name);
        }
        return Failure{UnknownCommand(words[0], names)};
    }
    return ParseCtlRequest(*command, words.subspan(1));
}

std::optional<Refusal> StrictNumberRefusal(const CtlRequest& request) {
    if (request.command == nullptr || request.command->kind != CtlKind::ListEntry) {
        return std::nullopt;
    }
    const CommandRow& row = CommandRowAt(request.command->index);
    // Applies only to number parameters that have a check and whose text is not wholly a number;
    // everything else returns nothing.
    if (!TakesNumber(row.parameter) || row.check == nullptr || IsWholeNumber(request.input.param)) {
        return std::nullopt;
    }
    // The row's check is asked about "-1", which every numeric check refuses. A word such as "3x"
    // therefore gets the same refusal as an out-of-range number.
    CommandInput outOfRange = request.input;
    outOfRange.param = kOutOfRange;
    return row.check(outOfRange);
}

std::optional<Refusal> InputRefusal(const CtlRequest& request, bool& enrollMark) {
    if (request.command == nullptr || request.command->kind != CtlKind::ListEntry) {
        return std::nullopt;
    }
    // The dialog's own refusal comes first, with enrollMark passed through to CommandRun. The
    // strict-number refusal is consulted only when the dialog accepts the input.
    const std::optional<Refusal> refusal =
        CommandRun(CommandRowAt(request.command->index), request.input, enrollMark).Refused();
    return refusal ? refusal : StrictNumberRefusal(request);
}
