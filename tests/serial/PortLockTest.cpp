/*
 * Tests the lock files a CSerial open writes in the test lock folder. ParseLockPid must accept a
 * pid written either padded to ten columns or bare, and nothing else. A live holder keeps the port
 * and is named in the refusal, while a lock naming a dead process is taken over. An unreadable
 * lock is honoured, an unusable lock folder is skipped, and a device another program put in
 * exclusive mode is refused unless its lock proves that holder is gone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "serial/OpenFailure.h"
#include "serial/PortLock.h"
#include "serial/Serial.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PtyPair.h"

namespace {

TEST(PortLock, ThePidIsReadInBothFormsAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<pid_t> pid;
    };
    // Accepted texts are a padded or bare positive decimal with at most one trailing newline.
    // Zero, negatives, values past 2147483647, stray characters and a second newline are all
    // rejected.
    const Case cases[] = {
        {"      4242\n", 4242},
        {"4242", 4242},
        {"4242\n", 4242},
        {"2147483647\n", 2147483647},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"abc\n", std::nullopt},
        {"42a\n", std::nullopt},
        {"0\n", std::nullopt},
        {"  -5\n", std::nullopt},
        {"2147483648\n", std::nullopt},
        {"42\n\n", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(row.text)));
        EXPECT_EQ(ParseLockPid(row.text), row.pid);
    }
    // A string_view of length 3 holding a NUL between the digits must be rejected, not read as
    // "4".
    EXPECT_EQ(ParseLockPid(std::string_view("4\0002", 3)), std::nullopt);
}

// A port of a pty, and its lock file in the test's own lock folder.
class LockedPort : public ::testing::Test {
protected:
    // A pty's number comes back to a later test: what this one wrote goes with it.
    void TearDown() override {
        // Closing first releases the lock, and the file is then removed anyway, in case a test
        // wrote one the port never took.
        m_serial.Close();
        std::filesystem::remove(LockFile());
    }
    std::string LockFile() const { return LockFilePath(m_pty.DevicePath(), LockFolder()); }
    void WriteLock(const std::string& text) const { std::ofstream(LockFile()) << text; }
    std::string LockText() const {
        std::ifstream in(LockFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Formats a pid right-aligned in ten columns followed by a newline, so 4242 becomes six
    // blanks, "4242" and "\n". Sixteen bytes cover ten digits, a sign, the newline and the
    // terminator.
    static std::string TenColumns(pid_t pid) {
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
        return text;
    }

    PtyPair m_pty;
    CSerial m_serial;
};

TEST_F(LockedPort, AnOpenPortIsLockedInTheTerminalsFormUntilItCloses) {
    // Guards against writing into the machine's real lock folder: the folder path must start with
    // HOME.
    ASSERT_EQ(LockFolder().rfind(std::getenv("HOME"), 0), 0u) << "the tests' own folder, never the machine's";
    ASSERT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), 0);
    EXPECT_EQ(LockText(), TenColumns(::getpid()));
    // The lock is named for the device, whichever link led to it.
    const std::filesystem::path link = std::filesystem::path(std::getenv("HOME")) / "module";
    std::filesystem::create_symlink(m_pty.DevicePath(), link);
    // The lock name is "LCK.." plus the file name of the resolved device, so the link's own name
    // "module" does not appear.
    EXPECT_EQ(LockFilePath(link.string(), "/x"),
              "/x/LCK.." + std::filesystem::path(m_pty.DevicePath()).filename().string());
    m_serial.Close();
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
    // No file is left behind in the folder either.
    EXPECT_TRUE(std::filesystem::is_empty(LockFolder()));
}

TEST_F(LockedPort, ALiveHolderKeepsThePortAndIsNamed) {
    // A running /bin/cat provides a pid that is certain to be alive for the whole test.
    const ChildProcess holder("/bin/cat", {}, {}, true);
    for (const std::string& text : {TenColumns(holder.Pid()), std::to_string(holder.Pid())}) {
        SCOPED_TRACE(text);
        WriteLock(text);
        EXPECT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), EBUSY);
        EXPECT_FALSE(m_serial.IsOpen());
        ASSERT_TRUE(m_serial.GetLockRefusal());
        EXPECT_EQ(m_serial.GetLockRefusal()->holder, holder.Pid());
        const std::string message =
            DescribeOpenFailure(m_serial.GetLastOsError(), m_pty.DevicePath(), m_serial.GetLockRefusal());
        EXPECT_NE(message.find("is held by " + std::to_string(holder.Pid())), std::string::npos) << message;
        EXPECT_EQ(LockText(), text) << "another program's lock is left as it was";
    }
}

TEST_F(LockedPort, AStaleLockIsTakenOverAndALockNamingNoProcessIsHonoured) {
    // The child exits at once and is reaped below, so its pid names no running process when the
    // lock is written.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    for (const std::string& text : {TenColumns(gone), std::to_string(gone)}) {
        WriteLock(text);
        ASSERT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), 0) << text;
        // A lock taken over is rewritten with this process's pid in the ten-column form, whichever
        // form the stale lock used.
        EXPECT_EQ(LockText(), TenColumns(::getpid()));
        m_serial.Close();
    }
    // Text that parses to no pid is honoured as a lock: the open is refused, with holder 0 in the
    // refusal.
    WriteLock("garbage\n");
    EXPECT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), EBUSY);
    ASSERT_TRUE(m_serial.GetLockRefusal());
    EXPECT_EQ(m_serial.GetLockRefusal()->holder, 0);
    EXPECT_NE(DescribeOpenFailure(EBUSY, m_pty.DevicePath(), m_serial.GetLockRefusal()).find("names no process"),
              std::string::npos);
}

TEST_F(LockedPort, AFolderThatTakesNoLockIsPassedOverQuietly) {
    const std::string folder = LockFolder();
    ::setenv("QUILLON_LOCK_DIR", (folder + "/missing").c_str(), 1);
    // QUILLON_LOCK_DIR points at a folder that does not exist for this open only, and is restored
    // right after it so later opens use the test folder.
    const int opened = m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true);
    ::setenv("QUILLON_LOCK_DIR", folder.c_str(), 1);
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(m_serial.GetLockRefusal());
}

TEST_F(LockedPort, APortAnotherProgramPutInExclusiveModeIsNotTaken) {
    const int other = ::open(m_pty.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // TIOCEXCL puts the device into exclusive mode through a second descriptor held by the test
    // itself.
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    // Root opens it all the same, and must ask.
    EXPECT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), EBUSY);
    EXPECT_FALSE(m_serial.IsOpen());
    // An exclusive-mode refusal comes with no lock refusal and leaves no lock file behind.
    EXPECT_FALSE(m_serial.GetLockRefusal());
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
    ::ioctl(other, TIOCNXCL);
    // After TIOCNXCL clears exclusive mode, the same open succeeds.
    EXPECT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), 0);
    m_serial.Close();

    // Exclusive mode whose holder's lock names a process that is gone was left by a program killed while it
    // held the port, the device still open elsewhere: no one holds it.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // Exclusive mode is set again, this time with a lock naming a dead process, so the open is
    // expected to succeed and take the lock over.
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    WriteLock(TenColumns(gone));
    EXPECT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), 0);
    EXPECT_EQ(LockText(), TenColumns(::getpid()));
    m_serial.Close();
    ::close(other);
}

}  // namespace
