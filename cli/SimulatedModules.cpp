/*
 * Starts the simulated modules in order and maps a COM name back, through its index, to the device
 * that module serves.
 */
#include "cli/SimulatedModules.h"

#include "serial/PortNames.h"

Status SimulatedModules::Start(const std::vector<sim::SimulatorOptions>& modules) {
    for (const sim::SimulatorOptions& options : modules) {
        auto module = std::make_unique<sim::ModuleHost>(options.config, options.line);
        std::string error;
        // The start stops at the first module that fails. Modules already started stay in
        // m_modules.
        if (!module->Start(&error)) {
            return Failure{"The simulated module could not start: " + error};
        }
        m_modules.push_back(std::move(module));
    }
    return {};
}

std::string SimulatedModules::PathOf(const std::string& comName) const {
    const std::optional<int> index = ComPortIndex(comName);
    if (!index || *index >= Count()) {
        return {};
    }
    return m_modules[static_cast<std::size_t>(*index)]->DevicePath();
}
