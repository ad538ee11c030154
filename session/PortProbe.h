#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Result.h"
#include "session/ModuleIdentity.h"

class Connection;
class ExchangeGate;

// Finding the rate a module on a port answers at: the five rates one after another, each with the
// connection test and a short time-out, so a silent port costs seconds. Nothing falls back to a rate
// that did not answer.

inline constexpr std::uint32_t kProbeTimeoutMs = 500;

// "no module answered at 9600, 19200, 38400, 57600 or 115200"
std::string NoModuleAnsweredText();

struct RateSearch {
    std::optional<std::uint32_t> baud;  // the first rate at which a module answered
    Status opened;                      // a failure: the port could not be opened, and why
    bool stopped = false;               // the line's gate stopped the search
};

// Opens the line's connection at each rate in turn until a module answers; the line stays open at that
// rate, with the connection's time-outs as they were. When none answers the line is closed.
RateSearch OpenAtAnsweringRate(const ModuleLine& line, const std::string& path,
                               std::uint32_t probeTimeoutMs = kProbeTimeoutMs);

enum class ProbeStatus {
    Answered,
    NoModule,
    InUse,       // another program holds the port: not probed
    CannotOpen,  // osError says why
    Stopped,     // the gate stopped the probe
};

struct PortProbe {
    ProbeStatus status = ProbeStatus::NoModule;
    std::uint32_t baud = 0;  // the rate that answered
    IdentityRead identity;   // read at that rate
    int osError = 0;
};

// What keeps a probed port from a full answer, in a few words for a scan's row; "" when there is nothing.
std::string ProbeProblem(const PortProbe& probe);

// One port over the connection given, which is closed again: its rate, then what the module says it is.
// Nobody hears its packets: a silent rate is no failure. A gate may stop it.
PortProbe ProbePort(Connection& connection, const std::string& path, ExchangeGate* gate = nullptr,
                    std::uint32_t probeTimeoutMs = kProbeTimeoutMs);
