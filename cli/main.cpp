// quillonctl: the fingerprint module from a shell, a script or a production line.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/StringFormat.h"
#include "cli/ConformanceCommand.h"
#include "cli/CtlCommands.h"
#include "cli/CtlOptions.h"
#include "cli/CtlOutput.h"
#include "cli/CtlSession.h"
#include "cli/DecodeCommand.h"
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/InterruptWatch.h"
#include "cli/OutputChannel.h"
#include "cli/OutputSink.h"
#include "cli/RunFile.h"
#include "cli/TemplateCommands.h"
#include "discovery/PortDiscovery.h"
#include "serial/PortNames.h"

namespace {

const char* const kTryHelp = "Try 'quillonctl --help'.";

// A standard descriptor that was closed gets /dev/null opened the other way round, so that using it fails
// (EBADF) as it would have, and no file or port opened later takes its number and its output.
void HoldStandardDescriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    }
}

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

int ListPorts(CtlOutput& output) {
    ComPortMap ports;
    ports.SetDiscovered(DiscoverSerialDevices());
    for (int index = 0; index < kComPortCount; ++index) {
        if (ports.DeviceFor(index) != nullptr) {
            std::string line = ports.Describe(index);
            for (char& c : line) {
                c = c == '\n' ? '\t' : c;
            }
            output.Line(line);
        }
    }
    return kExitSuccess;
}

// Reads the command, a template command, a conformance run or a scan, or reads and checks the run file. A code when
// there is nothing to open a port for.
std::optional<int> Prepare(const CtlOptions& options, const InterruptWatch& watch, CtlOutput& output, OutputSink& sink,
                           CtlWork& work) {
    std::string error;
    const std::string& command = options.words[0];
    if (command == "conformance") {
        if (options.ports.size() > 1) {
            output.Failure("conformance judges one module at a time: give one --port");
            return kExitUsage;
        }
        work.conformance.emplace();
        return PrepareConformance(std::span(options.words).subspan(1), watch, output, *work.conformance);
    }
    if (command == "scan") {
        if (options.words.size() > 1) {
            output.Failure("scan takes no argument");
            return kExitUsage;
        }
        work.scan = true;
        return std::nullopt;
    }
    if (IsTemplateCommand(command)) {
        TemplateRequest request;
        if (!ParseTemplateRequest(options.words, request, error)) {
            output.Failure(error + "\n" + TemplateUsageLine(request.kind));
            return kExitUsage;
        }
        work.templates = request;
        return std::nullopt;
    }
    if (command != "run") {
        static const std::vector<std::string> kProgramCommands = {"run",     "list-ports", "scan",        "backup",
                                                                  "restore", "clone",      "conformance", "decode"};
        if (!ParseCtlRequest(options.words, work.request, error, kProgramCommands)) {
            output.Failure(error + "\n" +
                           (work.request.command != nullptr ? CtlUsageLine(*work.request.command) : kTryHelp));
            return kExitUsage;
        }
        bool enrollStored = false;  // a connection of its own: nothing has been enrolled in it yet
        if (const std::optional<Refusal> refusal = InputRefusal(work.request, enrollStored)) {
            output.Failure(RefusalText(work.request, *refusal));
            return kExitUsage;
        }
        return std::nullopt;
    }
    RunOptions run;
    if (!ParseRunArgs(std::span(options.words).subspan(1), run, error)) {
        output.Failure(error + "\n" + kRunUsage);
        return kExitUsage;
    }
    std::string text;
    int errorCode = 0;
    switch (ReadRunInput(run.file, watch.StopFd(), text, error, errorCode)) {
        case ReadOutcome::Read:
            break;
        case ReadOutcome::Stopped:
            return watch.ExitCode();
        case ReadOutcome::Failed:
            output.Failure(error);
            return OutOfDescriptors(errorCode) ? kExitLine : kExitUsage;
    }
    std::vector<LineProblem> problems;
    work.lines = CheckRunFile(text, problems);
    for (const LineProblem& problem : problems) {
        output.SetLine(problem.number);
        output.Failure(problem.text);
    }
    output.SetLine(0);
    if (!problems.empty()) {
        sink.Summary({}, "run", std::to_string(problems.size()) + " bad lines; nothing was sent", 0, 0);
        return kExitUsage;
    }
    work.run = run;
    if (run.checkOnly) {
        sink.Summary({}, "run", std::to_string(work.lines.size()) + " commands, all correct", 0, 0);
        return kExitSuccess;
    }
    return std::nullopt;
}

