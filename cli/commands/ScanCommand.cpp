/*
 * Implements quillonctl scan. PortsToScan lists the ports: the simulated modules when there are
 * any, otherwise the discovered serial devices, plus every --port path not already listed.
 * ProbeSideBySide gives each path its own ProbeLine and thread. The InterruptWatch stops these
 * probes as it stops the others, and the results come back in the order of the paths. Scan then
 * prints one table row, or one JSON event, per port. It exits with success when any port answered,
 * with the line code when none did, and with the watch's code after a stop.
 */
#include "cli/commands/ScanCommand.h"

#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include "base/StringFormat.h"
#include "base/VisibleText.h"
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/InterruptWatch.h"
#include "cli/PortOpening.h"
#include "cli/SimulatedModules.h"
#include "cli/commands/Subcommand.h"
#include "cli/options/CtlOptions.h"
#include "cli/output/PortOutput.h"
#include "discovery/PortDiscovery.h"
#include "network/NetworkAddress.h"
#include "network/PortLine.h"
#include "protocol/Connection.h"
#include "serial/PortNames.h"
#include "session/PortProbe.h"

namespace {

// A port to probe, with its maker's text for the table; it is empty for a port given only by
// --port.
struct ScannedPort {
    PortTarget target;
    std::string maker;
};

std::vector<ScannedPort> PortsToScan(const std::vector<std::string>& given, const SimulatedModules& simulated,
                                     PortOutput& output) {
    std::vector<ScannedPort> ports;
    // With simulated modules, serial discovery is skipped altogether.
    if (simulated.Count() > 0) {
        for (int index = 0; index < simulated.Count(); ++index) {
            ports.push_back({{ComPortName(index), simulated.PathOf(ComPortName(index))}, "simulated module"});
        }
    } else {
        ComPortMap found;
        found.SetDiscovered(DiscoverSerialDevices());
        // Only COM slots that have a discovered device get a row.
        for (int index = 0; index < kComPortCount; ++index) {
            if (const SerialDeviceInfo* device = found.DeviceFor(index)) {
                ports.push_back({{ComPortName(index), device->OpenPath()}, device->manufacturer});
            }
        }
    }
    // A --port that fails to resolve is reported and skipped, and the scan goes on. One whose path
    // is already listed adds no second row.
    for (const std::string& port : given) {
        const Result<PortTarget> resolved = ResolvePortTarget(port, simulated);
        if (!resolved) {
            output.Failure(resolved.Reason());
            continue;
        }
        const PortTarget& target = *resolved;
        const bool listed = std::any_of(ports.begin(), ports.end(),
                                        [&](const ScannedPort& known) { return known.target.path == target.path; });
        if (!listed) {
            ports.push_back({target, {}});
        }
    }
    return ports;
}

// One port probed on a line of its own, which the watch stops as it stops every other.
struct ProbeLine {
    // The members are built in declaration order: connection needs serial to exist first, and line
    // needs connection.
    ProbeLine(InterruptWatch& watch, PortOutput& output, const NetworkOptions& network)
        : serial(network), line(watch, connection, output) {}
    PortLine serial;
    Connection connection{serial};
    LineWatch line;
};

// The ports side by side, a thread each; the results in the order of the paths.
std::vector<PortProbe> ProbeSideBySide(const std::vector<std::string>& paths, InterruptWatch& watch, PortOutput& output,
                                       const NetworkOptions& network) {
    // probes is sized up front, so each thread writes only its own index and no thread resizes the
    // vector.
    std::vector<PortProbe> probes(paths.size());
    // Each ProbeLine sits on the heap, so the references the threads hold stay valid while the
    // vector fills.
    std::vector<std::unique_ptr<ProbeLine>> lines;
    lines.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        lines.push_back(std::make_unique<ProbeLine>(watch, output, network));
    }
    std::vector<std::thread> threads;
    threads.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        ProbeLine& line = *lines[index];
        const auto probe = [&probes, &line, &paths, index] {
            probes[index] = ProbePort(line.connection, paths[index], &line.line);
        };
        try {
            // Creating a thread can throw std::system_error when the system has none to give.
            threads.emplace_back(probe);
        } catch (const std::system_error&) {
            probe();  // no thread to be had: this port is probed here, in turn
        }
    }
    // Every thread is joined before returning, because each one still refers to probes, paths and
    // its ProbeLine.
    for (std::thread& thread : threads) {
        thread.join();
    }
    return probes;
}

