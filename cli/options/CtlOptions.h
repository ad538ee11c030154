#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "network/NetworkLine.h"
#include "protocol/CommandSet.h"
#include "simulator/ModuleOptions.h"

// A simulated module's start option given to one of several alone: "--enrolled COM2=0".
struct OneModuleOption {
    int index = 0;  // COM1 is 0
    std::string name;
    std::string value;
};

// quillonctl's command line: the options before the command, then the command and its words.
struct CtlOptions {
    std::vector<std::string> ports;  // every --port and --ports, in order: a module each; none: COM1
    std::string baud = "115200";     // or "auto": the first rate at which the module answers
    bool check = false;              // the connect sequence first
    bool json = false;
    std::optional<std::string> logPath;                // --log FILE
    std::vector<std::string> passwordFiles;            // every --password-file: FILE, or PORT=FILE
    std::uint32_t timeoutMs = NORMAL_TIMEOUT_MS;       // --timeout: every exchange that waits for no finger
    std::optional<std::chrono::milliseconds> maxTime;  // --max-time: the whole program's work
    NetworkOptions network;                            // --connect-timeout, --ca, --cert, --key
    bool simulate = false;
    int simulated = 0;                             // --simulate[=N]: COM1..COMn are simulated modules
    sim::SimulatorOptions simulator;               // their start options, as quillon-sim takes them
    std::vector<OneModuleOption> simulatorForOne;  // read after the others, for their module alone
    std::vector<sim::SimulatorOptions> modules;    // each simulated module's start options, COM1 first
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the command and its words
};

// Reads the options up to the command; the reason for a usage error.
Result<CtlOptions> ParseCtlOptions(const std::vector<std::string>& args);
// Whether the words ask for JSON: a usage error is told as JSON too, though the options could not be read.
bool AsksForJson(const std::vector<std::string>& args);

// The options as --help lists them.
std::string CtlOptionsHelp();
// The simulated modules' start options, as they are written after --simulate, in lines after indent.
std::string SimulatorStartListing(const std::string& indent);
