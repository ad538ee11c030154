#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"

struct ModuleLine;
class PortOutput;
class SimulatedModules;

// A module quillonctl is to talk to: the name it was given (COMn or a path) and its device.
struct PortTarget {
    std::string name;
    std::string path;
};

// The device a --port names: a simulated module's COM name, a COM name as the dialog gives them, or a
// path. The reason when a COM name stands for no device.
Result<PortTarget> ResolvePortTarget(const std::string& port, const SimulatedModules& simulated);

// Refuses two names of one device (the same path twice, or a link to it): the second open would find the
// port held and blame another program. Network ports are not compared.
Status EachDeviceOnce(const std::vector<PortTarget>& targets);

// Opens the line at `baud` ("auto": the first rate at which the module answers, told aside), the failure
// told in the output. The rate used, or 0 when the line could not be opened, no module answered (an exit
// code of 3) or a stop came.
std::uint32_t OpenPortTarget(const ModuleLine& line, const PortTarget& target, const std::string& baud,
                             PortOutput& output);
