// Prints how many commands per second `quillonctl run` gets through against the simulated module over a
// pseudo-terminal: a script of 1000 "get-fw-version" lines, one process, one connection.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "simulator/ModuleHost.h"

int main() {
    constexpr int kCommands = 1000;
    sim::ModuleHost host;
    std::string error;
    // The module must be running before the fork, because the child passes its device path to
    // quillonctl.
    if (!host.Start(&error)) {
        std::fprintf(stderr, "cannot start the simulated module: %s\n", error.c_str());
        return 1;
    }
    // The process id in the name keeps benchmarks running at the same time from sharing one
    // script.
    const std::string script = "/tmp/quillon-ctl-bench-" + std::to_string(::getpid()) + ".txt";
    {
        // The stream is scoped so that it is flushed and closed before quillonctl opens the
        // script.
        std::ofstream file(script);
        for (int i = 0; i < kCommands; ++i) {
            file << "get-fw-version\n";
        }
    }
    // The clock starts before the fork, so the process start-up time is included in the figure.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only stdout is discarded; stderr stays connected, so quillonctl's errors still appear.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::execl(QUILLONCTL_BINARY, "quillonctl", "--port", host.DevicePath().c_str(), "run", script.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The script is removed before the status check, so a failed run leaves no file behind.
    std::remove(script.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "quillonctl run failed (status %d)\n", status);
        return 1;
    }
    // 1000 commands in 0.50 s prints 2000 commands/s.
    std::printf("%-52s %9.0f commands/s  (%d in %.2f s, start-up included)\n",
                "(d) quillonctl run, 1000 get-fw-version lines", kCommands / seconds, kCommands, seconds);
    return 0;
}
