/*
 * Tests CSerial's ordinary behaviour on a pty: calls on a closed port, repeated and failing opens,
 * line settings, gap and full read timing, time-outs, aborts, hang-ups, event waits and
 * destruction. Most tests use the OpenPort fixture, where m_serial is already open on m_pty; the
 * rest build their own PtyPair and CSerial. TraceCapture records every trace line so each test can
 * check exactly which lines a call emits, and time-outs emit none. Read fills the caller's buffer
 * with 0xDC, so bytes a read did not deliver can be told apart.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "serial/Serial.h"
#include "tests/serial/OpenPort.h"
#include "tests/support/BackgroundCall.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TraceCapture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// On a port that was never opened, every operation returns ERROR_INVALID_HANDLE and traces one
// line, in call order. Close returns 0 but still traces, and GetError returns 0 while tracing its
// own line.
TEST(Serial, ClosedPortOperationsReturnInvalidHandleWithTheirTraceLines) {
    TraceCapture trace;
    CSerial serial;
    std::uint8_t byte = 0;
    EXPECT_EQ(serial.Close(), 0);
    EXPECT_EQ(serial.Write(&byte, 1, nullptr, nullptr, 100), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.Read(&byte, 1, nullptr, nullptr, 100), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.Setup(9600, 8, 0, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.SetMask(EV_RXCHAR), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.SetupHandshaking(HandshakeOff), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.SetupReadTimeouts(ReadTimeoutGap), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.WaitEvent(nullptr, 100), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.Purge(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.Break(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.GetError(), 0u);
    EXPECT_EQ(serial.DiscardInput(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.GetLastResult(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(trace.Messages(), (std::vector<std::string>{
                                    "CSerial::Close - Method called when device is not open\n",
                                    "CSerial::Write - Device is not opened\n",
                                    "CSerial::Read - Device is not opened\n",
                                    "CSerial::Setup - Device is not opened\n",
                                    "CSerial::SetMask - Device is not opened\n",
                                    "CSerial::SetupHandshaking - Device is not opened\n",
                                    "CSerial::SetupReadTimeouts - Device is not opened\n",
                                    "CSerial::WaitEvent - Device is not opened\n",
                                    "CSerial::Purge - Device is not opened\n",
                                    "CSerial::Break - Device is not opened\n",
                                    "CSerial::GetError - Device is not opened\n",
                                    "CSerial::DiscardInput - Device is not opened\n",
                                }));
}

// A second Open is refused with ERROR_ALREADY_INITIALIZED and one trace line, and must not disturb
// the open port: a write still reaches the pty.
TEST_F(OpenPort, SecondOpenIsRefusedAndThePortStaysUsable) {
    TraceCapture trace;
    EXPECT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(trace.Messages(), std::vector<std::string>{"CSerial::Open - Port already opened\n"});
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(m_serial.Write(bytes, 3, nullptr, nullptr, 1000), 0);
    EXPECT_EQ(m_pty.Read(3, 1s), std::vector<std::uint8_t>({1, 2, 3}));
}

// Read mode 2 and handshake mode 3 lie outside their tables; each is refused with E_INVALIDARG and
// traces one line.
TEST_F(OpenPort, ModesOutsideTheTablesAreRefused) {
    TraceCapture trace;
    EXPECT_EQ(m_serial.SetupReadTimeouts(2), E_INVALIDARG);
    EXPECT_EQ(m_serial.SetupHandshaking(3), E_INVALIDARG);
    EXPECT_EQ(m_serial.GetLastResult(), E_INVALIDARG);
    EXPECT_EQ(trace.Messages().size(), 2u);
}

// Supported combinations return 0. An unknown baud rate (12345), 9 data bits or parity value 5
// each return EINVAL and trace the same line, so three lines are expected.
TEST_F(OpenPort, LineSettingsAreAppliedOrRefused) {
    TraceCapture trace;
    EXPECT_EQ(m_serial.Setup(115200, 8, NOPARITY, ONESTOPBIT), 0);
    EXPECT_EQ(m_serial.Setup(9600, 7, EVENPARITY, TWOSTOPBITS), 0);
    EXPECT_EQ(m_serial.Setup(12345, 8, NOPARITY, ONESTOPBIT), EINVAL);
    EXPECT_EQ(m_serial.Setup(9600, 9, NOPARITY, ONESTOPBIT), EINVAL);
    EXPECT_EQ(m_serial.Setup(9600, 8, 5, ONESTOPBIT), EINVAL);
    EXPECT_EQ(trace.Messages(), std::vector<std::string>(3, "CSerial::Setup - Line settings not supported\n"));
}

// Ten bytes are waiting when a 24-byte read starts; it returns those 10 once the line has been
// quiet for 30 ms, and bytes 10 to 23 keep the filler.
TEST_F(OpenPort, GapReadEndsThirtyMillisecondsAfterTheLastByte) {
    m_pty.Write({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::uint8_t buffer[24];
    std::uint32_t count = 99;
    const auto start = Clock::now();
    EXPECT_EQ(m_serial.Read(buffer, 24, &count, nullptr, 5000), 0);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(count, 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(buffer[i], i + 1);
    }
    for (int i = 10; i < 24; ++i) {
        EXPECT_EQ(buffer[i], 0xDC);
    }
    // Ended by the 30 ms gap, not by the 5 s time-out.
    EXPECT_GE(elapsed, 30ms);
    // 2500 ms is half the 5 s time-out, so a read that ran to its time-out fails this check.
    EXPECT_LT(elapsed, 2500ms);
}

// The gap is a bound from above too: a module that pauses for 50 ms inside an answer has ended it. A
// reader that wakes late on a loaded machine may find the rest already there, so the pause is tried up to
// three times; a gap of 60 ms would merge the two parts every time.
TEST_F(OpenPort, GapReadEndsAtAPauseWellOverThirtyMilliseconds) {
    std::vector<std::uint32_t> counts;
    // The loop stops at the first attempt that reads exactly 5, or after three attempts.
    for (int attempt = 0; attempt < 3 && (counts.empty() || counts.back() != 5u); ++attempt) {
        std::uint8_t buffer[24];
        std::uint32_t count = 99;
        // The read is pending before any byte is written, so the 50 ms pause falls inside it.
        BackgroundCall read([&] { return m_serial.Read(buffer, 24, &count, nullptr, 5000); });
        ASSERT_TRUE(read.WaitUntilPending());
        m_pty.Write({1, 2, 3, 4, 5});
        // The behaviour under test: a module that pauses inside its answer.
        std::this_thread::sleep_for(50ms);
        m_pty.Write({6, 7, 8, 9, 10});
        ASSERT_EQ(read.Join(), 0);
        // The bytes are 1, 2, 3..., so the last byte read equals count when nothing is lost or
        // reordered.
        EXPECT_EQ(buffer[count - 1], count);
        counts.push_back(count);
        m_serial.Purge();  // the rest of this answer is not the next attempt's
    }
    EXPECT_EQ(counts.back(), 5u) << "every attempt read on past the pause";
}

// In full mode, 3 of 6 bytes arrive. The read times out and reports a count of 0, yet the third
// byte is in the buffer and the fourth still holds the filler.
TEST_F(OpenPort, FullModeReadIgnoresTheGapAndWaitsForTheWholeCount) {
    ASSERT_EQ(m_serial.SetupReadTimeouts(ReadTimeoutFull), 0);
    m_pty.Write({1, 2, 3});
    std::uint8_t buffer[6];
    std::uint32_t count = 99;
    // A gap read would end 30 ms after the third byte; a full read waits out its time-out.
    EXPECT_EQ(m_serial.Read(buffer, 6, &count, nullptr, 300), ERROR_TIMEOUT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(buffer[3], 0xDC);
}

// A 50 ms time-out on a silent line returns ERROR_TIMEOUT with count 0 and leaves the whole buffer
// as filler.
TEST_F(OpenPort, SilentLineTimesOutLeavingTheFillerAndACountOfZero) {
    TraceCapture trace;
    std::uint8_t buffer[24];
    std::uint32_t count = 99;
    EXPECT_EQ(m_serial.Read(buffer, 24, &count, nullptr, 50), ERROR_TIMEOUT);
    EXPECT_EQ(count, 0u);
    for (std::uint8_t byte : buffer) {
        EXPECT_EQ(byte, 0xDC);
    }
    EXPECT_TRUE(trace.Messages().empty());  // a time-out is not traced
}

// AbortPending ends a pending read with ECANCELED. It also stays in force: the next read fails at
// once until ClearAbort, after which a read works normally.
TEST_F(OpenPort, AbortEndsAPendingReadAtOnceAndHoldsUntilCleared) {
    std::uint8_t buffer[24];
    BackgroundCall read([&] { return m_serial.Read(buffer, 24, nullptr, nullptr, 60000); });
    ASSERT_TRUE(read.WaitUntilPending());
    m_serial.AbortPending();
    EXPECT_EQ(read.Join(), ECANCELED);
    EXPECT_LT(read.Duration(), 30s);

    // An abort that meets no pending read still stops the next one...
    EXPECT_EQ(m_serial.Read(buffer, 24, nullptr, nullptr, 60000), ECANCELED);
    // ...until it is withdrawn before the next exchange.
    m_serial.ClearAbort();
    m_pty.Write({0x42});
    std::uint32_t count = 0;
    EXPECT_EQ(m_serial.Read(buffer, 1, &count, nullptr, 5000), 0);
    EXPECT_EQ(buffer[0], 0x42);
}

// A hang-up must end a pending read quickly with a failure that is not a time-out, and later
// writes must fail too.
TEST_F(OpenPort, HangupEndsAPendingReadAtOnceWithAFailure) {
    std::uint8_t buffer[24];
    BackgroundCall read([&] { return m_serial.Read(buffer, 24, nullptr, nullptr, 60000); });
    ASSERT_TRUE(read.WaitUntilPending());
    m_pty.Hangup();
    const SerialResult result = read.Join();
    EXPECT_NE(result, 0);
    EXPECT_NE(result, ERROR_TIMEOUT);
    EXPECT_LT(read.Duration(), 30s);
    std::uint8_t byte = 0;
    EXPECT_NE(m_serial.Write(&byte, 1, nullptr, nullptr, 1000), 0);
}

// More than a pty holds while its other end reads nothing (about 14 KB).
const std::vector<std::uint8_t> kMoreThanThePtyHolds(std::size_t{256} * 1024, 0x5A);

// The write runs out its 300 ms and reports a count of 0, even though the pty buffered part of the
// data.
TEST_F(OpenPort, StalledWriteReachesItsTimeOutWithACountOfZero) {
    TraceCapture trace;
    std::uint32_t count = 99;
    const auto start = Clock::now();
    EXPECT_EQ(m_serial.Write(kMoreThanThePtyHolds.data(), static_cast<std::int32_t>(kMoreThanThePtyHolds.size()),
                             &count, nullptr, 300),
              ERROR_TIMEOUT);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 5s);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(trace.Messages().empty());  // a time-out is not traced
}

// AbortPending also wakes a write blocked on a full pty, returning ECANCELED long before the 60 s
// time-out.
TEST_F(OpenPort, AbortEndsABlockedWriteAtOnce) {
    BackgroundCall write([&] {
        return m_serial.Write(kMoreThanThePtyHolds.data(), static_cast<std::int32_t>(kMoreThanThePtyHolds.size()),
                              nullptr, nullptr, 60000);
    });
    ASSERT_TRUE(write.WaitUntilPending());
    m_serial.AbortPending();
    EXPECT_EQ(write.Join(), ECANCELED);
    EXPECT_LT(write.Duration(), 30s);
}

// With EV_RXCHAR in the mask, WaitEvent times out on a silent line; after one byte arrives it
// returns 0, and GetEventType reports EV_RXCHAR.
TEST_F(OpenPort, WaitEventReportsArrivingCharacters) {
    ASSERT_EQ(m_serial.SetMask(EV_RXCHAR), 0);
    EXPECT_EQ(m_serial.WaitEvent(nullptr, 50), ERROR_TIMEOUT);
    m_pty.Write({7});
    EXPECT_EQ(m_serial.WaitEvent(nullptr, 5000), 0);
    EXPECT_EQ(m_serial.GetEventType(), EV_RXCHAR);
}

// A port opened with false as the last argument refuses a Read or Write with a finite time-out
// (ERROR_INVALID_FUNCTION) but accepts a write with INFINITE_TIMEOUT.
TEST(Serial, PortOpenedWithoutOverlappedRefusesTimedTransfers) {
    PtyPair pty;
    CSerial serial;
    ASSERT_EQ(serial.Open(pty.DevicePath().c_str(), 0, 0, false), 0);
    std::uint8_t byte = 1;
    EXPECT_EQ(serial.Write(&byte, 1, nullptr, nullptr, 1000), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(serial.Read(&byte, 1, nullptr, nullptr, 1000), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(serial.Write(&byte, 1, nullptr, nullptr, INFINITE_TIMEOUT), 0);
}

// A missing path returns open's errno (ENOENT) and traces the system's text for it; the object
// stays closed and can open a real device afterwards.
TEST(Serial, MissingDeviceFailsAndALaterOpenWorks) {
    TraceCapture trace;
    PtyPair pty;
    CSerial serial;
    EXPECT_EQ(serial.Open("/dev/quillon-no-such-device", 2048, 2048, true), ENOENT);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(trace.Messages(),
              std::vector<std::string>{"CSerial::Open - Unable to open port: No such file or directory\n"});
    EXPECT_EQ(serial.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
}

// A regular file gives ENOTTY and a directory gives EISDIR; each traces the matching system text.
TEST(Serial, NotATerminalIsRefused) {
    TraceCapture trace;
    const std::string file = ::testing::TempDir() + "quillon-not-a-tty";
    // Creates the empty regular file that the first Open is given.
    std::fclose(std::fopen(file.c_str(), "w"));
    CSerial serial;
    EXPECT_EQ(serial.Open(file.c_str(), 2048, 2048, true), ENOTTY);
    EXPECT_EQ(serial.Open(::testing::TempDir().c_str(), 2048, 2048, true), EISDIR);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(trace.Messages(), (std::vector<std::string>{
                                    "CSerial::Open - Unable to open port: Inappropriate ioctl for device\n",
                                    "CSerial::Open - Unable to open port: Is a directory\n",
                                }));
    std::filesystem::remove(file);
}

// While one CSerial holds the device, a second Open returns EBUSY with one trace line; once the
// holder closes, the second open succeeds.
TEST(Serial, PortHeldByAnotherOpenIsBusyUntilReleased) {
    PtyPair pty;
    CSerial holder;
    CSerial other;
    ASSERT_EQ(holder.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
    TraceCapture trace;
    EXPECT_EQ(other.Open(pty.DevicePath().c_str(), 2048, 2048, true), EBUSY);
    EXPECT_EQ(trace.Messages(),
              std::vector<std::string>{"CSerial::Open - Unable to open port: Device or resource busy\n"});
    EXPECT_FALSE(other.IsOpen());
    holder.Close();
    EXPECT_EQ(other.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
}

// Destroying a port that is still open traces one line and releases the device, so a new object
// can open it.
TEST(Serial, DestroyingAnOpenPortClosesItAndReleasesTheDevice) {
    PtyPair pty;
    TraceCapture trace;
    {
        CSerial serial;
        ASSERT_EQ(serial.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
    }
    EXPECT_EQ(trace.Messages(), std::vector<std::string>{"CSerial::~CSerial - Serial port not closed\n"});
    CSerial again;
    EXPECT_EQ(again.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
}

// On a fresh object with no mask and no event, GetEventType returns 0 and traces both values in
// hex.
TEST(Serial, GetEventTypeOutsideTheMaskIsTraced) {
    TraceCapture trace;
    CSerial serial;
    EXPECT_EQ(serial.GetEventType(), 0u);
    EXPECT_EQ(trace.Messages(),
              std::vector<std::string>{"CSerial::GetEventType - Event 00000000h not within mask 00000000h.\n"});
}

}  // namespace
