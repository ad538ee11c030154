#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The options of quillonctl for many modules at once, and for simulated ones.

// "COM1,COM2,/dev/ttyUSB3" added to ports; false with the reason for an empty name.
bool AddPortList(const std::string& list, std::vector<std::string>& ports, std::string& error);

// "--simulate" (one module) or "--simulate=N" (N from 1 to 8, the COM names there are).
bool ParseSimulateCount(const std::string& arg, int& count, std::string& error);

// When args[i] is one of the simulated module's start options, takes it (and its value) into `into`,
// moves i past it and returns true; error says what is missing. quillonctl's --baud is the line's rate,
// so the module's own rate is --module-baud here.
bool TakeSimulatorOption(const std::vector<std::string>& args, std::size_t& i, std::vector<std::string>& into,
                         std::string& error);
// Start options without --simulate are a mistake.
bool CheckSimulatorOptions(bool simulate, const std::vector<std::string>& simulatorArgs, std::string& error);
