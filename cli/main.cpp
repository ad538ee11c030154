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
#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "cli/commands/Help.h"
#include "cli/commands/Subcommands.h"
#include "cli/options/CtlOptions.h"
#include "cli/output/OutputChannel.h"
#include "cli/output/OutputSink.h"
#include "cli/output/PortOutput.h"

namespace {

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

// What the command line asks for, done; the exit code.
int Work(const Result<CtlOptions>& parsed, InterruptWatch& watch, PortOutput& output, OutputSink& sink,
         OutputChannel& out) {
    if (!parsed) {
        output.Failure(parsed.Reason() + "\n" + kTryHelp);
        return kExitUsage;
    }
    const CtlOptions& options = *parsed;
    if (options.help) {
        out.Write(ProgramHelp());
        return kExitSuccess;
    }
    if (options.version) {
        out.Write(std::string("quillonctl ") + QUILLON_VERSION + "\n");
        return kExitSuccess;
    }
    return RunSubcommand({options, options.words, watch, output, sink, out});
}

int Main(const std::vector<std::string>& args) {
    const Result<CtlOptions> parsed = ParseCtlOptions(args);
    const std::optional<std::chrono::milliseconds> maxTime = parsed ? parsed->maxTime : std::nullopt;
    std::unique_ptr<InterruptWatch> watch;
    try {
        watch = std::make_unique<InterruptWatch>(maxTime, STDOUT_FILENO);
    } catch (const std::system_error& failure) {
        OutputChannel err(STDERR_FILENO, "standard error", -1);
        err.Write(std::string("quillonctl: ") + failure.what() + "\n");
        return kExitLine;
    }
    OutputChannel out(STDOUT_FILENO, "standard output", watch->StopFd());
    OutputChannel err(STDERR_FILENO, "standard error", watch->StopFd());
    // Past a mistake the options were not read; a --json among them still asks for JSON.
    OutputSink sink(parsed ? parsed->json : AsksForJson(args), out, err);
    sink.OnOutputClosed([&watch] { watch->OutputClosed(); });
    PortOutput output(sink);

    int code = Work(parsed, *watch, output, sink, out);
    if (watch->Stopped()) {
        code = watch->ExitCode();
        if (watch->Cause() == StopCause::TimeLimit) {
            output.Failure(Format("the time limit (--max-time %g s) passed before the work was done",
                                  static_cast<double>(maxTime->count()) / 1000.0));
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
    // A write past the file size limit (ulimit -f) then fails with EFBIG and is told like any failed write,
    // where the signal would end the program with no word and no manifest.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::system_error& failure) {
        // Out of descriptors or threads where no step expected it.
        OutputChannel err(STDERR_FILENO, "standard error", -1);
        err.Write(std::string("quillonctl: ") + failure.what() + "\n");
        return kExitLine;
    }
}
