/*
 * Probes ports for a module and reports what each one answered. When no ports are given, it probes
 * every stable device name. Bridge options are worked out for every port before the first probe.
 * Each port then gets its own PortLine and Connection in turn, so one port's line state does not
 * carry over to the next.
 */
#include "quillon/Scan.h"

#include "library/BridgeOptions.h"
#include "network/PortLine.h"
#include "protocol/Connection.h"
#include "serial/PortNames.h"
#include "session/PortProbe.h"

namespace quillon {

namespace {

PortStatus StatusOf(ProbeStatus status) {
    switch (status) {
        case ProbeStatus::Answered:
            return PortStatus::Answered;
        case ProbeStatus::InUse:
            return PortStatus::InUse;
        case ProbeStatus::CannotOpen:
            return PortStatus::CannotOpen;
        // Both NoModule and Stopped map to NoModule, since PortFinding has no status for a stopped
        // probe.
        case ProbeStatus::NoModule:
        case ProbeStatus::Stopped:
            break;
    }
    return PortStatus::NoModule;
}

PortFinding Probe(const std::string& port, const ::NetworkOptions& network) {
    PortLine line(network);
    Connection connection(line);
    const PortProbe probe = ProbePort(connection, port);
    PortFinding finding{.port = port, .status = StatusOf(probe.status), .baud = probe.baud};
    // The identity fields and problem text are copied whatever the status is; ProbeProblem gives
    // the text for the probe as it ended.
    const ModuleIdentity& identity = probe.identity.identity;
    finding.deviceId = identity.deviceId;
    finding.deviceName = identity.deviceName;
    finding.firmware = identity.firmware;
    finding.securityLevel = identity.securityLevel;
    finding.problem = ProbeProblem(probe);
    return finding;
}

}  // namespace

std::vector<PortFinding> Scan(const std::vector<std::string>& ports, const NetworkOptions& network) {
    std::vector<std::string> toProbe = ports;
    if (toProbe.empty()) {
        // Only the stable name of each pair is probed; the device name is dropped.
        for (const auto& [device, stable] : StableDeviceNames()) {
            toProbe.push_back(stable);
        }
    }
    std::vector<::NetworkOptions> reaching;
    reaching.reserve(toProbe.size());
    for (const std::string& port : toProbe) {
        reaching.push_back(BridgeOptions(port, network));
    }
    std::vector<PortFinding> findings;
    findings.reserve(toProbe.size());
    for (std::size_t at = 0; at < toProbe.size(); ++at) {
        findings.push_back(Probe(toProbe[at], reaching[at]));
    }
    return findings;
}

}  // namespace quillon
