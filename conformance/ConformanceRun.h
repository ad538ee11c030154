#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Deadline.h"
#include "conformance/ConformanceChecks.h"

class Connection;
class ExchangeListener;
class TimedLine;

// A conformance run over one connection: every check of ConformanceChecks, one after another, as one
// session with the module. Nothing that could lose a template or lock the module is sent unless asked
// for; a slot the run writes is empty before and emptied after; the settings it changes are read first
// and put back at the end, after a failure or a stop too.

struct ConformanceOptions {
    bool finger = false;                         // an operator places a finger when the module asks
    bool destructive = false;                    // the checks that may lose templates or lock the module
    int repetitions = 10;                        // of each command whose latency is measured
    std::uint32_t baud = 115200;                 // the line's rate, for the time a command takes on it
    std::chrono::milliseconds cancelAfter{300};  // how long into a capture FP CANCEL goes
};

// What lets the run's exchanges go on the line, and stops it (quillonctl's signals and time limit).
class ConformanceGate {
public:
    virtual ~ConformanceGate() = default;
    // An exchange is about to go on the line; FP CANCEL may end it from cancellableFrom on. False once a
    // stop has come; then only the answers to a cancel the gate wrote itself may still go (followsCancel).
    virtual bool BeginExchange(std::optional<Deadline> cancellableFrom, bool followsCancel) = 0;
    virtual void EndExchange() = 0;
    // The gate wrote FP CANCEL since it was last asked.
    virtual bool TakeCancelWritten() = 0;
    virtual bool Stopped() const = 0;
    // After a stop, an exchange that puts back what the run changed; false once a second stop has come.
    virtual bool BeginRestoring() = 0;
};

// The module's prompts during a finger check, and what the operator is to do, as they come.
using ConformanceSay = std::function<void(const std::string& text)>;

// Runs the checks over connection, whose line is `line`. Every packet goes to listener as it goes over the
// line. Without a gate nothing stops the run.
ConformanceReport RunConformance(Connection& connection, TimedLine& line, const ConformanceOptions& options,
                                 ExchangeListener& listener, const ConformanceSay& say,
                                 ConformanceGate* gate = nullptr);
