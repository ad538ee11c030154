/*
 * Checks how quillonctl treats a port that is busy or named twice. A lock file written with a live
 * process's pid must turn every command away, and make the scan skip the port, without touching
 * the lock. A lock left by a dead process is taken over and removed again. Another program's
 * exclusive mode must be respected. Two names for one device must be refused before any port is
 * opened. The HeldPort fixture writes and reads the lock file in the tests' lock folder, and
 * deletes it at teardown.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "serial/PortLock.h"
#include "tests/cli/CtlFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The module's port as other programs hold it: a lock file in the tests' own lock folder.
class HeldPort : public Ctl {
protected:
    // The lock goes before the base teardown, so no lock written or left by a test reaches the
    // next one. A missing file is not an error for fs::remove.
    void TearDown() override {
        fs::remove(LockFile());
        Ctl::TearDown();
    }
    std::string LockFile() const { return LockFilePath(m_module->DevicePath(), LockFolder()); }
    void WriteLock(pid_t pid) const {
        char text[16];
        // The pid is right-aligned in ten columns and followed by a newline, so pid 4242 is
        // written as six spaces, "4242", then a newline: 11 characters in the 16-byte buffer.
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
        std::ofstream(LockFile()) << text;
    }
    std::string LockText() const {
        std::ifstream in(LockFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(HeldPort, ALockOfALiveProgramKeepsEveryCommandAndTheScanOff) {
    const ChildProcess holder("/bin/cat", {}, {}, true);
    WriteLock(holder.Pid());
    // The text is kept so the last check can show that no run, including the scan, rewrote or
    // removed another program's lock.
    const std::string lock = LockText();
    std::string errors;
    EXPECT_EQ(Run({"get-fw-version"}, nullptr, &errors), 3);
    EXPECT_TRUE(Contains(errors, "is held by " + std::to_string(holder.Pid()))) << errors;
    EXPECT_EQ(Run({"--baud", "auto", "get-fw-version"}, nullptr, &errors), 3);
    EXPECT_TRUE(Contains(errors, "is held by " + std::to_string(holder.Pid()))) << errors;
    std::string output;
    // A simulated module of quillonctl's own keeps the scan off the machine's ports.
    Run({"--simulate", "--module-baud", "9600", "scan"}, &output, &errors);
    EXPECT_TRUE(Contains(output, "in use by another program: not probed")) << output << errors;
    // An empty list means no command reached the module through the held port, not even from the
    // scan's probing.
    EXPECT_TRUE(CodesSent().empty());
    EXPECT_EQ(LockText(), lock);
}

TEST_F(HeldPort, AStaleLockIsTakenOverAndQuillonctlTakesItsOwnAway) {
    // The child exits at once and waitpid reaps it, so its pid names no live process and the lock
    // written next is stale.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    WriteLock(gone);
    std::string errors;
    EXPECT_EQ(Run({"get-fw-version"}, nullptr, &errors), 0) << errors;
    EXPECT_FALSE(fs::exists(LockFile()));
    // While it holds the port, the lock names quillonctl.
    NoFingerComes();
    ChildProcess waiting(QUILLONCTL_BINARY, Args({"verify", "1"}));
    // A pending finger job shows that verify has the port open and is waiting on the module, so
    // its lock must exist at this point.
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    EXPECT_EQ(ParseLockPid(LockText()), waiting.Pid());
    // Interrupted in the middle of its wait, quillonctl must still remove the lock it took.
    waiting.Signal(SIGINT);
    ASSERT_TRUE(waiting.Wait(10s));
    EXPECT_FALSE(fs::exists(LockFile()));
}

TEST_F(HeldPort, ExclusiveModeOfAnotherProgramIsHonouredEvenByRoot) {
    const int other = ::open(m_module->DevicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // On Linux a process with CAP_SYS_ADMIN can still open a tty that is in exclusive mode, so for
    // root the refusal expected here cannot rest on open() failing.
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    std::string errors;
    EXPECT_EQ(Run({"get-fw-version"}, nullptr, &errors), 3);
    EXPECT_TRUE(Contains(errors, "in use by another program")) << errors;
    EXPECT_TRUE(CodesSent().empty());
    ::ioctl(other, TIOCNXCL);
    ::close(other);
    EXPECT_EQ(Run({"get-fw-version"}, nullptr, &errors), 0) << errors;
}

TEST_F(HeldPort, OneModuleNamedTwiceIsRefusedAsTheSameDeviceUpFront) {
    const std::string port = m_module->DevicePath();
    const std::string link = Path("module");
    fs::create_symlink(port, link);
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const Case cases[] = {
        {{"--ports", port + "," + port, "get-fw-version"}, port + " and " + port},
        {{"--port", port, "--port", link, "backup", Path("backup")}, port + " and " + link},
        {{"clone", "--from", link, "--to", port}, link + " and " + port},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.named);
        std::string errors;
        // Exit 2, the absence of "another program" and the empty code list together show that the
        // duplicate is found from the arguments alone, before any lock check or open. The symlink
        // is caught as well as the literal repeat.
        EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, row.args, nullptr, &errors), 2);
        EXPECT_TRUE(Contains(errors, row.named + " are the same device")) << errors;
        EXPECT_FALSE(Contains(errors, "another program")) << errors;
    }
    EXPECT_TRUE(CodesSent().empty());
}

}  // namespace
