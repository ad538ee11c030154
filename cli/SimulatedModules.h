#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"
#include "simulator/ModuleHost.h"
#include "simulator/ModuleOptions.h"

// --simulate=N: N simulated modules in this process, named COM1..COMn, each with slots of its own and
// all with the same start options.
class SimulatedModules {
public:
    // Starts them; the reason when one cannot start.
    Status Start(int count, const sim::SimulatorOptions& options);
    // The device of the module a COM name stands for; empty when it names none of them.
    std::string PathOf(const std::string& comName) const;
    int Count() const { return static_cast<int>(m_modules.size()); }

private:
    std::vector<std::unique_ptr<sim::ModuleHost>> m_modules;
};
