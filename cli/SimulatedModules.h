#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simulator/ModuleHost.h"

// --simulate=N: N simulated modules in this process, named COM1..COMn, each with slots of its own and
// all with the same start options.
class SimulatedModules {
public:
    // Starts them; false with the reason when the options are refused or one cannot start.
    bool Start(int count, const std::vector<std::string>& startOptions, std::string& error);
    // The device of the module a COM name stands for; empty when it names none of them.
    std::string PathOf(const std::string& comName) const;
    int Count() const { return static_cast<int>(m_modules.size()); }

private:
    std::vector<std::unique_ptr<sim::ModuleHost>> m_modules;
};
