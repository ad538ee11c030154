/*
 * Implements quillonctl run. It parses run's own options, reads the whole file or standard input,
 * and checks every line before any port is used. With --check-only it stops after the check.
 * Otherwise it hands the checked lines to RunLines once for each module, and on several modules
 * each finished line advances that module's progress.
 */
#include "cli/commands/RunCommand.h"

#include "base/StringFormat.h"
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/commands/RunFile.h"
#include "cli/commands/Subcommand.h"
#include "cli/commands/Subcommands.h"
#include "cli/output/OutputSink.h"
#include "cli/output/ProgressMeter.h"

namespace {

// The file's commands, each line checked; nothing when a line is wrong (each said with its number).
std::optional<std::vector<RunLine>> CheckedLines(const Invocation& invocation, std::string_view text) {
    // CheckRunFile gathers every bad line rather than stopping at the first. Each problem is
    // printed under its own line number, and SetLine(0) then clears that number so later output
    // carries none.
    std::vector<LineProblem> problems;
    std::vector<RunLine> lines = CheckRunFile(text, problems);
    for (const LineProblem& problem : problems) {
        invocation.output.SetLine(problem.number);
        invocation.output.Failure(problem.text);
    }
    invocation.output.SetLine(0);
    if (!problems.empty()) {
        // Two bad lines, for example, give the summary "2 bad lines; nothing was sent".
        invocation.sink.Summary({}, "run", std::to_string(problems.size()) + " bad lines; nothing was sent", 0, 0);
        return std::nullopt;
    }
    return lines;
}

}  // namespace

int RunRunCommand(const Invocation& invocation) {
    const Result<RunOptions> run = ParseRunArgs(invocation.words.subspan(1));
    if (!run) {
        invocation.output.Failure(run.Reason() + "\n" + UsageLine("run"));
        return kExitUsage;
    }
    // An empty optional means a stop arrived while waiting for input, so the exit code is the
    // watch's.
    const Result<std::optional<std::string>> text = ReadRunInput(run->file, invocation.watch.StopFd());
    if (!text) {
        invocation.output.Failure(text.Reason());
        // Running out of file descriptors is reported with the line exit code. Every other read
        // failure counts as a usage error.
        return OutOfDescriptors(text.OsError()) ? kExitLine : kExitUsage;
    }
    if (!*text) {
        return invocation.watch.ExitCode();
    }
    const std::optional<std::vector<RunLine>> lines = CheckedLines(invocation, **text);
    if (!lines) {
        return kExitUsage;
    }
    if (run->checkOnly) {
        invocation.sink.Summary({}, "run", std::to_string(lines->size()) + " commands, all correct", 0, 0);
        return kExitSuccess;
    }
    // On several modules, each command is a step of the progress.
    return OnEachModule(invocation, {.unit = "commands", .perModule = lines->size()}, [&](FleetModule& module) {
        // keepGoing is passed straight to RunLines. The callback advances the progress only when
        // several modules share the run.
        return RunLines(*lines, module.session, module.output, invocation.sink, run->keepGoing, [&module] {
            if (module.several) {
                module.progress->Step(module.output);
            }
        });
    });
}
