/*
 * Runs the conformance command in two calls. PrepareConformance parses the options and, for
 * --destructive without --yes, asks for a typed "yes" on the terminal. It returns an exit code
 * when the command must end before anything is sent, or nothing to go on. RunConformanceCommand
 * then takes the filled request and an open connection, runs every check under a watch that a
 * signal or the time limit can stop, and prints a table or one JSON event per check. It then
 * writes an optional JUnit file and a summary, and returns the exit code.
 */
#include "cli/ConformanceCommand.h"

#include <poll.h>
#include <unistd.h>

#include <QJsonObject>
#include <cerrno>
#include <vector>

#include "cli/ConformanceReport.h"
#include "cli/CtlOutput.h"
#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "cli/Numbers.h"
#include "cli/OptionTable.h"
#include "cli/OutputChannel.h"
#include "cli/OutputSink.h"
#include "conformance/ConformanceRun.h"

namespace {

// Upper bound for --repeat, checked by WholeNumber together with the lower bound of 1.
constexpr std::uint64_t kMostRepeats = 1000;

// Shown before the question, and as the refusal when standard input is not a terminal.
constexpr const char* kDestructiveWarning =
    "--destructive also sends what may lose templates or lock the module: Clear All Template erases\n"
    "every template; an enrolled slot is cleared and written back; a device password is set and removed;\n"
    "Set BaudRate; Entering Standby Mode and Enter ISP Mode, after which the module may need a power cycle.";

enum class Reply { Yes, No, Stopped };

// A line typed on the terminal in answer to the question; a stop ends the wait.
Reply AskOnTheTerminal(const std::string& question, int stopFd) {
    // The question goes to standard error through a channel that also watches the stop descriptor.
    OutputChannel err(STDERR_FILENO, "standard error", stopFd);
    err.Write(question);
    std::string typed;
    for (;;) {
        // Waits with no timeout on typed input or a stop. The stop is checked first, so when both
        // are ready the stop wins.
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A poll error other than EINTR counts as a no, so nothing destructive is sent.
            return Reply::No;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return Reply::Stopped;
        }
        char c = 0;
        // Reads one byte at a time, so nothing after the newline is taken from standard input.
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Only the exact text "yes" counts as a yes: "Yes" or " yes" is a no. End of input also
        // ends the answer, so "yes" followed by end-of-file is accepted.
        if (got <= 0 || c == '\n') {
            return typed == "yes" ? Reply::Yes : Reply::No;
        }
        typed += c;
    }
}

}  // namespace

const char* ConformanceHelp() {
    return "  conformance [--finger] [--destructive [--yes]] [--repeat N] [--junit FILE]\n"
           "                    does the module speak the protocol? Every check over one connection: the\n"
           "                    frame of every packet, the values and error codes it carries, what the\n"
           "                    module does with settings, templates, requests out of range and FP CANCEL,\n"
           "                    and its timing (the latency of N runs of a few commands, default 10; the\n"
           "                    silence inside an answer against the host's 30 ms). A table of every check\n"
           "                    with PASS, FAIL, WARN or SKIP and its evidence; exit 1 if one fails.\n"
           "                    A slot it writes is empty before and emptied after; the settings it changes\n"
           "                    are put back, after a failure or Ctrl+C too. --finger: an operator places a\n"
           "                    finger when asked (enrol and verify). --destructive: also Clear All\n"
           "                    Template, an enrolled slot cleared, a device password, Set BaudRate,\n"
           "                    standby and ISP mode, after a yes on the terminal (or --yes). --junit FILE:\n"
           "                    the report as JUnit XML too\n";
}

