/*
 * Builds a bash completion script out of the program's own help texts. OptionsOf reads an option
 * help line by line and collects option names and those that take a value. BashCompletion gathers
 * the subcommands, the program options, the value-taking options of the program and every command,
 * the COM port names and the baud rates. It splices them into a fixed shell function, and
 * CommandCases adds one case for each command that has option help. RunCompletionCommand prints
 * the script only for "completion bash".
 */
#include "cli/commands/Completion.h"

#include <sstream>
#include <vector>

#include "cli/ExitCodes.h"
#include "cli/commands/Subcommand.h"
#include "cli/commands/Subcommands.h"
#include "cli/options/CtlOptions.h"
#include "cli/output/OutputChannel.h"
#include "cli/output/PortOutput.h"
#include "protocol/BaudRates.h"
#include "serial/PortNames.h"

namespace {

struct Options {
    std::vector<std::string> names;
    std::vector<std::string> withValue;  // those that take the next word as their value
};

// The options an option help lists, "  -h, --help  ..." and "  --port PATH|COMn  ..." alike.
Options OptionsOf(const std::string& help) {
    Options options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = line.find_first_not_of(' ');
        // Only lines whose first dash sits in columns 0 to 2 start an option row, so help text
        // indented further is skipped.
        if (at == std::string::npos || at > 2 || line[at] != '-') {
            continue;
        }
        while (at != std::string::npos && at < line.size() && line[at] == '-') {
            // In "  -h, --help  show", the first name ends at the comma and gives "-h", and the
            // second ends at the first space and gives "--help".
            const std::size_t end = line.find_first_of(" =[,", at);
            const std::string name = line.substr(at, end - at);
            options.names.push_back(name);
            // A single space then a word marks a value, as in "--port PATH|COMn"; "--help  show"
            // has two spaces, so it takes none.
            if (end != std::string::npos && line[end] == ' ' && end + 1 < line.size() && line[end + 1] != ' ' &&
                line[end + 1] != '-') {
                options.withValue.push_back(name);
            }
            // Only ", " leads to another name on the same row; anything else ends the row.
            at = end != std::string::npos && line.compare(end, 2, ", ") == 0 ? end + 2 : std::string::npos;
        }
    }
    return options;
}

std::string Words(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

// Joined with "|" so the list is one bash case pattern.
std::string Alternatives(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) {
        joined += (joined.empty() ? "" : "|") + word;
    }
    return joined;
}

std::string CommandCases() {
    std::string cases;
    for (const Subcommand& command : Subcommands()) {
        // Commands without option help get no case, and their own options stay just --help.
        if (command.optionsHelp != nullptr) {
            cases += "        " + command.name + ") own=\"" + Words(OptionsOf(command.optionsHelp()).names) +
                     " --help\" ;;\n";
        }
    }
    return cases;
}

}  // namespace

std::string BashCompletion() {
    std::vector<std::string> commands;
    for (const Subcommand& command : Subcommands()) {
        commands.push_back(command.name);
    }
    const Options program = OptionsOf(CtlOptionsHelp());
    // Value-taking options of all commands are pooled, so the word after any of them completes as
    // a file and is skipped when the script looks for the command.
    std::vector<std::string> withValue = program.withValue;
    for (const Subcommand& command : Subcommands()) {
        if (command.optionsHelp != nullptr) {
            const Options own = OptionsOf(command.optionsHelp());
            withValue.insert(withValue.end(), own.withValue.begin(), own.withValue.end());
        }
    }
    std::vector<std::string> comNames;
    comNames.reserve(kComPortCount);
    for (int index = 0; index < kComPortCount; ++index) {
        comNames.push_back(ComPortName(index));
    }
    std::vector<std::string> rates;
    rates.reserve(kBaudRates.size() + 1);
    for (const std::uint32_t rate : kBaudRates) {
        rates.push_back(std::to_string(rate));
    }
    // "auto" is offered after the numeric rates.
    rates.emplace_back("auto");
    // bash takes the first matching case, so --port, --from, --to and --baud get their own
    // completions even if they are also in the pooled value list.
    return "# bash completion for quillonctl; made by: quillonctl completion bash\n"
           "_quillonctl() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
           "    COMPREPLY=()\n"
           "    case $prev in\n"
           "        --port|--from|--to)\n"
           "            COMPREPLY=($(compgen -W \"" +
           Words(comNames) +
           "\" -- \"$cur\"))\n"
           "            [[ $cur == [/.~]* ]] && COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
           "            return ;;\n"
           "        --baud) COMPREPLY=($(compgen -W \"" +
           Words(rates) +
           "\" -- \"$cur\")); return ;;\n"
           "        " +
           Alternatives(withValue) +
           ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "    esac\n"
           "    local i word command= skip=\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        word=${COMP_WORDS[i]}\n"
           "        if [[ -n $skip ]]; then skip=; continue; fi\n"
           "        case $word in\n"
           "            " +
           Alternatives(withValue) +
           ") skip=1 ;;\n"
           "            -*) ;;\n"
           "            *) command=$word; break ;;\n"
           "        esac\n"
           "    done\n"
           "    if [[ -z $command ]]; then\n"
           "        if [[ $cur == -* ]]; then\n"
           "            COMPREPLY=($(compgen -W \"" +
           Words(program.names) +
           "\" -- \"$cur\"))\n"
           "        else\n"
           "            COMPREPLY=($(compgen -W \"" +
           Words(commands) +
           "\" -- \"$cur\"))\n"
           "        fi\n"
           "        return\n"
           "    fi\n"
           "    local own=--help\n"
           "    case $command in\n" +
           CommandCases() + "        help) COMPREPLY=($(compgen -W \"" + Words(commands) +
           "\" -- \"$cur\")); return ;;\n"
           "        completion) COMPREPLY=($(compgen -W bash -- \"$cur\")); return ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$own\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -F _quillonctl quillonctl\n";
}

int RunCompletionCommand(const Invocation& invocation) {
    // Exactly two words are accepted: the command and "bash".
    if (invocation.words.size() != 2 || invocation.words[1] != "bash") {
        invocation.output.Failure("completion is made for bash only: quillonctl completion bash\n" +
                                  UsageLine("completion"));
        return kExitUsage;
    }
    invocation.out.Write(BashCompletion());
    return kExitSuccess;
}
