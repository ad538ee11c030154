#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/TemplateRecord.h"
#include "simulator/ModuleHost.h"
#include "tests/support/Eventually.h"

// quillonctl as a script runs it: the program itself in a child process, against the simulated module on
// a real pseudo-terminal, with a folder of its own for files.
class Ctl : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new module in place of the old one, for a case that must not meet what an earlier one left.
    void FreshModule();

    // The words after "--port DEVICE".
    std::vector<std::string> Args(const std::vector<std::string>& words) const;
    int Run(const std::vector<std::string>& words, std::string* output = nullptr, std::string* errors = nullptr,
            const std::string& input = {});
    // Runs a bash command line in the test's folder; $CTL is quillonctl, $PORT the module's device.
    int Shell(const std::string& command, std::string* output = nullptr, std::string* errors = nullptr);

    std::vector<std::uint16_t> CodesSent();
    void OnModule(const std::function<void(sim::ModuleEngine&)>& action) { m_module->WithEngine(action); }
    bool FingerJobPending();
    // The module waits for a finger that never comes.
    void NoFingerComes();
    // Whether an ordinary user may open the module's port now: nobody holds it, exclusively or locked.
    bool PortFreeForAnOrdinaryUser() const;

    // Checks the condition until it holds or the time is up.
    // Whether the process takes the signals itself now (it blocks them for the thread that watches them):
    // from then on a signal is quillonctl's to handle, not the default action's.
    static bool TakesSignals(pid_t pid);

    std::string Path(const std::string& name) const { return (m_folder / name).string(); }
    static std::string Contents(const std::string& path);
    static std::string Bytes(const TemplateRecord& record);

    std::unique_ptr<sim::ModuleHost> m_module;
    std::filesystem::path m_folder;
};