int Scan(const CtlOptions& options, const SimulatedModules& simulated, InterruptWatch& watch, PortOutput& output) {
    const std::vector<std::string>& ports = options.ports;
    const std::vector<ScannedPort> scanned = PortsToScan(ports, simulated, output);
    if (scanned.empty()) {
        output.Failure("no serial port was found; give one with --port PATH");
        return kExitLine;
    }
    std::vector<std::string> paths;
    paths.reserve(scanned.size());
    for (const ScannedPort& port : scanned) {
        paths.push_back(port.target.path);
    }
    const std::vector<PortProbe> probes = ProbeSideBySide(paths, watch, output, options.network);
    // After a stop, no table or result is printed; the watch's exit code is returned.
    if (watch.Stopped()) {
        return watch.ExitCode();
    }
    // Each column as wide as its longest entry, so that a long device path keeps the table straight.
    int nameWidth = 4;
    // The minimum widths match the headings "Port", "Path" and "Maker".
    int pathWidth = 4;
    int makerWidth = 5;
    for (const ScannedPort& port : scanned) {
        nameWidth = std::max(nameWidth, static_cast<int>(port.target.name.size()));
        pathWidth = std::max(pathWidth, static_cast<int>(port.target.path.size()));
        makerWidth = std::max(makerWidth, static_cast<int>(port.maker.size()));
    }
    std::string table = Format("%-*s  %-*s  %-*s  %-6s  %-9s  %-16s  %s", nameWidth, "Port", pathWidth, "Path",
                               makerWidth, "Maker", "Rate", "Device ID", "Name", "Firmware");
    bool answered = false;
    for (std::size_t index = 0; index < scanned.size(); ++index) {
        const ScannedPort& port = scanned[index];
        const PortProbe& probe = probes[index];
        const ModuleIdentity& module = probe.identity.identity;
        const bool found = probe.status == ProbeStatus::Answered;
        // Behind a raw bridge the first rate tried answers whatever rate the bridge keeps.
        const bool bridgeKeepsRate = BridgeKeepsRate(port.target.path);
        const std::string rate = bridgeKeepsRate ? "bridge" : std::to_string(probe.baud);
        // One port that answered is enough for the scan to succeed.
        answered = answered || found;
        // In JSON output each port becomes one event, and the text table is never built. The baud
        // field is left out when the rate is only the bridge's.
        if (output.Json()) {
            QJsonObject event{{"event", "port"},
                              {"port", QString::fromStdString(port.target.name)},
                              {"path", QString::fromStdString(port.target.path)},
                              {"maker", QString::fromStdString(port.maker)},
                              {"finding", QString::fromStdString(ProbeProblem(probe))}};
            if (found) {
                if (!bridgeKeepsRate) {
                    event["baud"] = static_cast<qint64>(probe.baud);
                }
                event["device_id"] = module.deviceId;
                event["device_name"] = QString::fromStdString(module.deviceName);
                event["firmware"] = QString::fromStdString(module.firmware);
            }
            output.Event(event);
            continue;
        }
        table += Format("\n%-*s  %-*s  %-*s  ", nameWidth, port.target.name.c_str(), pathWidth,
                        port.target.path.c_str(), makerWidth, port.maker.c_str());
        // A module that answered but gave an incomplete identity gets its rate followed by the
        // probe's problem text, not the identity columns.
        if (found && probe.identity.complete) {
            table += Format("%-6s  %-9d  %-16s  %s", rate.c_str(), module.deviceId,
                            VisibleText(module.deviceName).c_str(), module.firmware.c_str());
        } else {
            table += (found ? Format("%-6s  ", rate.c_str()) : std::string()) + ProbeProblem(probe);
        }
    }
    if (!output.Json()) {
        output.Line(table);
    }
    const int exitCode = answered ? kExitSuccess : kExitLine;
    // The time is printed with one decimal: a probe timeout of 2500 ms would read "2.5 s".
    output.Result("scan", exitCode,
                  answered ? ""
                           : Format("No module answered on any port, each tried at every rate for %.1f s. Check the "
                                    "wiring (TX to RX, RX to TX, ground) and the module's power; --port PATH "
                                    "probes a device not listed.",
                                    kProbeTimeoutMs / 1000.0));
    return exitCode;
}

}  // namespace

int RunScanCommand(const Invocation& invocation) {
    // The first word is "scan" itself, so any second word is an argument.
    if (invocation.words.size() > 1) {
        invocation.output.Failure("scan takes no argument");
        return kExitUsage;
    }
    // The scan runs inside OnGivenPorts, which supplies the SimulatedModules that PortsToScan and
    // ResolvePortTarget use.
    return OnGivenPorts(invocation, [&invocation](const SimulatedModules& simulated) {
        return Scan(invocation.options, simulated, invocation.watch, invocation.output);
    });
}
