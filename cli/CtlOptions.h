#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"

// quillonctl's command line: the options before the command, then the command and its words.
struct CtlOptions {
    std::vector<std::string> ports;  // every --port and --ports, in order: a module each; none: COM1
    std::string baud = "115200";     // or "auto": the first rate at which the module answers
    bool check = false;              // the connect sequence first
    bool json = false;
    std::optional<std::string> logPath;                // --log FILE
    std::uint32_t timeoutMs = NORMAL_TIMEOUT_MS;       // --timeout: every exchange that waits for no finger
    std::optional<std::chrono::milliseconds> maxTime;  // --max-time: the whole program's work
    bool simulate = false;
    int simulated = 0;                       // --simulate[=N]: COM1..COMn are simulated modules
    std::vector<std::string> simulatorArgs;  // their start options, as quillon-sim takes them
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the command and its words
};

// Reads the options up to the command. False with the reason in error for a usage error; json is then
// set if --json was among the words, so that the error can be told as JSON too.
bool ParseCtlOptions(const std::vector<std::string>& args, CtlOptions& options, std::string& error);
std::string CtlUsage();
