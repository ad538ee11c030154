#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillon/Export.h"
#include "quillon/Module.h"

namespace quillon {

enum class PortStatus {
    Answered,    // a module answered at `baud`
    NoModule,    // nothing answered at any of the five rates
    InUse,       // another program holds the port: not probed
    CannotOpen,  // `problem` says why
};

// What a port was found to hold, and what the module says it is.
struct PortFinding {
    std::string port;
    PortStatus status = PortStatus::NoModule;
    std::uint32_t baud = 0;
    int deviceId = 0;
    std::string deviceName;
    std::string firmware;  // "1.2"
    int securityLevel = 0;
    std::string problem;  // why there is no module, or why its identity could not be read; empty when all is known
};

// Probes each port at each rate in turn with the connection test (a silent port costs a few seconds), then
// reads the identity of a module that answered; each port is closed again. No ports: those under
// /dev/serial/by-id. A port that is a bridge's address is reached with `network`; an address or options it
// cannot take are InputError before any port is probed.
QUILLON_API std::vector<PortFinding> Scan(const std::vector<std::string>& ports = {},
                                          const NetworkOptions& network = {});

}  // namespace quillon
