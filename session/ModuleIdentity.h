#pragma once

#include <cstdint>
#include <string>

#include "session/ModuleCommand.h"

// What says which module a backup came from and what a port scan found: its device ID, device name,
// firmware version and security level, read with the module's own queries.
struct ModuleIdentity {
    int deviceId = 0;
    std::string deviceName;
    std::string firmware;  // "1.2", as "Get F/W Version" shows it
    int securityLevel = 0;
};

struct IdentityRead {
    ModuleIdentity identity;
    // The first query that did not succeed ended the read: how, and with what answer.
    CommandOutcome failed;
    bool complete = false;
};

// Get Device ID, Get Device Name, Get F/W Version and Get Security Level, in that order.
IdentityRead ReadModuleIdentity(const ModuleLine& line);
