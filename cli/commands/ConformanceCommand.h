#pragma once

#include <optional>
#include <string>

struct Invocation;

// quillonctl conformance: does this module speak the protocol? Every check over one connection, the report
// as a table (or JSON), and as JUnit XML for a CI system.

struct ConformanceRequest {
    bool finger = false;       // an operator places a finger when the module asks
    bool destructive = false;  // also what may lose templates or lock the module
    bool yes = false;          // without asking on the terminal first
    int repeat = 10;           // runs of each command whose latency is measured
    std::optional<std::string> junitPath;
};

std::string ConformanceOptionsHelp();
int RunConformanceCommand(const Invocation& invocation);
