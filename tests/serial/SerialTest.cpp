#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/OpenFailure.h"
#include "serial/Serial.h"
#include "serial/SerialTrace.h"
#include "tests/support/PtyPair.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Collects the serial trace while a test runs.
class TraceCapture {
public:
    TraceCapture() {
        SetSerialTraceSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~TraceCapture() { SetSerialTraceSink({}); }
    // The messages without their "Serial(LINE): " head.
    std::vector<std::string> Messages() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> messages;
        for (const std::string& line : m_lines) {
            EXPECT_EQ(line.rfind("Serial(", 0), 0u) << line;
            messages.push_back(line.substr(line.find("): ") + 3));
        }
        return messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class OpenPort : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), 0); }

    PtyPair m_pty;
    CSerial m_serial;
};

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
                                }));
}

TEST_F(OpenPort, SecondOpenIsRefusedAndThePortStaysUsable) {
    TraceCapture trace;
    EXPECT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(trace.Messages(), std::vector<std::string>{"CSerial::Open - Port already opened\n"});
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(m_serial.Write(bytes, 3, nullptr, nullptr, 1000), 0);
    EXPECT_EQ(m_pty.Read(3, 1s), std::vector<std::uint8_t>({1, 2, 3}));
}

TEST_F(OpenPort, ModesOutsideTheTablesAreRefused) {
    TraceCapture trace;
    EXPECT_EQ(m_serial.SetupReadTimeouts(2), E_INVALIDARG);
    EXPECT_EQ(m_serial.SetupHandshaking(3), E_INVALIDARG);
    EXPECT_EQ(m_serial.GetLastResult(), E_INVALIDARG);
    EXPECT_EQ(trace.Messages().size(), 2u);
}

TEST_F(OpenPort, LineSettingsAreAppliedOrRefused) {
    EXPECT_EQ(m_serial.Setup(115200, 8, NOPARITY, ONESTOPBIT), 0);
    EXPECT_EQ(m_serial.Setup(9600, 7, EVENPARITY, TWOSTOPBITS), 0);
    EXPECT_EQ(m_serial.Setup(12345, 8, NOPARITY, ONESTOPBIT), EINVAL);
    EXPECT_EQ(m_serial.Setup(9600, 9, NOPARITY, ONESTOPBIT), EINVAL);
}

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
    EXPECT_LT(elapsed, 2500ms);
}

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

TEST_F(OpenPort, AbortEndsAPendingReadAtOnceAndHoldsUntilCleared) {
    SerialResult result = 0;
    std::uint8_t buffer[24];
    const auto start = Clock::now();
    std::thread reader([&] { result = m_serial.Read(buffer, 24, nullptr, nullptr, 60000); });
    m_serial.AbortPending();
    reader.join();
    EXPECT_EQ(result, ECANCELED);
    EXPECT_LT(Clock::now() - start, 30s);

    // An abort that meets no pending read still stops the next one...
    EXPECT_EQ(m_serial.Read(buffer, 24, nullptr, nullptr, 60000), ECANCELED);
    // ...until it is withdrawn before the next exchange.
    m_serial.ClearAbort();
    m_pty.Write({0x42});
    std::uint32_t count = 0;
    EXPECT_EQ(m_serial.Read(buffer, 1, &count, nullptr, 5000), 0);
    EXPECT_EQ(buffer[0], 0x42);
}

TEST_F(OpenPort, HangupEndsAPendingReadAtOnceWithAFailure) {
    SerialResult result = 0;
    std::uint8_t buffer[24];
    const auto start = Clock::now();
    std::thread reader([&] { result = m_serial.Read(buffer, 24, nullptr, nullptr, 60000); });
    m_pty.Hangup();
    reader.join();
    EXPECT_NE(result, 0);
    EXPECT_NE(result, ERROR_TIMEOUT);
    EXPECT_LT(Clock::now() - start, 30s);
    std::uint8_t byte = 0;
    EXPECT_NE(m_serial.Write(&byte, 1, nullptr, nullptr, 1000), 0);
}

