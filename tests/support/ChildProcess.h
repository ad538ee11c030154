#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A program of ours run as a child process, as a shell or a script would run it: its arguments, what it
// reads on standard input, and what it writes on standard output and standard error, collected apart.
class ChildProcess {
public:
    // Standard input gets `input`, then its end, unless it is kept open: then the child waits for more.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input = {},
                 bool keepInputOpen = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Signal(int signal) const;
    pid_t Pid() const { return m_pid; }
    // Waits for the child to end, collecting its output; its exit code (128 + N when signal N ended it),
    // or nothing if it has not ended by the deadline.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // Collects output until the text appears on standard output (or the deadline passes).
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);

    // Standard output's reader goes away, as `| head -c1` does once it has its byte.
    void CloseOutput();
    // Bytes written to standard output and not collected yet: a full pipe holds about 64 KiB.
    std::size_t PendingOutput() const;

    const std::string& Output() const { return m_stdout; }
    const std::string& Errors() const { return m_stderr; }

    // Runs to the end within the deadline; the exit code, or -1 if the child had to be killed.
    static int Run(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr,
                   std::string* errors = nullptr, const std::string& input = {});

private:
    bool Collect(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::optional<int> m_exitCode;
    std::string m_stdout;
    std::string m_stderr;
};
