#include "cli/Fleet.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "cli/CtlOutput.h"
#include "cli/CtlSession.h"
#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "cli/PortOpening.h"
#include "cli/ProgressMeter.h"
#include "cli/RunScript.h"
#include "cli/ScanCommand.h"
#include "cli/SimulatedModules.h"
#include "cli/TemplateCommands.h"
#include "host/StringFormat.h"
#include "protocol/Connection.h"
#include "serial/Serial.h"

namespace {

// One module: its line, its output and its session.
struct Module {
    Module(const std::string& port, bool json, PacketLogFile* log) : name(port), output(json, log) {}
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    std::string name;  // as given: COMn or a path
    CSerial serial;
    Connection connection{serial};
    CtlOutput output;
    std::unique_ptr<InterruptWatch> watch;
    std::unique_ptr<CtlSession> session;
    PortTarget target;
    std::uint32_t baud = 0;
    int exitCode = kExitSuccess;
};

// Commands in a run file: the lines that are neither blank nor comments.
std::size_t CommandLines(const std::string& script) {
    std::istringstream lines(script);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::optional<std::vector<std::string>> words = SplitWords(line);
        count += !words || (!words->empty() && words->front().front() != '#') ? 1 : 0;
    }
    return count;
}

// Where a backup of one of several modules goes: a folder of its own, named after its port.
std::string FolderOf(const std::string& folder, const std::string& port, bool several) {
    if (!several) {
        return folder;
    }
    std::string name = port;
    std::replace(name.begin(), name.end(), '/', '_');
    return folder + "/" + name;
}

class Work {
public:
    Work(const CtlOptions& options, const CtlRequest& request, PacketLogFile* log)
        : m_options(options), m_request(request), m_log(log) {}
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    // The first module's watch passes the signals on to the others' watches: it goes last.
    ~Work() {
        while (!m_modules.empty()) {
            m_modules.pop_back();
        }
    }

    int Run();

private:
    int Prepare(const std::vector<std::string>& names);
    int OnModule(Module& module);
    int Open(Module& module);
    int RunFile(Module& module);
    int Summary();

    const CtlOptions& m_options;
    const CtlRequest& m_request;
    PacketLogFile* m_log;
    TemplateRequest m_templates;
    bool m_templateCommand = false;
    bool m_several = false;
    std::string m_script;  // a run file read once for every module
    std::vector<std::unique_ptr<Module>> m_modules;
    SimulatedModules m_simulated;
    std::unique_ptr<ProgressMeter> m_progress;
};

int Work::Prepare(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        m_modules.push_back(std::make_unique<Module>(name, m_options.json, m_log));
    }
    // Every watch before any other thread starts: the simulated modules' threads too.
    for (const std::unique_ptr<Module>& module : m_modules) {
        if (m_several) {
            module->output.SetPort(module->name);
        }
        InterruptWatch* leader = module == m_modules.front() ? nullptr : m_modules.front()->watch.get();
        module->watch = std::make_unique<InterruptWatch>(module->connection, module->output, leader);
        module->session = std::make_unique<CtlSession>(module->connection, module->output, *module->watch);
    }
    Module& first = *m_modules.front();
    if (m_request.command != nullptr) {
        if (const std::optional<Refusal> refusal = first.session->CheckInput(m_request)) {
            first.output.Failure(refusal->text);
            return kExitUsage;
        }
    }
    std::string error;
    if (m_options.simulate && !m_simulated.Start(m_options.simulated, m_options.simulatorArgs, error)) {
        first.output.Failure(error);
        return kExitLine;
    }
    const bool runFile = m_options.words[0] == "run";
    const bool templates = m_templateCommand && m_templates.kind != TemplateCommandKind::Clone;
    if (m_several || templates) {
        m_progress = std::make_unique<ProgressMeter>(templates ? "slots" : "commands", m_options.json);
        for (const std::unique_ptr<Module>& module : m_modules) {
            module->output.BeforeWriting([this] { m_progress->Clear(); });
        }
    }
    if (runFile && m_several) {
        // Read once: standard input can be read only once, and every module runs the same lines.
        std::ostringstream text;
        if (m_options.words[1] == "-") {
            text << std::cin.rdbuf();
        } else {
            std::ifstream file(m_options.words[1]);
            if (!file) {
                first.output.Failure("cannot read " + m_options.words[1]);
                return kExitUsage;
            }
            text << file.rdbuf();
        }
        m_script = text.str();
    }
    // On several modules, a command (or each line of the run file) is a step of each.
    if (m_several && !templates) {
        m_progress->AddTotal((runFile ? CommandLines(m_script) : 1) * m_modules.size());
        for (const std::unique_ptr<Module>& module : m_modules) {
            module->output.OnResult([this, &module] { m_progress->Step(module->output); });
        }
    }
    return kExitSuccess;
}