TEST_F(OpenPort, WaitEventReportsArrivingCharacters) {
    ASSERT_EQ(m_serial.SetMask(EV_RXCHAR), 0);
    EXPECT_EQ(m_serial.WaitEvent(nullptr, 50), ERROR_TIMEOUT);
    m_pty.Write({7});
    EXPECT_EQ(m_serial.WaitEvent(nullptr, 5000), 0);
    EXPECT_EQ(m_serial.GetEventType(), EV_RXCHAR);
}

TEST(Serial, PortOpenedWithoutOverlappedRefusesTimedTransfers) {
    PtyPair pty;
    CSerial serial;
    ASSERT_EQ(serial.Open(pty.DevicePath().c_str(), 0, 0, false), 0);
    std::uint8_t byte = 1;
    EXPECT_EQ(serial.Write(&byte, 1, nullptr, nullptr, 1000), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(serial.Read(&byte, 1, nullptr, nullptr, 1000), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(serial.Write(&byte, 1, nullptr, nullptr, INFINITE_TIMEOUT), 0);
}

TEST(Serial, MissingDeviceFailsAndALaterOpenWorks) {
    TraceCapture trace;
    PtyPair pty;
    CSerial serial;
    EXPECT_EQ(serial.Open("/dev/quillon-no-such-device", 2048, 2048, true), ENOENT);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(trace.Messages(), std::vector<std::string>{"CSerial::Open - Unable to open port\n"});
    EXPECT_EQ(serial.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
}

TEST(Serial, NotATerminalIsRefused) {
    const std::string file = ::testing::TempDir() + "quillon-not-a-tty";
    std::fclose(std::fopen(file.c_str(), "w"));
    CSerial serial;
    EXPECT_EQ(serial.Open(file.c_str(), 2048, 2048, true), ENOTTY);
    EXPECT_EQ(serial.Open(::testing::TempDir().c_str(), 2048, 2048, true), EISDIR);
    EXPECT_FALSE(serial.IsOpen());
    std::filesystem::remove(file);
}

TEST(Serial, PortHeldByAnotherOpenIsBusyUntilReleased) {
    PtyPair pty;
    CSerial holder;
    CSerial other;
    ASSERT_EQ(holder.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
    EXPECT_EQ(other.Open(pty.DevicePath().c_str(), 2048, 2048, true), EBUSY);
    EXPECT_FALSE(other.IsOpen());
    holder.Close();
    EXPECT_EQ(other.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
}

TEST(Serial, DeviceWithoutPermissionGivesAccessDeniedAndNamesTheGroup) {
    PtyPair pty;
    int error = 0;
    if (::geteuid() == 0) {
        // Root opens anything; ask an unprivileged child instead.
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            int result = -1;
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                CSerial serial;
                result = serial.Open(pty.DevicePath().c_str(), 2048, 2048, true);
            }
            ::write(channel[1], &result, sizeof result);
            ::_exit(0);
        }
        ::read(channel[0], &error, sizeof error);
        ::waitpid(child, nullptr, 0);
        ::close(channel[0]);
        ::close(channel[1]);
    } else {
        ::chmod(pty.DevicePath().c_str(), 0);
        CSerial serial;
        error = serial.Open(pty.DevicePath().c_str(), 2048, 2048, true);
    }
    EXPECT_EQ(error, EACCES);
    const std::string reason = DescribeOpenFailure(error, pty.DevicePath());
    EXPECT_NE(reason.find(pty.DevicePath()), std::string::npos) << reason;
    EXPECT_NE(reason.find("group"), std::string::npos) << reason;
    EXPECT_NE(reason.find("log out"), std::string::npos) << reason;
}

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

TEST(Serial, GetEventTypeOutsideTheMaskIsTraced) {
    TraceCapture trace;
    CSerial serial;
    EXPECT_EQ(serial.GetEventType(), 0u);
    EXPECT_EQ(trace.Messages(),
              std::vector<std::string>{"CSerial::GetEventType - Event 00000000h not within mask 00000000h.\n"});
}

}  // namespace
