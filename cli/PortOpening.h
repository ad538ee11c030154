#pragma once

#include <cstdint>
#include <string>

class Connection;
class CtlOutput;
class SimulatedModules;

// A module quillonctl is to talk to: the name it was given (COMn or a path) and its device.
struct PortTarget {
    std::string name;
    std::string path;
};

// The device a --port names: a simulated module's COM name, a COM name as the dialog gives them, or a
// path. False with the reason when a COM name stands for no device.
bool ResolvePortTarget(const std::string& port, const SimulatedModules& simulated, PortTarget& target,
                       std::string& error);

// Opens the line at `baud` ("auto": the first rate at which the module answers, told in the output), the
// failure told in the output. The rate used, or 0 when the line could not be opened or no module
// answered (an exit code of 3).
std::uint32_t OpenPortTarget(Connection& connection, const PortTarget& target, const std::string& baud,
                             CtlOutput& output);
