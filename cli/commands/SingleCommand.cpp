#include "cli/commands/SingleCommand.h"

#include "cli/CtlSession.h"
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/commands/ModuleCommands.h"
#include "cli/output/ProgressMeter.h"
#include "command/CommandRows.h"
#include "network/BridgeCautions.h"
#include "protocol/CommandSet.h"

namespace {

// What of the operator's own a command sends or receives, for the warning of a plain network line; empty
// when nothing.
std::string PrivateContent(const CtlCommand& command) {
    return command.kind == CtlKind::ListEntry ? PrivateContent(CommandRowAt(command.index)) : std::string();
}

bool SetsTheRate(const CtlCommand& command) {
    return command.kind == CtlKind::ListEntry && CommandRowAt(command.index).code == CMD_SET_BAUDRATE;
}

bool StrandsTheModule(const FleetModule& module, const CtlCommand& command) {
    return SetsTheRate(command) && SetBaudRateStrands(module.plainLine.Network());
}

// Read and checked as the dialog checks it before anything is sent; then sent on each module.
int RunSingleCommand(const Invocation& invocation) {
    const CtlCommand& command = *FindCtlCommand(invocation.words[0]);
    const Result<CtlRequest> request = ParseCtlRequest(command, invocation.words.subspan(1));
    if (!request) {
        invocation.output.Failure(request.Reason() + "\n" + CtlUsageLine(command));
        return kExitUsage;
    }
    bool enrollStored = false;  // a connection of its own: nothing has been enrolled in it yet
    if (const std::optional<Refusal> refusal = InputRefusal(*request, enrollStored)) {
        std::string text = RefusalText(*request, *refusal);
        if (command.name == "get-enroll-data") {
            // Alone it can never pass: the mark it needs lives only within one connection.
            text +=
                "\nget-enroll-data needs enroll-and-store-in-ram earlier in the same run file (quillonctl run FILE).";
        }
        invocation.output.Failure(text);
        return kExitUsage;
    }
    // On several modules, the command is a step of the progress.
    return OnEachModule(invocation, {.unit = "commands", .perModule = 1}, [&request](FleetModule& module) {
        if (StrandsTheModule(module, *request->command)) {
            module.output.Failure(SetBaudRateRefusal(module.name));
            return kExitUsage;
        }
        if (const std::string content = PrivateContent(*request->command); !content.empty()) {
            module.WarnIfUnsealed(content);
        }
        const int exitCode = module.session.Run(*request);
        if (module.several) {
            module.progress->Step(module.output);
        }
        return exitCode;
    });
}

std::string Description(const CtlCommand& command) {
    switch (command.kind) {
        case CtlKind::ListEntry:
            return std::string("\"") + CommandTable[command.index].name + "\" of the Command list";
        case CtlKind::Led:
            return "the sensor's LED on or off";
        case CtlKind::Cancel:
            return "FP CANCEL on its own: ends a command that another program left waiting";
        case CtlKind::TestConnection:
            return "the connection test: does a module answer?";
        case CtlKind::Raw:
            return "any command by its code, its words in hex; the answer's fields are printed";
    }
    return {};
}

}  // namespace

std::vector<Subcommand> SingleCommandRows() {
    std::vector<Subcommand> rows;
    for (const CtlCommand& command : CtlCommands()) {
        rows.push_back({.name = command.name,
                        .arguments = CtlSynopsis(command),
                        .description = Description(command),
                        .ports = PortsTaken::OneOrSeveral,
                        .handler = RunSingleCommand,
                        .moduleCommand = true});
    }
    return rows;
}
