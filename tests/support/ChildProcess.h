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
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Signal(int signal) const;
    // Waits for the child to end, collecting its output; its exit code (128 + N when signal N ended it),
    // or nothing if it has not ended by the deadline.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // Collects output until the text appears on standard output (or the deadline passes).
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);

    const std::string& Output() const { return m_stdout; }
    const std::string& Errors() const { return m_stderr; }

    // Runs to the end within the deadline; the exit code, or -1 if the child had to be killed.
    static int Run(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr,
                   std::string* errors = nullptr, const std::string& input = {});

private:
    bool Collect(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::optional<int> m_exitCode;
    std::string m_stdout;
    std::string m_stderr;
};