int OpenAndRun(const CtlOptions& options, InterruptWatch& watch, CtlOutput& output, OutputSink& sink,
               const CtlWork& work) {
    std::string error;
    std::unique_ptr<OutputChannel> log;
    if (options.logPath) {
        int errorCode = 0;
        log = OutputChannel::OpenAppending(*options.logPath, watch.StopFd(), error, errorCode);
        if (!log) {
            output.Failure("cannot write the packet log " + *options.logPath + ": " + error);
            return OutOfDescriptors(errorCode) ? kExitLine : kExitFile;
        }
        sink.SetLog(log.get());
    }
    struct LogDetach {
        OutputSink& sink;
        ~LogDetach() { sink.SetLog(nullptr); }
    } detach{sink};
    return RunOnModules(options, work, watch, output, sink);
}

int Main(const std::vector<std::string>& args) {
    CtlOptions options;
    std::string error;
    const bool parsed = ParseCtlOptions(args, options, error);
    std::unique_ptr<InterruptWatch> watch;
    try {
        watch = std::make_unique<InterruptWatch>(options.maxTime, STDOUT_FILENO);
    } catch (const std::system_error& failure) {
        OutputChannel err(STDERR_FILENO, "standard error", -1);
        err.Write(std::string("quillonctl: ") + failure.what() + "\n");
        return kExitLine;
    }
    OutputChannel out(STDOUT_FILENO, "standard output", watch->StopFd());
    OutputChannel err(STDERR_FILENO, "standard error", watch->StopFd());
    OutputSink sink(options.json, out, err);
    sink.OnOutputClosed([&watch] { watch->OutputClosed(); });
    CtlOutput output(sink);

    int code = kExitSuccess;
    if (!parsed) {
        output.Failure(error + "\n" + kTryHelp);
        code = kExitUsage;
    } else if (options.help) {
        out.Write(CtlUsage());
    } else if (options.version) {
        out.Write(std::string("quillonctl ") + QUILLON_VERSION + "\n");
    } else if (options.words[0] == "list-ports" && options.words.size() > 1) {
        output.Failure("list-ports takes no argument");
        code = kExitUsage;
    } else if (options.words[0] == "list-ports") {
        code = ListPorts(output);
    } else if (options.words[0] == "decode") {
        code = RunDecode(std::span(options.words).subspan(1), *watch, output);
    } else {
        CtlWork work;
        const std::optional<int> prepared = Prepare(options, *watch, output, sink, work);
        code = prepared ? *prepared : OpenAndRun(options, *watch, output, sink, work);
    }
    if (watch->Stopped()) {
        code = watch->ExitCode();
        if (watch->Cause() == StopCause::TimeLimit) {
            output.Failure(Format("the time limit (--max-time %g s) passed before the work was done",
                                  static_cast<double>(options.maxTime->count()) / 1000.0));
        }
    }
    if (sink.Failed() && (code == kExitSuccess || code == kExitModuleFailure)) {
        code = kExitFile;
    }
    sink.Final(code);
    const int signal = watch->EndingSignal();
    watch.reset();
    if (signal != 0) {
        // Ended as the signal would have ended it: a shell that runs quillonctl in a loop stops too.
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::raise(signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    HoldStandardDescriptors();
    try {
        return Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::system_error& failure) {
        // Out of descriptors or threads where no step expected it.
        OutputChannel err(STDERR_FILENO, "standard error", -1);
        err.Write(std::string("quillonctl: ") + failure.what() + "\n");
        return kExitLine;
    }
}
