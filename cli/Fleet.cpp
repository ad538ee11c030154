/*
 * Runs per-module work over the modules named on the command line, one module directly or several
 * each on its own thread, and folds their exit codes into one. Each entry point builds a Fleet
 * whose Start opens the packet log, reads the device passwords and starts any simulated modules;
 * the work runs only when Start returns no exit code. A FleetModule bundles one module's line,
 * optional timed line, tagged output, connection and session. Open resolves and opens its port,
 * then checks or authorizes, OnModule runs the work only on success and always closes the port
 * afterwards. The fleet's progress meter and sink are shared by every module.
 */
#include "cli/Fleet.h"

#include <QJsonObject>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "cli/DevicePasswords.h"
#include "cli/ExitCodes.h"
#include "cli/SimulatedModules.h"
#include "cli/commands/Subcommand.h"
#include "cli/options/CtlOptions.h"
#include "cli/output/OutputChannel.h"
#include "cli/output/OutputSink.h"
#include "cli/output/ProgressMeter.h"
#include "conformance/TimedLine.h"
#include "network/BridgeCautions.h"
#include "serial/PortNames.h"

namespace {

// Network warnings become warning notices on the module's output; the lambda holds a reference, so
// it is usable only while that output exists.
NetworkOptions Warning(NetworkOptions network, PortOutput& output) {
    network.warn = [&output](const std::string& text) { output.Notice({{"event", "warning"}}, "warning: " + text); };
    return network;
}

}  // namespace

// The serial reference points at the timed line when timing is asked for, else straight at the
// plain line; the output is tagged with the port name only when marked.
FleetModule::FleetModule(std::string port, bool marked, bool timed, std::uint32_t timeoutMs, NetworkOptions network,
                         InterruptWatch& watchOf, OutputSink& sink)
    : name(std::move(port)),
      plainLine(Warning(std::move(network), output)),
      timedLine(timed ? std::make_unique<TimedLine>(plainLine) : nullptr),
      serial(timedLine ? static_cast<::Line&>(*timedLine) : plainLine),
      output(sink, marked ? name : std::string()),
      line(watchOf, connection, output),
      session(connection, output, line, watchOf),
      watch(watchOf) {
    connection.SetNormalTimeout(timeoutMs);
}

FleetModule::~FleetModule() = default;

// A notice appears only when PlainLineWarning finds something to say about this network setting,
// port and what is being sent.
void FleetModule::WarnIfUnsealed(const std::string& what) {
    if (const std::optional<std::string> warning = PlainLineWarning(plainLine.Network(), name, what)) {
        output.Notice({{"event", "warning"}}, "warning: " + *warning);
    }
}

namespace {

// The modules of one command line: the packet log and the simulated modules they share, each module opened
// as the options say, and the progress of their work.
class Fleet {
public:
    // Holds references into the invocation, so the fleet must not outlive it.
    explicit Fleet(const Invocation& invocation)
        : m_invocation(invocation), m_options(invocation.options), m_sink(invocation.sink) {}
    // The log is detached from the sink here, before m_log is destroyed with the members, so the
    // sink never writes to a freed channel.
    ~Fleet() { m_sink.SetLog(nullptr); }
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // The packet log and the simulated modules; the exit code when either fails.
    std::optional<int> Start();
    const SimulatedModules& Simulated() const { return m_simulated; }

    int Each(Counting counting, const ModuleWork& work);
    int One(bool timedLine, const ModuleWork& work);
    int SourceAndTargets(const std::string& source, const std::vector<std::string>& targets, const SourceWork& read,
                         const ModuleWork& write);

private:
    // Which module's exit code stands for several.
    enum class ExitOf { FirstFailed, Worst };

    std::unique_ptr<FleetModule> Module(const std::string& name, bool several, bool timedLine);
    int Open(FleetModule& module);
    int OnModule(FleetModule& module, const ModuleWork& work);
    int Several(std::vector<std::unique_ptr<FleetModule>>& modules, const ModuleWork& work, ExitOf exitOf);
    int OnModules(const std::vector<std::string>& names, std::size_t perModule, const ModuleWork& work, ExitOf exitOf);
    // Two of the names that lead to one device, said in words; none when each is named once.
    std::optional<std::string> SameDeviceTwice(const std::vector<std::string>& names) const;
    std::vector<std::string> Ports() const;

