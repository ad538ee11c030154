#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/CtlSession.h"
#include "cli/InterruptWatch.h"
#include "cli/PortOpening.h"
#include "cli/output/PortOutput.h"
#include "network/PortLine.h"
#include "protocol/Connection.h"
#include "session/ModuleCommand.h"

class ProgressMeter;
class SimulatedModules;
class TimedLine;
struct Invocation;

// One module quillonctl works on: its line, its output (marked with its port when there are several), the
// watch of its line and its session.
struct FleetModule {
    FleetModule(std::string port, bool marked, bool timed, std::uint32_t timeoutMs, NetworkOptions network,
                InterruptWatch& watch, OutputSink& sink);
    ~FleetModule();
    FleetModule(const FleetModule&) = delete;
    FleetModule& operator=(const FleetModule&) = delete;

    // Its line as work of many commands reaches it, stopped by its watch.
    ModuleLine Line() { return {connection, output, &line}; }

    // Before a device password or a template goes over a network line that TLS does not seal: one line.
    void WarnIfUnsealed(const std::string& what);

    std::string name;  // as given: COMn, a path or a bridge's URL
    PortLine plainLine;
    std::unique_ptr<TimedLine> timedLine;  // a conformance run times the bytes on its line
    ::Line& serial;
    Connection connection{serial};
    PortOutput output;
    LineWatch line;
    CtlSession session;
    InterruptWatch& watch;
    PortTarget target;
    std::uint32_t baud = 0;
    bool several = false;  // one of several modules worked on at once
    ProgressMeter* progress = nullptr;
    int exitCode = 0;
};

// How work on modules counts in the progress meter.
struct Counting {
    const char* unit = "commands";
    std::size_t perModule = 0;  // units each module adds, counted up front; the work may add its own
    bool onOneToo = false;      // shown on one module too, not only on several
};

// Each works on the modules of a command line once its words are read and checked: first the packet log
// (--log) is opened and the simulated modules (--simulate) are started, then each module is opened at its
// rate (checked with --check) and the work done; the port is given back before the work's last word. The
// exit code.
using ModuleWork = std::function<int(FleetModule& module)>;

// Every --port (COM1 when none) at once, each on a thread of its own, the modules' exit codes at the end;
// one alone on this thread.
int OnEachModule(const Invocation& invocation, Counting counting, const ModuleWork& work);
// One --port (COM1 when none), its line timed when asked.
int OnOneModule(const Invocation& invocation, bool timedLine, const ModuleWork& work);
// How the work on a source ended: its exit code, and whether the targets are to be worked on.
struct SourceDone {
    int exitCode = 0;
    bool toTargets = false;
};
using SourceWork = std::function<SourceDone(FleetModule& source)>;

// A source and its targets, ports of the command's own; progress counted in slots. The source is opened and
// worked on first, its port given back; then the targets as OnEachModule runs its modules, several at once
// each on a thread of its own. The worst exit code of all. Two that name the same device are refused (2)
// before any port is opened.
int OnSourceAndTargets(const Invocation& invocation, const std::string& source, const std::vector<std::string>& targets,
                       const SourceWork& read, const ModuleWork& write);
// Work that opens its ports itself: only the packet log and the simulated modules first.
int OnGivenPorts(const Invocation& invocation, const std::function<int(const SimulatedModules& simulated)>& work);
