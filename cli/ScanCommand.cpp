/*
 * Probes serial ports for a module and prints what answered, as one table in text mode or as one
 * port event per port in JSON. The list comes from the simulated modules while any run, otherwise
 * from discovered devices under their COM names. Ports given on the command line are added when
 * their path is not already listed. All paths are probed in one call and the results are matched
 * back to the ports by index. The scan succeeds when at least one port answered.
 */
#include "cli/ScanCommand.h"

#include <algorithm>
#include <cstring>

#include "cli/CtlOutput.h"
#include "cli/ExitCodes.h"
#include "cli/PortOpening.h"
#include "cli/SimulatedModules.h"
#include "discovery/PortDiscovery.h"
#include "host/PortProbe.h"
#include "host/StringFormat.h"
#include "serial/PortNames.h"

namespace {

// A port together with the text for its Maker column. That text is empty for ports added from the
// command line.
struct ScannedPort {
    PortTarget target;
    std::string maker;
};

std::vector<ScannedPort> PortsToScan(const std::vector<std::string>& given, const SimulatedModules& simulated,
                                     CtlOutput& output) {
    std::vector<ScannedPort> ports;
    if (simulated.Count() > 0) {
        // Simulated module i is listed under ComPortName(i) with the maker "simulated module".
        for (int index = 0; index < simulated.Count(); ++index) {
            ports.push_back({{ComPortName(index), simulated.PathOf(ComPortName(index))}, "simulated module"});
        }
    } else {
        ComPortMap found;
        found.SetDiscovered(DiscoverSerialDevices());
        // Only COM indexes that have a discovered device are listed. Gaps are skipped.
        for (int index = 0; index < kComPortCount; ++index) {
            if (const SerialDeviceInfo* device = found.DeviceFor(index)) {
                ports.push_back({{ComPortName(index), device->OpenPath()}, device->manufacturer});
            }
        }
    }
    for (const std::string& port : given) {
        PortTarget target;
        std::string error;
        // A port that cannot be resolved is reported and skipped, and the scan goes on with the
        // rest.
        if (!ResolvePortTarget(port, simulated, target, error)) {
            output.Failure(error);
            continue;
        }
        // Ports are compared by path, so a given port that is already listed is not probed twice.
        const bool listed = std::any_of(ports.begin(), ports.end(),
                                        [&](const ScannedPort& known) { return known.target.path == target.path; });
        if (!listed) {
            ports.push_back({target, {}});
        }
    }
    return ports;
}

std::string Finding(const PortProbe& probe) {
    switch (probe.status) {
        case ProbeStatus::Answered:
            // An answer with a complete identity has no finding and shows an empty string.
            return probe.identity.complete ? "" : "its identity could not be read: " + probe.identity.failed.Reason();
        case ProbeStatus::NoModule:
            return NoModuleAnsweredText();
        case ProbeStatus::InUse:
            return "in use by another program: not probed";
        case ProbeStatus::CannotOpen:
            return std::string("cannot be opened: ") + std::strerror(probe.osError);
    }
    // This is reached only for a status value that the switch does not name.
    return {};
}

}  // namespace

int RunScan(const std::vector<std::string>& ports, const SimulatedModules& simulated, CtlOutput& output) {
    const std::vector<ScannedPort> scanned = PortsToScan(ports, simulated, output);
    // An empty list ends with the line exit code before any probe is made.
    if (scanned.empty()) {
        output.Failure("no serial port was found; give one with --port PATH");
        return kExitLine;
    }
    std::vector<std::string> paths;
    paths.reserve(scanned.size());
    for (const ScannedPort& port : scanned) {
        paths.push_back(port.target.path);
    }
    // The loop below reads probes[i] as the result for scanned[i].
    const std::vector<PortProbe> probes = ProbePorts(paths);
    std::string table = Format("%-6s  %-24s  %-16s  %-6s  %-9s  %-16s  %s", "Port", "Path", "Maker", "Rate",
                               "Device ID", "Name", "Firmware");
    bool answered = false;
    for (std::size_t index = 0; index < scanned.size(); ++index) {
        const ScannedPort& port = scanned[index];
        const PortProbe& probe = probes[index];
        const ModuleIdentity& module = probe.identity.identity;
        const bool found = probe.status == ProbeStatus::Answered;
        answered = answered || found;
        // In JSON each port becomes its own event and nothing is added to the table.
        if (output.Json()) {
            std::string event =
                Format("{\"event\":\"port\",\"port\":%s,\"path\":%s,\"maker\":%s", JsonString(port.target.name).c_str(),
                       JsonString(port.target.path).c_str(), JsonString(port.maker).c_str());
            if (found) {
                event +=
                    Format(",\"baud\":%u,\"device_id\":%d,\"device_name\":%s,\"firmware\":%s", probe.baud,
                           module.deviceId, JsonString(module.deviceName).c_str(), JsonString(module.firmware).c_str());
            }
            output.Event(event + ",\"finding\":" + JsonString(Finding(probe)) + "}");
            continue;
        }
        table +=
            Format("\n%-6s  %-24s  %-16s  ", port.target.name.c_str(), port.target.path.c_str(), port.maker.c_str());
        // The identity columns are filled only when the module answered and its identity was read
        // in full. An answer with an incomplete identity still shows its rate, followed by the
        // finding.
        if (found && probe.identity.complete) {
            table += Format("%-6u  %-9d  %-16s  %s", probe.baud, module.deviceId, module.deviceName.c_str(),
                            module.firmware.c_str());
        } else {
            table += (found ? Format("%-6u  ", probe.baud) : std::string()) + Finding(probe);
        }
    }
    if (!output.Json()) {
        output.Line(table);
    }
    // One answering port is enough for success, even if other ports failed or were in use.
    const int exitCode = answered ? kExitSuccess : kExitLine;
    output.Result("scan", exitCode, answered ? "" : "No module answered on any port.");
    return exitCode;
}