    const Invocation& m_invocation;
    const CtlOptions& m_options;
    OutputSink& m_sink;
    std::unique_ptr<OutputChannel> m_log;
    DevicePasswords m_passwords;
    SimulatedModules m_simulated;
    std::unique_ptr<ProgressMeter> m_progress;
};

// Failures map to exit codes: a packet log that cannot open is a file error unless descriptors ran
// out, a refused password is usage, and simulated modules that fail to start are a line failure.
std::optional<int> Fleet::Start() {
    if (m_options.logPath) {
        Result<std::unique_ptr<OutputChannel>> log =
            OutputChannel::OpenAppending(*m_options.logPath, m_invocation.watch.StopFd());
        if (!log) {
            m_invocation.output.Failure("cannot write the packet log " + *m_options.logPath + ": " + log.Reason());
            return OutOfDescriptors(log.OsError()) ? kExitLine : kExitFile;
        }
        m_log = std::move(*log);
        m_sink.SetLog(m_log.get());
    }
    Result<DevicePasswords> passwords =
        DevicePasswords::Read(m_options.passwordFiles, std::getenv("QUILLON_DEVICE_PASSWORD"));
    if (!passwords) {
        m_invocation.output.Failure(passwords.Reason());
        return kExitUsage;
    }
    m_passwords = *passwords;
    m_sink.SetPasswordGiven(m_passwords.Any());
    if (m_options.simulate) {
        if (Status started = m_simulated.Start(m_options.modules); !started) {
            m_invocation.output.Failure(started.Reason());
            return kExitLine;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Fleet::Ports() const {
    // With no --port given, the single port ComPortName(0) is used.
    return m_options.ports.empty() ? std::vector<std::string>{ComPortName(0)} : m_options.ports;
}

// Each module's connection gets its own port's password, or the one for all, or none.
std::unique_ptr<FleetModule> Fleet::Module(const std::string& name, bool several, bool timedLine) {
    auto module = std::make_unique<FleetModule>(name, several, timedLine, m_options.timeoutMs, m_options.network,
                                                m_invocation.watch, m_sink);
    module->several = several;
    module->progress = m_progress.get();
    module->connection.SetDevicePassword(m_passwords.For(name));
    return module;
}

int Fleet::Open(FleetModule& module) {
    const Result<PortTarget> target = ResolvePortTarget(module.name, m_simulated);
    if (!target) {
        module.output.Failure(target.Reason());
        return kExitLine;
    }
    module.target = *target;
    module.baud = OpenPortTarget(module.Line(), module.target, m_options.baud, module.output);
    // A baud of 0 means the port did not open; a stop reached meanwhile reports the watch's exit
    // code instead of a line failure.
    if (module.baud == 0) {
        return module.watch.Stopped() ? module.watch.ExitCode() : kExitLine;
    }
    module.output.SetExplainingLine(&module.plainLine);
    // When the path differs from the name both are shown; when they are equal, e.g. "/dev/ttyUSB0"
    // at 115200, the text is "/dev/ttyUSB0 at 115200 baud".
    module.output.SetPortDescription(module.target.name +
                                     (module.target.path == module.target.name ? "" : " (" + module.target.path + ")") +
                                     " at " + std::to_string(module.baud) + " baud");
    if (module.connection.Password()) {
        module.WarnIfUnsealed("the device password");
    }
    // --check runs the full connect sequence, and its exit code decides whether the work runs.
    if (m_options.check) {
        return module.session.Check();
    }
    // A connection test found the rate and authorized; at a fixed rate the module may have restarted since.
    return m_options.baud == "auto" ? kExitSuccess : module.session.Authorize();
}

// The work runs only after a successful open; the port is closed whatever the outcome.
int Fleet::OnModule(FleetModule& module, const ModuleWork& work) {
    int exitCode = Open(module);
    if (exitCode == kExitSuccess) {
        exitCode = work(module);
    }
    // The port is given back before the program says its last word.
    module.serial.Close();
    return exitCode;
}

// Starts one thread per module; each thread writes only its own module's exitCode, which is read
// after every join. The fold keeps the first non-success in the given order for FirstFailed and
// the largest code for Worst: codes 0, 1, 3 give 1 and 3, respectively.
int Fleet::Several(std::vector<std::unique_ptr<FleetModule>>& modules, const ModuleWork& work, ExitOf exitOf) {
    std::vector<std::thread> threads;
    threads.reserve(modules.size());
    for (const std::unique_ptr<FleetModule>& module : modules) {
        // Captures the vector's element by reference, which stays valid because the vector is not
        // resized while the threads run.
        const auto onModule = [this, &module, &work] { module->exitCode = OnModule(*module, work); };
        try {
            threads.emplace_back(onModule);
        } catch (const std::system_error&) {
            onModule();  // no thread to be had: this module's work is done here, in turn
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Once every module is done: one module's end is not the end of the others' work.
    m_progress->Clear();
    std::vector<ModuleResult> results;
    int exitCode = kExitSuccess;
    for (const std::unique_ptr<FleetModule>& module : modules) {
        results.push_back({module->name, module->exitCode});
        if (exitCode == kExitSuccess || (exitOf == ExitOf::Worst && module->exitCode > exitCode)) {
            exitCode = module->exitCode;
        }
    }
    // Reports every module's own code under the command word; the flag says whether the worst code
    // was the one chosen.
    m_sink.Modules(m_invocation.words[0], results, exitOf == ExitOf::Worst);
    return exitCode;
}

// Two names leading to one device are refused before any port opens. A progress meter is made for
// several modules, or for one when counting asks.
int Fleet::Each(Counting counting, const ModuleWork& work) {
    const std::vector<std::string> names = Ports();
    if (const std::optional<std::string> twice = SameDeviceTwice(names)) {
        m_invocation.output.Failure(*twice);
        return kExitUsage;
    }
    if (counting.onOneToo || names.size() > 1) {
        m_progress = std::make_unique<ProgressMeter>(m_sink, counting.unit);
    }
    return OnModules(names, counting.perModule, work, ExitOf::FirstFailed);
}

int Fleet::OnModules(const std::vector<std::string>& names, std::size_t perModule, const ModuleWork& work,
                     ExitOf exitOf) {
    const bool several = names.size() > 1;
    std::vector<std::unique_ptr<FleetModule>> modules;
    modules.reserve(names.size());
    for (const std::string& name : names) {
        modules.push_back(Module(name, several, false));
    }
    if (several) {
        // The total is perModule times the module count, e.g. 3 per module over 4 modules gives
        // 12.
        m_progress->AddTotal(perModule * modules.size());
        return Several(modules, work, exitOf);
    }
    // A single module runs on the calling thread, its output untagged.
    const int exitCode = OnModule(*modules.front(), work);
    if (m_progress) {
        m_progress->Clear();
    }
    return exitCode;
}

int Fleet::One(bool timedLine, const ModuleWork& work) {
    // Only the first port is used; only this path can ask for a timed line.
    const std::unique_ptr<FleetModule> module = Module(Ports().front(), false, timedLine);
    return OnModule(*module, work);
}

std::optional<std::string> Fleet::SameDeviceTwice(const std::vector<std::string>& names) const {
    std::vector<PortTarget> targets;
    for (const std::string& name : names) {
        // A name that leads nowhere is told when its module opens.
        if (Result<PortTarget> target = ResolvePortTarget(name, m_simulated); target) {
            targets.push_back(std::move(*target));
        }
    }
    const Status once = EachDeviceOnce(targets);
    return once ? std::nullopt : std::optional<std::string>(once.Reason());
}

// The source is opened and read alone, and its port is closed before any target opens. If reading
// says not to go on, or the open failed, its code is the result. Otherwise the targets are written
// with perModule 0 and the worst code chosen, and the result is the larger of the two: source 1
// and targets 3 give 3.
int Fleet::SourceAndTargets(const std::string& source, const std::vector<std::string>& targets, const SourceWork& read,
                            const ModuleWork& write) {
    std::vector<std::string> all = {source};
    all.insert(all.end(), targets.begin(), targets.end());
    if (const std::optional<std::string> twice = SameDeviceTwice(all)) {
        m_invocation.output.Failure(m_invocation.words[0] + " needs two different ports at least: " + *twice);
        return kExitUsage;
    }
    m_progress = std::make_unique<ProgressMeter>(m_sink, "slots");
    const std::unique_ptr<FleetModule> from = Module(source, targets.size() > 1, false);
    SourceDone done{Open(*from), false};
    if (done.exitCode == kExitSuccess) {
        done = read(*from);
    }
    from->serial.Close();
    if (!done.toTargets) {
        m_progress->Clear();
        return done.exitCode;
    }
    return std::max(done.exitCode, OnModules(targets, 0, write, ExitOf::Worst));
}

}  // namespace

// When Start fails, its exit code is returned and no module is touched.
int OnEachModule(const Invocation& invocation, Counting counting, const ModuleWork& work) {
    Fleet fleet(invocation);
    const std::optional<int> failed = fleet.Start();
    return failed ? *failed : fleet.Each(counting, work);
}

int OnOneModule(const Invocation& invocation, bool timedLine, const ModuleWork& work) {
    Fleet fleet(invocation);
    const std::optional<int> failed = fleet.Start();
    return failed ? *failed : fleet.One(timedLine, work);
}

int OnSourceAndTargets(const Invocation& invocation, const std::string& source, const std::vector<std::string>& targets,
                       const SourceWork& read, const ModuleWork& write) {
    Fleet fleet(invocation);
    const std::optional<int> failed = fleet.Start();
    return failed ? *failed : fleet.SourceAndTargets(source, targets, read, write);
}

// No module is opened here; the work gets only the simulated modules Start may have started.
int OnGivenPorts(const Invocation& invocation, const std::function<int(const SimulatedModules& simulated)>& work) {
    Fleet fleet(invocation);
    const std::optional<int> failed = fleet.Start();
    return failed ? *failed : work(fleet.Simulated());
}
