#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class Connection;
class CtlOutput;
class InterruptWatch;
class LineWatch;
class OutputSink;
class TimedLine;

// quillonctl conformance: does this module speak the protocol? Every check over one connection, the report
// as a table (or JSON), and as JUnit XML for a CI system.

struct ConformanceRequest {
    bool finger = false;       // an operator places a finger when the module asks
    bool destructive = false;  // also what may lose templates or lock the module
    bool yes = false;          // without asking on the terminal first
    int repeat = 10;           // runs of each command whose latency is measured
    std::optional<std::string> junitPath;
};

inline constexpr const char* kConformanceUsage =
    "Usage: quillonctl [OPTION...] conformance [--finger] [--destructive [--yes]] [--repeat N] [--junit FILE]";

// What --help says of the command.
const char* ConformanceHelp();

// Reads conformance's own words and, for --destructive without --yes, asks on the terminal. Nothing when
// the run may go on; else the exit code, its reason said.
std::optional<int> PrepareConformance(std::span<const std::string> words, const InterruptWatch& watch,
                                      CtlOutput& output, ConformanceRequest& request);

// Runs the checks over the open connection, whose line is timedLine and is watched by lineWatch; prints the
// report and writes the JUnit file. 0 when no check failed, 1 when one did, 3 when no module answered, 4
// when the JUnit file could not be written.
int RunConformanceCommand(const ConformanceRequest& request, Connection& connection, TimedLine& timedLine,
                          LineWatch& lineWatch, const InterruptWatch& watch, CtlOutput& output, OutputSink& sink,
                          std::uint32_t baud, const std::string& port);
