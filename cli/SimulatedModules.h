#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"
#include "simulator/ModuleHost.h"
#include "simulator/ModuleOptions.h"

// --simulate=N: N simulated modules in this process, named COM1..COMn, each with slots of its own and
// start options of its own.
class SimulatedModules {
public:
    // Starts one module for each options, COM1 first; the reason when one cannot start.
    Status Start(const std::vector<sim::SimulatorOptions>& modules);
    // The device of the module a COM name stands for; empty when it names none of them.
    std::string PathOf(const std::string& comName) const;
    int Count() const { return static_cast<int>(m_modules.size()); }

private:
    std::vector<std::unique_ptr<sim::ModuleHost>> m_modules;
};
