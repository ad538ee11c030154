#pragma once

#include <string>
#include <vector>

#include "simulator/ModuleState.h"
#include "simulator/SimulatedLine.h"

namespace sim {

struct SimulatorOptions {
    ModuleConfig config;
    LineConfig line;
    std::string devicePath;  // serve on this device instead of a new pseudo-terminal
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// Parses quillon-sim's arguments (without the program name). On a bad argument, error says which.
bool ParseSimulatorOptions(const std::vector<std::string>& args, SimulatorOptions& options, std::string& error);
const char* SimulatorUsage();

}  // namespace sim
