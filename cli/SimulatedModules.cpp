#include "cli/SimulatedModules.h"

#include "serial/PortNames.h"
#include "simulator/ModuleOptions.h"

bool SimulatedModules::Start(int count, const std::vector<std::string>& startOptions, std::string& error) {
    sim::SimulatorOptions options;
    if (!sim::ParseSimulatorOptions(startOptions, options, error)) {
        return false;
    }
    for (int index = 0; index < count; ++index) {
        auto module = std::make_unique<sim::ModuleHost>(options.config, options.line);
        if (!module->Start(&error)) {
            error.insert(0, "The simulated module could not start: ");
            return false;
        }
        m_modules.push_back(std::move(module));
    }
    return true;
}

std::string SimulatedModules::PathOf(const std::string& comName) const {
    const std::optional<int> index = ComPortIndex(comName);
    if (!index || *index >= Count()) {
        return {};
    }
    return m_modules[static_cast<std::size_t>(*index)]->DevicePath();
}
