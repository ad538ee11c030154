#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "conformance/ConformanceChecks.h"
#include "session/ExchangeGate.h"
#include "session/LineWatch.h"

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

// What lets the run's exchanges go on the line, and stops it (quillonctl's signals and time limit). After a
// stop, what puts back what the run changed goes as finishing exchanges, until a second stop. A finger
// wait that a stop finds between two answers is left to the putting back to cancel.
class ConformanceGate : public ExchangeGate {
public:
    virtual bool Stopped() const = 0;
};

// The run's exchanges under a line's watch: a stop of its source ends the run, a finger wait gets FP CANCEL
// first, and putting back what the run changed still goes on after a first stop.
class WatchedConformance : public ConformanceGate {
public:
    WatchedConformance(LineWatch& line, const StopSource& stops) : m_line(line), m_stops(stops) {}

    bool Enter(const GateEntry& entry) override { return m_line.Enter(entry); }
    void Leave() override { m_line.Leave(); }
    bool TakeCancelWritten() override { return m_line.TakeCancelWritten(); }
    bool Stopped() const override { return m_stops.Stopped(); }

private:
    LineWatch& m_line;
    const StopSource& m_stops;
};

// The module's prompts during a finger check, and what the operator is to do, as they come.
using ConformanceSay = std::function<void(const std::string& text)>;

// Runs the checks over connection, whose line is `line`. Every packet goes to listener as it goes over the
// line. Without a gate nothing stops the run.
ConformanceReport RunConformance(Connection& connection, TimedLine& line, const ConformanceOptions& options,
                                 ExchangeListener& listener, const ConformanceSay& say,
                                 ConformanceGate* gate = nullptr);
