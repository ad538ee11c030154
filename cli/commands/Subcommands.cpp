/*
 * Holds quillonctl's subcommand table and everything read from it: lookup by name, the usage
 * lines, the unknown-command text and the dispatch. The table is built once, from its own rows
 * followed by the module's. Subcommands() owns the rows for the rest of the run, so the pointers
 * FindSubcommand returns stay valid and every other function reads the same table. RunSubcommand
 * is the entry point: it looks up the first word, answers a help request itself, and otherwise
 * hands the whole invocation to the row's handler.
 */
#include "cli/commands/Subcommands.h"

#include <algorithm>

#include "cli/ExitCodes.h"
#include "cli/commands/Completion.h"
#include "cli/commands/ConformanceCommand.h"
#include "cli/commands/DecodeCommand.h"
#include "cli/commands/Help.h"
#include "cli/commands/ModuleCommands.h"
#include "cli/commands/RunCommand.h"
#include "cli/commands/RunFile.h"
#include "cli/commands/ScanCommand.h"
#include "cli/commands/SingleCommand.h"
#include "cli/commands/TemplateCommands.h"
#include "cli/output/OutputChannel.h"
#include "cli/output/PortOutput.h"

namespace {

// Rows that set no .ports keep the default OneOrSeveral, as run, backup and restore do. The order
// here is the order of SynopsisLines and of the names offered for an unknown command. The module's
// own commands follow all of these.
std::vector<Subcommand> MakeSubcommands() {
    std::vector<Subcommand> rows = {
        {.name = "run",
         .arguments = "[--keep-going] [--check-only] FILE|-",
         .description = "one command per line over one connection, the whole file checked before anything is sent",
         .example = "quillonctl --port COM1 --check run provision.txt",
         .handler = RunRunCommand,
         .optionsHelp = RunOptionsHelp},
        {.name = "backup",
         .arguments = "DIR [--slots LIST]",
         .description = "every enrolled template into DIR, one .fpt file a slot, and a manifest",
         .example = "quillonctl --port COM1 backup backup --slots 1-100",
         .handler = RunBackupCommand,
         .optionsHelp = BackupOptionsHelp},
        {.name = "restore",
         .arguments = "DIR [--slots LIST] [--offset N] [--overwrite [--keep DIR]] [--allow-incomplete]",
         .description = "a backup's valid templates into their slots, each read back; full slots are skipped",
         .example = "quillonctl --port COM2 restore backup --overwrite",
         .handler = RunRestoreCommand,
         .optionsHelp = RestoreOptionsHelp},
        {.name = "clone",
         .arguments =
             "--from PORT --to PORT [--to PORT...] [--to-ports LIST] [--slots LIST] [--overwrite [--keep DIR]] "
             "[--mirror]",
         .description = "every template of one module into others, all at once, verified as restore does",
         .example = "quillonctl clone --from COM1 --to COM2 --to COM3",
         .ports = PortsTaken::SourceAndTargets,
         .handler = RunCloneCommand,
         .optionsHelp = CloneOptionsHelp},
        {.name = "scan",
         .description = "which module answers where: every port found and every --port, at each rate",
         .example = "quillonctl scan",
         .ports = PortsTaken::Given,
         .handler = RunScanCommand},
        {.name = "conformance",
         .arguments = "[--finger] [--destructive [--yes]] [--repeat N] [--junit FILE]",
         .description = "does the module speak the protocol? Every check over one connection, with its evidence",
         .example = "quillonctl --port /dev/ttyUSB0 conformance --junit conformance.xml",
         .ports = PortsTaken::One,
         .handler = RunConformanceCommand,
         .optionsHelp = ConformanceOptionsHelp},
        {.name = "list-ports",
         .description = "the COM names with their device, maker and VID:PID",
         .example = "quillonctl list-ports",
         .ports = PortsTaken::None,
         .handler = RunListPortsCommand},
        {.name = "decode",
         .arguments = "[--raw] FILE|-",
         .description = "what went over a line, from a capture (hex pairs, xxd, hexdump -C, the packet log, --json "
                        "lines): each packet field by field, what is wrong with a broken one",
         .example = "xxd capture.bin | quillonctl decode -",
         .ports = PortsTaken::None,
         .handler = RunDecodeCommand,
         .optionsHelp = DecodeOptionsHelp},
        {.name = "help",
         .arguments = "[COMMAND]",
         .description = "this help, or a command's own",
         .example = "quillonctl help backup",
         .ports = PortsTaken::None,
         .handler = RunHelpCommand},
        {.name = "completion",
         .arguments = "bash",
         .description = "a bash completion script for quillonctl, made from its commands and options",
         .example = "quillonctl completion bash > ~/.local/share/bash-completion/completions/quillonctl",
         .ports = PortsTaken::None,
         .handler = RunCompletionCommand},
    };
    // SingleCommandRows returns a fresh vector that lives through the loop, so its rows can be
    // moved rather than copied.
    for (Subcommand& row : SingleCommandRows()) {
        rows.push_back(std::move(row));
    }
    return rows;
}

// Whether the command's words ask for its help, before a "--" that makes the rest plain words.
bool AsksForHelp(std::span<const std::string> words) {
    // words[0] is the command's name and is skipped. For "backup dir -- -h" the search stops at
    // "--", so -h is left to the handler as a plain word and no help is given.
    const auto end = std::find(words.begin() + 1, words.end(), "--");
    return std::any_of(words.begin() + 1, end,
                       [](const std::string& word) { return word == "--help" || word == "-h"; });
}

}  // namespace

