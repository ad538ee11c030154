#include "cli/Fleet.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include "cli/CtlOutput.h"
#include "cli/CtlSession.h"
#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "cli/OutputSink.h"
#include "cli/PortOpening.h"
#include "cli/ProgressMeter.h"
#include "cli/ScanCommand.h"
#include "cli/SimulatedModules.h"
#include "conformance/TimedLine.h"
#include "protocol/Connection.h"
#include "protocol/SerialLine.h"
#include "serial/PortNames.h"

namespace {

// One module: its line, its output (marked with its port when there are several), the watch of its line
// and its session.
struct Module {
    Module(std::string port, bool marked, bool timed, std::uint32_t timeoutMs, InterruptWatch& watch, OutputSink& sink)
        : name(std::move(port)),
          timedLine(timed ? std::make_unique<TimedLine>(plainLine) : nullptr),
          serial(timedLine ? static_cast<Line&>(*timedLine) : plainLine),
          output(sink, marked ? name : std::string()),
          line(watch, connection, output),
          session(connection, output, line, watch) {
        connection.SetNormalTimeout(timeoutMs);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    std::string name;  // as given: COMn or a path
    SerialLine plainLine;
    std::unique_ptr<TimedLine> timedLine;  // a conformance run times the bytes on its line
    Line& serial;
    Connection connection{serial};
    CtlOutput output;
    LineWatch line;
    CtlSession session;
    PortTarget target;
    std::uint32_t baud = 0;
    int exitCode = kExitSuccess;
};

// Where a backup of one of several modules goes: a folder of its own, named after its port.
std::string FolderOf(const std::string& folder, const std::string& port, bool several) {
    if (!several) {
        return folder;
    }
    std::string name = port;
    std::replace(name.begin(), name.end(), '/', '_');
    return folder + "/" + name;
}

class Fleet {
public:
    Fleet(const CtlOptions& options, const CtlWork& work, InterruptWatch& watch, OutputSink& sink)
        : m_options(options), m_work(work), m_watch(watch), m_sink(sink) {}

    int Run(CtlOutput& output);

private:
    int Open(Module& module);
    ModuleWork WorkOn(Module& module);
    int OnModule(Module& module);
    int Clone();
    int Several();

    const CtlOptions& m_options;
    const CtlWork& m_work;
    InterruptWatch& m_watch;
    OutputSink& m_sink;
    SimulatedModules m_simulated;
    std::vector<std::unique_ptr<Module>> m_modules;
    bool m_several = false;
    std::unique_ptr<ProgressMeter> m_progress;
};

int Fleet::Open(Module& module) {
    std::string error;
    if (!ResolvePortTarget(module.name, m_simulated, module.target, error)) {
        module.output.Failure(error);
        return kExitLine;
    }
    module.baud =
        OpenPortTarget({module.connection, module.output, &module.line}, module.target, m_options.baud, module.output);
    if (module.baud == 0) {
        return m_watch.Stopped() ? m_watch.ExitCode() : kExitLine;
    }
    return m_options.check ? module.session.Check() : kExitSuccess;
}

ModuleWork Fleet::WorkOn(Module& module) {
    return {{module.connection, module.output, &module.line},
            module.output,
            module.session,
            m_watch,
            module.target,
            module.baud};
}

int Fleet::OnModule(Module& module) {
    int exitCode = Open(module);
    if (exitCode == kExitSuccess && m_work.conformance) {
        exitCode = RunConformanceCommand(*m_work.conformance, module.connection, *module.timedLine, module.line,
                                         m_watch, module.output, m_sink, module.baud,
                                         m_options.simulate ? "the simulated module" : module.target.path);
    } else if (exitCode == kExitSuccess && m_work.templates) {
        ModuleWork work = WorkOn(module);
        const TemplateRequest& request = *m_work.templates;
        exitCode = request.kind == TemplateCommandKind::Backup
                       ? RunBackup(work, request, FolderOf(request.folder, module.name, m_several), *m_progress)
                       : RunRestore(work, request, *m_progress);
    } else if (exitCode == kExitSuccess) {
        // On several modules, each command is a step of the progress.
        const auto stepped = [this, &module] {
            if (m_several) {
                m_progress->Step(module.output);
            }
        };
        if (m_work.run) {
            exitCode = RunLines(m_work.lines, module.session, module.output, m_sink, m_work.run->keepGoing, stepped);
        } else {
            exitCode = module.session.Run(m_work.request);
            stepped();
        }
    }
    // The port is given back before the program says its last word.
    module.serial.Close();
    return exitCode;
}

int Fleet::Clone() {
    Module& from = *m_modules[0];
    Module& to = *m_modules[1];
    int exitCode = Open(from);
    if (exitCode == kExitSuccess) {
        exitCode = Open(to);
    }
    if (exitCode == kExitSuccess) {
        ModuleWork source = WorkOn(from);
        ModuleWork target = WorkOn(to);
        exitCode = RunClone(source, target, *m_work.templates, *m_progress);
    }
    from.serial.Close();
    to.serial.Close();
    return exitCode;
}

int Fleet::Several() {
    if (!m_work.templates) {
        m_progress->AddTotal((m_work.run ? m_work.lines.size() : 1) * m_modules.size());
    }
    std::vector<std::thread> threads;
    threads.reserve(m_modules.size());
    for (const std::unique_ptr<Module>& module : m_modules) {
        const auto work = [this, &module] { module->exitCode = OnModule(*module); };
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            work();  // no thread to be had: this module's work is done here, in turn
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    m_progress->Clear();
    std::vector<ModuleResult> results;
    int exitCode = kExitSuccess;
    for (const std::unique_ptr<Module>& module : m_modules) {
        results.push_back({module->name, module->exitCode});
        if (exitCode == kExitSuccess) {
            exitCode = module->exitCode;
        }
    }
    m_sink.Modules(m_options.words[0], results);
    return exitCode;
}

int Fleet::Run(CtlOutput& output) {
    std::string error;
    if (m_options.simulate && !m_simulated.Start(m_options.simulated, m_options.simulatorArgs, error)) {
        output.Failure(error);
        return kExitLine;
    }
    if (m_work.scan) {
        return RunScan(m_options.ports, m_simulated, m_watch, output);
    }
    const bool clone = m_work.templates && m_work.templates->kind == TemplateCommandKind::Clone;
    std::vector<std::string> names =
        clone ? std::vector<std::string>{m_work.templates->from, m_work.templates->to} : m_options.ports;
    if (names.empty()) {
        names.push_back(ComPortName(0));
    }
    m_several = names.size() > 1 && !clone;
    for (const std::string& name : names) {
        m_modules.push_back(std::make_unique<Module>(name, m_several, m_work.conformance.has_value(),
                                                     m_options.timeoutMs, m_watch, m_sink));
    }
    if (m_work.templates || m_several) {
        m_progress = std::make_unique<ProgressMeter>(m_sink, m_work.templates ? "slots" : "commands");
    }
    const int exitCode = clone ? Clone() : m_several ? Several() : OnModule(*m_modules.front());
    // Once every module is done: one module's end is not the end of the others' work.
    if (m_progress) {
        m_progress->Clear();
    }
    return exitCode;
}

}  // namespace

int RunOnModules(const CtlOptions& options, const CtlWork& work, InterruptWatch& watch, CtlOutput& output,
                 OutputSink& sink) {
    return Fleet(options, work, watch, sink).Run(output);
}