int Work::Open(Module& module) {
    std::string error;
    if (!ResolvePortTarget(module.name, m_simulated, module.target, error)) {
        module.output.Failure(error);
        return kExitLine;
    }
    module.baud = OpenPortTarget(module.connection, module.target, m_options.baud, module.output);
    if (module.baud == 0) {
        return kExitLine;
    }
    return m_options.check ? module.session->Check() : kExitSuccess;
}

int Work::RunFile(Module& module) {
    const std::string& file = m_options.words[1];
    if (m_several) {
        std::istringstream script(m_script);
        return RunScript(script, *module.session, module.output, m_options.keepGoing);
    }
    if (file == "-") {
        return RunScript(std::cin, *module.session, module.output, m_options.keepGoing);
    }
    std::ifstream script(file);
    if (!script) {
        module.output.Failure("cannot read " + file);
        return kExitUsage;
    }
    return RunScript(script, *module.session, module.output, m_options.keepGoing);
}

int Work::OnModule(Module& module) {
    int exitCode = Open(module);
    if (exitCode == kExitSuccess) {
        ModuleWork work{module.connection, module.output, *module.session, module.target, module.baud};
        if (!m_templateCommand) {
            exitCode = m_options.words[0] == "run" ? RunFile(module) : module.session->Run(m_request);
        } else if (m_templates.kind == TemplateCommandKind::Backup) {
            exitCode = RunBackup(work, m_templates, FolderOf(m_templates.folder, module.name, m_several), *m_progress);
        } else {
            exitCode = RunRestore(work, m_templates, *m_progress);
        }
    }
    module.serial.Close();
    return exitCode;
}

int Work::Summary() {
    CtlOutput overall(m_options.json, nullptr);
    std::string table = "Port                      Exit code";
    std::string modules;
    int exitCode = kExitSuccess;
    for (const std::unique_ptr<Module>& module : m_modules) {
        table += Format("\n%-24s  %d", module->name.c_str(), module->exitCode);
        modules += Format("%s{\"port\":%s,\"exit_code\":%d}", modules.empty() ? "" : ",",
                          JsonString(module->name).c_str(), module->exitCode);
        if (exitCode == kExitSuccess) {
            exitCode = module->exitCode;
        }
    }
    if (m_options.json) {
        overall.Event(Format("{\"event\":\"summary\",\"modules\":[%s],\"exit_code\":%d}", modules.c_str(), exitCode));
    } else {
        overall.Line(table);
    }
    return exitCode;
}

int Work::Run() {
    const std::string& command = m_options.words[0];
    m_templateCommand = IsTemplateCommand(command);
    if (m_templateCommand) {
        std::string error;
        if (!ParseTemplateRequest(m_options.words, m_templates, error)) {
            CtlOutput(m_options.json, nullptr).Failure(error);
            return kExitUsage;
        }
    }
    if (command == "scan") {
        CtlOutput output(m_options.json, m_log);
        std::string error;
        if (m_options.simulate && !m_simulated.Start(m_options.simulated, m_options.simulatorArgs, error)) {
            output.Failure(error);
            return kExitLine;
        }
        return RunScan(m_options.ports, m_simulated, output);
    }
    const bool clone = m_templateCommand && m_templates.kind == TemplateCommandKind::Clone;
    std::vector<std::string> names =
        clone ? std::vector<std::string>{m_templates.from, m_templates.to} : m_options.ports;
    if (names.empty()) {
        names.push_back(m_options.port);
    }
    m_several = names.size() > 1 && !clone;
    if (const int prepared = Prepare(names); prepared != kExitSuccess) {
        return prepared;
    }
    if (clone) {
        Module& from = *m_modules[0];
        Module& to = *m_modules[1];
        int exitCode = Open(from);
        if (exitCode == kExitSuccess) {
            exitCode = Open(to);
        }
        if (exitCode == kExitSuccess) {
            ModuleWork source{from.connection, from.output, *from.session, from.target, from.baud};
            ModuleWork target{to.connection, to.output, *to.session, to.target, to.baud};
            m_progress = std::make_unique<ProgressMeter>("slots", m_options.json);
            from.output.BeforeWriting([this] { m_progress->Clear(); });
            to.output.BeforeWriting([this] { m_progress->Clear(); });
            exitCode = RunClone(source, target, m_templates, *m_progress);
        }
        from.serial.Close();
        to.serial.Close();
        return exitCode;
    }
    if (!m_several) {
        return OnModule(*m_modules.front());
    }
    std::vector<std::thread> threads;
    for (const std::unique_ptr<Module>& module : m_modules) {
        threads.emplace_back([this, &module] { module->exitCode = OnModule(*module); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (m_progress) {
        m_progress->Clear();
    }
    return Summary();
}

}  // namespace

int RunOnModules(const CtlOptions& options, const CtlRequest& request, PacketLogFile* log) {
    return Work(options, request, log).Run();
}