std::optional<int> PrepareConformance(std::span<const std::string> words, const InterruptWatch& watch,
                                      CtlOutput& output, ConformanceRequest& request) {
    // Makes a handler that ignores the value, sets the given flag and always reports success.
    const auto flag = [](bool& set) { return [&set](const std::string&, std::string&) { return set = true; }; };
    const OptionTable table({
        {"--finger", "", "", flag(request.finger)},
        {"--destructive", "", "", flag(request.destructive)},
        {"--yes", "", "", flag(request.yes)},
        {"--repeat", "N", "",
         [&](const std::string& value, std::string& error) {
             // "0" and "1001" are both rejected. On a rejection repeat is left at 0 and the error
             // names the range.
             const std::optional<std::uint64_t> runs = WholeNumber(value, 1, kMostRepeats);
             request.repeat = static_cast<int>(runs.value_or(0));
             if (!runs) {
                 error = "--repeat needs a number of runs from 1 to " + std::to_string(kMostRepeats);
             }
             return runs.has_value();
         }},
        {"--junit", "FILE", "",
         [&](const std::string& value, std::string& error) {
             // The value is stored even when it is empty, but an empty name is refused.
             request.junitPath = value;
             if (value.empty()) {
                 error = "--junit needs a file name";
             }
             return !value.empty();
         }},
    });
    std::string error;
    std::vector<std::string> rest;
    if (!table.ParseAll(words, rest, error)) {
        output.Failure(error + "\n" + kConformanceUsage);
        return kExitUsage;
    }
    // Words left over, or --yes without --destructive, are usage errors, and the message names
    // whichever applies.
    if (!rest.empty() || (request.yes && !request.destructive)) {
        output.Failure((rest.empty() ? std::string("--yes answers --destructive's question")
                                     : "conformance takes no word " + rest.front()) +
                       "\n" + kConformanceUsage);
        return kExitUsage;
    }
    // Returning nothing lets the caller go on. No question is asked unless --destructive came
    // without --yes.
    if (!request.destructive || request.yes) {
        return std::nullopt;
    }
    // Without a terminal to ask on, the command refuses rather than read an answer from a pipe.
    if (::isatty(STDIN_FILENO) == 0) {
        output.Failure(std::string(kDestructiveWarning) +
                       "\nConfirm it on a terminal, or give --yes. Nothing was sent.");
        return kExitUsage;
    }
    switch (AskOnTheTerminal(std::string(kDestructiveWarning) + "\nType yes to go on: ", watch.StopFd())) {
        case Reply::Yes:
            return std::nullopt;
        case Reply::Stopped:
            // A stop during the question ends with the interrupt watch's exit code.
            return watch.ExitCode();
        case Reply::No:
            break;
    }
    output.Failure("Nothing was sent.");
    return kExitUsage;
}

int RunConformanceCommand(const ConformanceRequest& request, Connection& connection, TimedLine& timedLine,
                          LineWatch& lineWatch, const InterruptWatch& watch, CtlOutput& output, OutputSink& sink,
                          std::uint32_t baud, const std::string& port) {
    ConformanceOptions options;
    options.finger = request.finger;
    options.destructive = request.destructive;
    options.repetitions = request.repeat;
    options.baud = baud;
    // A signal or the time limit stops the run.
    WatchedConformance gate(lineWatch, watch);
    const ConformanceSay say = [&output](const std::string& text) { output.Line(text); };
    const ConformanceReport report = RunConformance(connection, timedLine, options, output, say, &gate);
    // With no module answering, the exit is kExitLine. The message is left out after a stop, so a
    // Ctrl+C does not also print a connection complaint.
    if (report.noModule) {
        if (!watch.Stopped()) {
            output.Failure("No module answers on " + port + ": the connection test had no answer.");
        }
        return kExitLine;
    }
    if (sink.Json()) {
        // One event per check, in ConformanceChecks order, including checks that did not run.
        for (const ConformanceCheck& check : ConformanceChecks()) {
            output.Event(CheckEvent(check, report));
        }
    } else {
        output.Line(ReportTable(report) + "\n" + ReportSummary(report));
    }
    // Each setting the run could not restore is printed as a failure, but this does not change the
    // exit code.
    for (const std::string& what : report.notRestored) {
        output.Failure("The run could not put back " + what);
    }
    // Any failed check gives kExitModuleFailure. A failed JUnit write then replaces it with
    // kExitFile.
    int code = report.Count(Verdict::Fail) > 0 ? kExitModuleFailure : kExitSuccess;
    if (request.junitPath) {
        std::string error;
        if (!WriteJUnit(*request.junitPath, report, {port, baud}, error)) {
            output.Failure("cannot write the JUnit report " + *request.junitPath + ": " + error);
            code = kExitFile;
        }
    }
    // The summary always comes last, with the total check count and the number of failures.
    output.Summary("conformance", ReportSummary(report), static_cast<int>(kCheckCount), report.Count(Verdict::Fail));
    return code;
}
