/*
 * Runs the conformance subcommand against exactly one module. It refuses more than one port,
 * parses conformance's own options through the same row table that also prints their help, and
 * asks on the terminal before a --destructive run unless --yes was given. OnOneModule then hands
 * the module to RunChecks. RunChecks runs the checks through a watched gate, prints the report as
 * JSON events or a table, names anything it could not restore, optionally writes JUnit, and picks
 * the exit code.
 */
#include "cli/commands/ConformanceCommand.h"

#include <poll.h>
#include <unistd.h>

#include <QJsonObject>
#include <cerrno>
#include <vector>

#include "base/Numbers.h"
#include "base/OptionTable.h"
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/InterruptWatch.h"
#include "cli/commands/ConformanceReport.h"
#include "cli/commands/Subcommand.h"
#include "cli/commands/Subcommands.h"
#include "cli/options/CtlOptions.h"
#include "cli/output/OutputChannel.h"
#include "cli/output/OutputSink.h"
#include "cli/output/PortOutput.h"
#include "conformance/ConformanceRun.h"

namespace {

// Upper bound for --repeat; the lower bound is 1.
constexpr std::int64_t kMostRepeats = 1000;

constexpr const char* kDestructiveWarning =
    "--destructive also sends what may lose templates or lock the module: Clear All Template erases\n"
    "every template; an enrolled slot is cleared and written back; a device password is set and removed;\n"
    "Set BaudRate; Entering Standby Mode and Enter ISP Mode, after which the module may need a power cycle.";

enum class Reply { Yes, No, Stopped };

// A line typed on the terminal in answer to the question; a stop ends the wait.
Reply AskOnTheTerminal(const std::string& question, int stopFd) {
    OutputChannel err(STDERR_FILENO, "standard error", stopFd);
    err.Write(question);
    std::string typed;
    for (;;) {
        // Waits on standard input and the stop descriptor together, with no timeout.
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // An interrupted poll is retried; any other poll error counts as a no.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Reply::No;
        }
        // The stop is checked before the input, so it wins when both are ready.
        if ((fds[1].revents & POLLIN) != 0) {
            return Reply::Stopped;
        }
        char c = 0;
        // Reads one byte at a time until a newline or end of input.
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0 || c == '\n') {
            // Only exactly "yes" goes on, so "Yes" or "yes " is a no; end of input judges what was
            // typed so far.
            return typed == "yes" ? Reply::Yes : Reply::No;
        }
        typed += c;
    }
}

std::vector<OptionRow> ConformanceRows(ConformanceRequest& request) {
    // The lambdas hold request by reference, so request must outlive the table and its parse.
    return {
        {.name = "--finger",
         .help = "an operator places a finger when the module asks (enrol and verify)",
         .type = FlagOption{[&request] { request.finger = true; }}},
        {.name = "--destructive",
         .help = "also Clear All Template, an enrolled slot cleared, a device password,\nSet BaudRate, standby "
                 "and ISP mode, after a yes on the terminal",
         .type = FlagOption{[&request] { request.destructive = true; }}},
        {.name = "--yes", .help = "--destructive without asking", .type = FlagOption{[&request] {
                                                                      request.yes = true;
                                                                  }}},
        {.name = "--repeat",
         .value = "N",
         .help = "runs of each command whose latency is measured (default 10)",
         .type =
             NumberOption{1, kMostRepeats, [&request](std::int64_t runs) { request.repeat = static_cast<int>(runs); }},
         .refused = "--repeat needs a number of runs from 1 to " + std::to_string(kMostRepeats)},
        {.name = "--junit",
         .value = "FILE",
         .help = "the report as JUnit XML too",
         .type = TextOption{[&request](const std::string& path) -> Status {
             request.junitPath = path;
             // An empty file name is refused with the row's refusal text.
             return path.empty() ? Status(Failure{}) : Status();
         }},
         .refused = "--junit needs a file name"},
    };
}

