/*
 * Builds quillonctl's fixed set of commands and reads each command's words into a CtlRequest.
 * MakeCommands turns every row of CommandTable into a list entry named by CtlName, then adds four
 * commands of quillonctl's own. CtlCommands keeps that vector for the life of the program, so the
 * pointers that FindCtlCommand and ParseCtlRequest hand out stay valid. ParseCtlRequest looks up
 * the first word and dispatches on the command's kind. List entries are read against their
 * CommandRow, and the same fields of that row (parameter, templatesSent, receivesTemplate) also
 * shape the synopsis that CtlSynopsis prints.
 */
#include "cli/CtlCommands.h"

#include <cctype>
#include <charconv>

#include "host/CommandRows.h"
#include "host/Utf8.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"

namespace {

// A list entry's index is its position in CommandTable, and CommandRowAt later uses it to find the
// row; the four extra commands have no row and carry -1, and the reserve of COMMAND_COUNT + 4
// counts exactly those four.
std::vector<CtlCommand> MakeCommands() {
    std::vector<CtlCommand> commands;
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
    // Parameter::None, and any value the switch does not list, end up as "VALUE".
    return "VALUE";
}

// A parameter typed as text: a number or a password.
bool TakesParameter(const CommandRow& row) {
    // BaudRate is left out because BaudSelection reads its word as an index into the rate list,
    // not as text.
    return row.parameter != Parameter::None && row.parameter != Parameter::BaudRate;
}

// A number as C writes it: decimal, or hexadecimal after "0x".
std::optional<std::uint16_t> ParseWord(std::string_view text) {
    // The prefix is stripped only when the text is longer than two characters, so "0x" alone is
    // read in decimal and refused because the 'x' is left unread; "0x1F" gives 31, "65535" passes,
    // and "65536" and "-1" are refused.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// "--out FILE" is pulled out first, wherever it stands and only for rows that receive a template;
// the other words are positional and are used in a fixed order: text parameter, baud rate, first
// file, second file. take returns an empty string once the words run out, so a missing parameter
// reaches TrimmedParameter as empty, while a missing file is an error here.
bool ParseListEntry(const CtlCommand& command, std::span<const std::string> args, CtlRequest& request,
                    std::string& error) {
    const CommandRow& row = CommandRowAt(command.index);
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // For a row that receives no template, "--out" is just another positional word, and it
        // ends up reported as unexpected.
        if (args[i] == "--out" && row.receivesTemplate) {
            if (i + 1 == args.size()) {
                error = "--out needs a file";
                return false;
            }
            request.outFile = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    std::size_t next = 0;
    auto take = [&]() -> std::string { return next < positional.size() ? positional[next++] : std::string(); };
    if (TakesParameter(row)) {
        request.input.param = TrimmedParameter(FromUtf8(take()));
    }
    if (row.parameter == Parameter::BaudRate) {
        request.input.baudSelection = BaudSelection(take());
    }
    if (row.templatesSent >= 1) {
        request.firstFile = take();
        request.input.templatePath = request.firstFile;
        if (request.firstFile.empty()) {
            error = command.name + " needs " + CtlSynopsis(command);
            return false;
        }
    }
    if (row.templatesSent >= 2) {
        request.secondFile = take();
        if (request.secondFile.empty()) {
            error = command.name + " needs " + CtlSynopsis(command);
            return false;
        }
    }
    // Words left over once every slot is filled, such as a second number, are refused; the message
    // names the first of them.
    if (next < positional.size()) {
        error = "unexpected argument '" + positional[next] + "' after " + command.name;
        return false;
    }
    return true;
}

}  // namespace

// The text must match the decimal form of a kBaudRates entry exactly, so a listed rate written
// with a leading zero gives -1.
int BaudSelection(std::string_view rate) {
    for (std::size_t index = 0; index < kBaudRates.size(); ++index) {
        if (rate == std::to_string(kBaudRates[index])) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// Each run of letters and digits is lowercased and the runs are joined by a single '-'; other
// characters only mark a break. '/' is dropped without marking a break, so "A/B" gives "ab", while
// "Get Image Data" gives "get-image-data", and separators at either end leave no dash.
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
    // Built on the first call; a function-local static is initialized only once, even when several
    // threads call.
    static const std::vector<CtlCommand> commands = MakeCommands();
    return commands;
}

const CtlCommand* FindCtlCommand(std::string_view name) {
    for (const CtlCommand& command : CtlCommands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// The special kinds return fixed text. A list entry is built from its row in the same order
// ParseListEntry takes the words, so a row with a text parameter and two files gives, for example,
// "NUMBER FILE FILE".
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
    auto add = [&](const std::string& part) { synopsis += (synopsis.empty() ? "" : " ") + part; };
    if (TakesParameter(row)) {
        // A parameter the checks accept when it is left out is optional.
        const std::string placeholder = Placeholder(row.parameter);
        add(row.check != nullptr && !row.check({}) ? "[" + placeholder + "]" : placeholder);
    }
    if (row.parameter == Parameter::BaudRate) {
        add(Placeholder(row.parameter));
    }
    for (int file = 0; file < row.templatesSent; ++file) {
        add("FILE");
    }
    if (row.receivesTemplate) {
        add("[--out FILE]");
    }
    return synopsis;
}

bool ParseCtlRequest(std::span<const std::string> words, CtlRequest& request, std::string& error) {
    if (words.empty()) {
        error = "no command given";
        return false;
    }
    // The request is reset before anything else, so fields from an earlier parse never leak into
    // this one, even when this one fails.
    request = CtlRequest{};
    request.command = FindCtlCommand(words[0]);
    if (request.command == nullptr) {
        error = "unknown command '" + words[0] + "'";
        return false;
    }
    const std::span<const std::string> args = words.subspan(1);
    switch (request.command->kind) {
        case CtlKind::ListEntry:
            return ParseListEntry(*request.command, args, request, error);
        case CtlKind::Led:
            if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
                error = "led needs on or off";
                return false;
            }
            request.ledOn = args[0] == "on";
            return true;
        case CtlKind::Cancel:
        case CtlKind::TestConnection:
            if (!args.empty()) {
                error = request.command->name + " takes no argument";
                return false;
            }
            return true;
        case CtlKind::Raw: {
            const std::optional<std::uint16_t> code = args.empty() ? std::nullopt : ParseWord(args[0]);
            // args[0] is the code, so eight words in all are the limit: the code plus seven.
            if (!code || args.size() > 8) {
                error = "raw needs a code and at most seven words (each 0 to 65535, or 0x0 to 0xFFFF)";
                return false;
            }
            request.rawCode = *code;
            for (const std::string& word : args.subspan(1)) {
                const std::optional<std::uint16_t> value = ParseWord(word);
                if (!value) {
                    error = "raw: '" + word + "' is not a word (0 to 65535, or 0x0 to 0xFFFF)";
                    return false;
                }
                request.rawWords.push_back(*value);
            }
            return true;
        }
    }
    // Reached only for a kind the switch does not list.
    return false;
}
