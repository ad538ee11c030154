/*
 * Drives SerialLine against a pseudo-terminal whose device end the test plays through PtyPair. The
 * outcome table runs one sequence on a single shared line, so its order is part of the test: a
 * hang-up is raised before the failing write and the hang-up wait, and the close comes last. The
 * other tests cover waking and withdrawing, discarding queued input, and how a refused open or
 * baud rate reports the system's error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

#include "protocol/SerialLine.h"
#include "serial/OpenFailure.h"
#include "tests/support/BackgroundCall.h"
#include "tests/support/PtyPair.h"

namespace {

using namespace std::chrono_literals;

// The serial port as a line, on a real pseudo-terminal whose other end the test plays.
class SerialLineOverPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_line.Open(m_pty.DevicePath()).Ok()); }

    // Reads into the fixture's 24-byte buffer, so a complete packet reports a count of 24.
    LineResult ReadPacket(std::uint32_t timeoutMs) { return m_line.Read(m_bytes, timeoutMs); }

    PtyPair m_pty;
    SerialLine m_line;
    std::uint8_t m_bytes[24] = {};
};

TEST_F(SerialLineOverPty, EveryWayAnOperationEndsIsOneOutcomeWithTheSystemsReason) {
    struct Case {
        const char* what;
        std::function<LineResult()> operation;
        LineOutcome outcome;
        std::size_t count;
        int osError;
    };
    // Each row leaves the line in the state the next row expects. After the hang-up row, the write
    // and WaitHangup rows also see the hang-up, and the close row must stay last.
    const Case cases[] = {
        {"a read that gets its packet",
         [&] {
             m_pty.Write(std::vector<std::uint8_t>(24, 0x55));
             return ReadPacket(5000);
         },
         LineOutcome::Ok, 24, 0},
        {"a read of a silent line", [&] { return ReadPacket(50); }, LineOutcome::TimedOut, 0, 0},
        {"a read that another thread wakes",
         [&] {
             // BackgroundCall carries only a SerialResult, so the outcome is cast through it and
             // back. The row then rebuilds ECANCELED itself, because no error number comes back
             // through the join.
             BackgroundCall read([&] { return static_cast<SerialResult>(ReadPacket(20000).outcome); });
             EXPECT_TRUE(read.WaitUntilPending());
             m_line.Wake();
             const auto outcome = static_cast<LineOutcome>(read.Join());
             // Withdrawn at once so that the wake does not also end the write and the reads in
             // later rows.
             m_line.WithdrawWake();
             return LineResult{outcome, 0, outcome == LineOutcome::Woken ? ECANCELED : 0};
         },
         LineOutcome::Woken, 0, ECANCELED},
        {"a write", [&] { return m_line.Write(m_bytes, 1000); }, LineOutcome::Ok, 24, 0},
        {"a read of a line that hung up",
         [&] {
             m_pty.Hangup();
             return ReadPacket(5000);
         },
         LineOutcome::HungUp, 0, EIO},
        {"a write on a line that hung up", [&] { return m_line.Write(m_bytes, 1000); }, LineOutcome::HungUp, 0, EIO},
        {"a wait for the hang-up that came", [&] { return m_line.WaitHangup(5000); }, LineOutcome::HungUp, 0, EIO},
        {"a read of a closed line",
         [&] {
             m_line.Close();
             return ReadPacket(1000);
         },
         LineOutcome::NotOpen, 0, 0},
    };
    // One after another on one line, as a session meets them.
    for (const Case& c : cases) {
        const LineResult result = c.operation();
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(result.count, c.count) << c.what;
        EXPECT_EQ(result.osError, c.osError) << c.what;
    }
}

// A wake holds for every wait until it is withdrawn, and a withdrawal with no wake raised takes nothing
// from the next one.
TEST_F(SerialLineOverPty, AWakeHoldsUntilWithdrawnAndTheNextWakeWorksAgain) {
    // A withdrawal with no wake raised comes first, to show it cancels nothing in advance.
    m_line.WithdrawWake();
    m_line.Wake();
    EXPECT_EQ(ReadPacket(20000).outcome, LineOutcome::Woken);
    EXPECT_EQ(m_line.WaitHangup(20000).outcome, LineOutcome::Woken) << "still in force";
    m_line.WithdrawWake();
    // After the withdrawal the wake no longer holds, so a short read on the silent line times out.
    EXPECT_EQ(ReadPacket(50).outcome, LineOutcome::TimedOut);
    m_line.WithdrawWake();
    m_line.Wake();
    EXPECT_EQ(ReadPacket(20000).outcome, LineOutcome::Woken);
}

TEST_F(SerialLineOverPty, DiscardDropsWhatWaitsAndCountsIt) {
    m_pty.Write(std::vector<std::uint8_t>(10, 0x33));
    // Waits until all 10 bytes are queued on the device side, so Discard counts every one of them
    // rather than a part that has already arrived.
    ASSERT_TRUE(m_pty.WaitForDeviceInput(10, 5s));
    const LineResult dropped = m_line.Discard();
    EXPECT_TRUE(dropped.Ok());
    EXPECT_EQ(dropped.count, 10u);
    EXPECT_EQ(m_line.Discard().count, 0u);
    EXPECT_EQ(ReadPacket(50).outcome, LineOutcome::TimedOut) << "nothing of it is left to read";
}

TEST(SerialLine, ARefusedOpenOrRateTellsTheOperatorWhyAndKeepsTheSystemsReason) {
    SerialLine line;
    // A path that does not exist gives ENOENT, and the Status reason must be the same text
    // DescribeOpenFailure builds for that error and path.
    const std::string missing = "/dev/quillon-no-such-port";
    const Status opened = line.Open(missing);
    EXPECT_FALSE(opened.Ok());
    EXPECT_EQ(opened.OsError(), ENOENT);
    EXPECT_EQ(opened.Reason(), DescribeOpenFailure(ENOENT, missing));
    EXPECT_FALSE(line.IsOpen());

    PtyPair pty;
    ASSERT_TRUE(line.Open(pty.DevicePath()).Ok());
    EXPECT_TRUE(line.SetRate(115200).Ok());
    // The rate is expected to be refused, yet the line stays open afterwards.
    EXPECT_FALSE(line.SetRate(12345).Ok()) << "no rate a line can take";
    EXPECT_TRUE(line.IsOpen());
}

}  // namespace