const std::vector<Subcommand>& Subcommands() {
    // Built on the first call and never changed afterwards. The local static's initialisation runs
    // once, even if several threads call here.
    static const std::vector<Subcommand> rows = MakeSubcommands();
    return rows;
}

const Subcommand* FindSubcommand(std::string_view name) {
    const std::vector<Subcommand>& rows = Subcommands();
    // A linear search over the names. An unknown name, an empty one included, gives nullptr.
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Subcommand& row) { return row.name == name; });
    return found == rows.end() ? nullptr : &*found;
}

std::string Synopsis(const Subcommand& command) {
    // Only commands that open a port take quillonctl's options, so list-ports gives "quillonctl
    // list-ports". A command with no arguments gets no trailing space.
    return std::string("quillonctl ") + (command.ports == PortsTaken::None ? "" : "[OPTION...] ") + command.name +
           (command.arguments.empty() ? "" : " " + command.arguments);
}

std::vector<std::string> SynopsisLines() {
    // This first, generic line stands for every moduleCommand row, which is why those rows are
    // left out below.
    std::vector<std::string> lines = {"quillonctl [OPTION...] COMMAND [ARGS...]"};
    for (const Subcommand& command : Subcommands()) {
        if (!command.moduleCommand) {
            lines.push_back(Synopsis(command));
        }
    }
    return lines;
}

std::string UsageLine(std::string_view name) {
    return "Usage: " + Synopsis(*FindSubcommand(name));
}

std::string UnknownCommandText(const std::string& word) {
    std::vector<std::string> names;
    // Every row's name is a candidate, the module's commands included, so a misspelt module
    // command is matched as well.
    for (const Subcommand& known : Subcommands()) {
        names.push_back(known.name);
    }
    return UnknownCommand(word, names) + "\n" + kTryHelp;
}

int RunSubcommand(const Invocation& invocation) {
    // The name is looked up before anything else. An unknown one is a usage error (kExitUsage),
    // told through the port output.
    const Subcommand* command = FindSubcommand(invocation.words[0]);
    if (command == nullptr) {
        invocation.output.Failure(UnknownCommandText(invocation.words[0]));
        return kExitUsage;
    }
    // Help is checked before the handler runs, so no handler ever sees a --help or -h that comes
    // ahead of a "--". Asking for help therefore opens no port.
    if (AsksForHelp(invocation.words)) {
        invocation.out.Write(CommandHelp(*command));
        return kExitSuccess;
    }
    return command->handler(invocation);
}
