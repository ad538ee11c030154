/*
 * Checks HangupWatch on a pseudo-terminal: its descriptor becomes readable when the far end hangs
 * up but not when bytes arrive, TakeHangup reports each hang-up once, and after Stop the line
 * reads normally and can be watched again.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>

#include "protocol/SerialLine.h"
#include "serial/Serial.h"
#include "session/HangupWatch.h"
#include "tests/support/PtyPair.h"

namespace {

using namespace std::chrono_literals;

// Polls the descriptor for readability. Returns true only when poll reports one ready descriptor
// within the timeout; a timeout or an error gives false.
bool Signalled(int descriptor, std::chrono::milliseconds timeout) {
    pollfd watch{descriptor, POLLIN, 0};
    return ::poll(&watch, 1, static_cast<int>(timeout.count())) == 1;
}

class Hangup : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), 0); }

    PtyPair m_pty;
    CSerial m_serial;
    SerialLine m_line{m_serial};
    HangupWatch m_watch{m_line};
};

TEST_F(Hangup, PulledLineIsToldOnceAndBytesAreNot) {
    m_watch.Start();
    m_pty.Write({0x55, 0xAA});
    ASSERT_TRUE(m_pty.WaitForDeviceInput(2, 5000ms));
    // A watch that woke on bytes would have spoken well within this.
    EXPECT_FALSE(Signalled(m_watch.Descriptor(), 200ms)) << "arriving bytes are no hang-up";
    m_pty.Hangup();
    ASSERT_TRUE(Signalled(m_watch.Descriptor(), 5000ms));
    EXPECT_TRUE(m_watch.TakeHangup());
    // The first take clears the hang-up, so a second take finds none.
    EXPECT_FALSE(m_watch.TakeHangup()) << "told once";
    m_watch.Stop();
    EXPECT_FALSE(m_watch.Watching());
}

TEST_F(Hangup, StoppedWatchLeavesTheLineToTheNextExchange) {
    m_watch.Start();
    ASSERT_TRUE(m_watch.Watching());
    m_watch.Stop();
    EXPECT_FALSE(m_watch.TakeHangup());
    // The wait was ended through the line's wake-up; the next read must not meet that end.
    m_pty.Write({1, 2, 3});
    std::uint8_t bytes[3] = {};
    std::uint32_t count = 0;
    // The three bytes must come back in one full read. That is the sign the stopped watch left
    // nothing behind that ends the read early.
    EXPECT_EQ(m_serial.Read(bytes, 3, &count, nullptr, 5000), ERROR_SUCCESS);
    EXPECT_EQ(count, 3u);
    m_watch.Start();
    // Start after Stop makes the watch active again.
    EXPECT_TRUE(m_watch.Watching()) << "and it can watch again";
}

}  // namespace
