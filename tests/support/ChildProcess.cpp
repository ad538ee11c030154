/*
 * Starts a program with fork and execv, connecting its standard input, output and error to three
 * pipes, then writes its input. Collect polls the two output pipes and appends what it reads to
 * m_stdout and m_stderr, closing each pipe at end of file. Wait keeps collecting until both pipes
 * have closed, then reaps the child with waitpid and records the exit code. The destructor kills
 * and reaps any child whose exit code was never recorded, then closes whatever descriptors are
 * still open.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

void WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t result = ::write(fd, text.data() + written, text.size() - written);
        if (result <= 0) {
            return;
        }
        written += static_cast<std::size_t>(result);
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                           bool keepInputOpen) {
    int in[2];
    int out[2];
    int err[2];
    // Close-on-exec keeps the unused pipe ends out of the new program; the three ends moved by
    // dup2 onto 0, 1 and 2 lose that flag and stay open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // argv points into `words`, so it is built before fork and `words` must live until execv has
    // run.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // In the child, fork returns 0; if execv fails, the child ends with code 127, which Wait then
    // reports.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // A test runner may have blocked or ignored signals; the program starts as from a shell.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The input is written in full, and then standard input is closed so the child sees end of
    // file, unless the caller keeps it open.
    WriteAll(in[1], input);
    if (keepInputOpen) {
        m_in = in[1];
    } else {
        ::close(in[1]);
    }
    m_out = out[0];
    m_err = err[0];
}

// A recorded exit code means Wait already reaped the child, so only a child that was never reaped
// is killed and waited for here.
ChildProcess::~ChildProcess() {
    if (!m_exitCode && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_in, m_out, m_err}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void ChildProcess::CloseOutput() {
    if (m_out >= 0) {
        ::close(m_out);
        m_out = -1;
    }
}

// FIONREAD reports how many unread bytes sit in the pipe; 0 if standard output is already closed
// or the ioctl fails.
std::size_t ChildProcess::PendingOutput() const {
    int pending = 0;
    return m_out >= 0 && ::ioctl(m_out, FIONREAD, &pending) == 0 ? static_cast<std::size_t>(pending) : 0;
}

void ChildProcess::Signal(int signal) const {
    ::kill(m_pid, signal);
}

// A single poll and at most one 4096-byte read per stream. Returns false on time-out or a poll
// error. Otherwise it returns true if data was read or a stream without activity is still open. A
// read of 0 or an error closes that stream and sets its descriptor to -1, which poll then ignores.
bool ChildProcess::Collect(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, left))) <= 0) {
        return false;
    }
    bool open = false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) {
            open = open || fds[i].fd >= 0;
            continue;
        }
        char chunk[4096];
        const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
        if (got > 0) {
            (i == 0 ? m_stdout : m_stderr).append(chunk, static_cast<std::size_t>(got));
            open = true;
        } else {
            ::close(fds[i].fd);
            (i == 0 ? m_out : m_err) = -1;
        }
    }
    return open;
}

// Gives up early once both streams are closed, because no more output can come.
bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (m_stdout.find(text) == std::string::npos) {
        if (Clock::now() >= deadline || (m_out < 0 && m_err < 0)) {
            return false;
        }
        Collect(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    return true;
}

// The child counts as ended only once both pipes reach end of file; waitpid then blocks until it
// is reaped. For example, SIGKILL (9) gives 128 + 9 = 137.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while ((m_out >= 0 || m_err >= 0) && Clock::now() < deadline) {
        Collect(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    if (m_out >= 0 || m_err >= 0) {
        return std::nullopt;  // still writing: not ended
    }
    int status = 0;
    if (::waitpid(m_pid, &status, 0) != m_pid) {
        return std::nullopt;
    }
    // A normal exit reports its own code, and a signal N reports 128 + N.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_exitCode;
}

// A child still running after 60 seconds gives nullopt, hence -1; the destructor then kills it.
int ChildProcess::Run(const std::string& program, const std::vector<std::string>& args, std::string* output,
                      std::string* errors, const std::string& input) {
    ChildProcess child(program, args, input);
    const std::optional<int> code = child.Wait(std::chrono::seconds(60));
    if (output != nullptr) {
        *output = child.Output();
    }
    if (errors != nullptr) {
        *errors = child.Errors();
    }
    return code.value_or(-1);
}
