#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/OptionTable.h"
#include "base/Result.h"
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

// quillon-sim's arguments (without the program name); the reason names the argument that is wrong.
Result<SimulatorOptions> ParseSimulatorOptions(const std::vector<std::string>& args);
std::string SimulatorUsage();

// The simulated module's start options, which a program that serves one (--simulate) takes as quillon-sim
// does, each setting `options`.
std::vector<OptionRow> SimulatorStartRows(SimulatorOptions& options);
// What the start options must agree on among themselves, once all are read; `given` names the options
// given.
Status CheckSimulatorOptions(const SimulatorOptions& options, std::span<const std::string> given);

}  // namespace sim
