#pragma once

#include <span>
#include <string>
#include <string_view>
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

// The simulated module's start options that a program with --simulate passes on to it, as quillon-sim
// takes them; quillon-sim itself checks their values.
struct SimulatorStartOption {
    std::string_view name;
    bool takesValue = true;
};
std::span<const SimulatorStartOption> SimulatorStartOptions();
const SimulatorStartOption* FindSimulatorStartOption(std::string_view name);

}  // namespace sim