// Reads conformance's own words and, for --destructive without --yes, asks on the terminal. Nothing when
// the run may go on; else the exit code, its reason said.
std::optional<int> PrepareConformance(const Invocation& invocation, ConformanceRequest& request) {
    PortOutput& output = invocation.output;
    const Result<std::vector<std::string>> rest =
        OptionTable(ConformanceRows(request)).ParseAll(invocation.words.subspan(1));
    if (!rest) {
        output.Failure(rest.Reason() + "\n" + UsageLine("conformance"));
        return kExitUsage;
    }
    // Leftover words and --yes without --destructive are both usage errors, each with its own
    // message.
    if (!rest->empty() || (request.yes && !request.destructive)) {
        output.Failure((rest->empty() ? std::string("--yes answers --destructive's question")
                                      : "conformance takes no word " + rest->front()) +
                       "\n" + UsageLine("conformance"));
        return kExitUsage;
    }
    // Only a destructive run without --yes needs the question.
    if (!request.destructive || request.yes) {
        return std::nullopt;
    }
    // Without a terminal to ask on, the run is refused before anything is sent.
    if (::isatty(STDIN_FILENO) == 0) {
        output.Failure(std::string(kDestructiveWarning) +
                       "\nConfirm it on a terminal, or give --yes. Nothing was sent.");
        return kExitUsage;
    }
    switch (AskOnTheTerminal(std::string(kDestructiveWarning) + "\nType yes to go on: ", invocation.watch.StopFd())) {
        case Reply::Yes:
            return std::nullopt;
        case Reply::Stopped:
            // A stop while waiting ends with the watch's exit code.
            return invocation.watch.ExitCode();
        case Reply::No:
            break;
    }
    // Any answer but yes, or a failed poll, ends here.
    output.Failure("Nothing was sent.");
    return kExitUsage;
}

// Runs the checks over the open connection, whose line is timed; prints the report and writes the JUnit
// file. 0 when no check failed, 1 when one did, 3 when no module answered, 4 when the JUnit file could not
// be written.
int RunChecks(const ConformanceRequest& request, FleetModule& module, OutputSink& sink, const std::string& port) {
    ConformanceOptions options;
    options.finger = request.finger;
    options.destructive = request.destructive;
    options.repetitions = request.repeat;
    options.baud = module.baud;
    PortOutput& output = module.output;
    // A signal or the time limit stops the run.
    WatchedConformance gate(module.line, module.watch);
    const ConformanceSay say = [&output](const std::string& text) { output.Line(text); };
    const ConformanceReport report = RunConformance(module.connection, *module.timedLine, options, output, say, &gate);
    if (report.noModule) {
        // After a stop the silence message is left out, but the exit code is still kExitLine.
        if (!module.watch.Stopped()) {
            output.Failure("No module answers on " + port + ": the connection test had no answer.\n" +
                           output.SilenceText(module.connection.NormalTimeout() / 1000.0));
        }
        return kExitLine;
    }
    if (sink.Json()) {
        for (const ConformanceCheck& check : ConformanceChecks()) {
            output.Event(CheckEvent(check, report));
        }
    } else {
        output.Line(ReportTable(report) + "\n" + ReportSummary(report));
    }
    for (const std::string& what : report.notRestored) {
        output.Failure("The run could not put back " + what);
    }
    // A single failed check makes the run a module failure.
    int code = report.Count(Verdict::Fail) > 0 ? kExitModuleFailure : kExitSuccess;
    if (request.junitPath) {
        if (Status written = WriteJUnit(*request.junitPath, report, {port, module.baud}); !written) {
            output.Failure("cannot write the JUnit report " + *request.junitPath + ": " + written.Reason());
            // A JUnit file that cannot be written sets kExitFile, even over a failed check.
            code = kExitFile;
        }
    }
    output.Summary("conformance", ReportSummary(report), static_cast<int>(kCheckCount), report.Count(Verdict::Fail));
    return code;
}

}  // namespace

std::string ConformanceOptionsHelp() {
    // A throwaway request gives the row lambdas a target, because only the help text is wanted
    // here.
    ConformanceRequest unused;
    return OptionTable(ConformanceRows(unused)).Help();
}

int RunConformanceCommand(const Invocation& invocation) {
    // The port count is checked before any option is read or any question asked.
    if (invocation.options.ports.size() > 1) {
        invocation.output.Failure("conformance judges one module at a time: give one --port");
        return kExitUsage;
    }
    ConformanceRequest request;
    if (const std::optional<int> refused = PrepareConformance(invocation, request)) {
        return *refused;
    }
    const bool simulated = invocation.options.simulate;
    return OnOneModule(invocation, true, [&](FleetModule& module) {
        // A simulated run names "the simulated module" instead of a port path, in messages and in
        // the JUnit file.
        return RunChecks(request, module, invocation.sink, simulated ? "the simulated module" : module.target.path);
    });
}
