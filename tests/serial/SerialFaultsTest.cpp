/*
 * Tests how CSerial copes with faults on a pseudo-terminal line: flags left behind by an earlier
 * user, running out of descriptors partway through Open, signals arriving during waits, Close
 * called from another thread, and hang-ups. Each test either builds a fresh PtyPair and CSerial or
 * uses the OpenPort fixture. It then checks return codes, the pty's device settings, elapsed times
 * and the trace lines that TraceCapture collects. SignalStorm sends SIGUSR1 every 5 ms to only the
 * thread that creates it, for as long as it is in scope, so a read made inside that scope must
 * live through repeated EINTR.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "serial/Serial.h"
#include "tests/serial/OpenPort.h"
#include "tests/support/BackgroundCall.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RunInChild.h"
#include "tests/support/TraceCapture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each case puts one termios flag into the opposite of the state Open should leave, then expects
// Open to flip it. Open must also leave 8 data bits with the receiver on. Only the modem-control
// case starts cleared, so Open must set CLOCAL.
TEST(SerialLine, OpenLeavesAKnownLineWhateverThePreviousUserLeft) {
    struct Case {
        const char* what;
        tcflag_t termios::*field;
        tcflag_t bits;
        bool setBefore;  // whether the previous user set the bits (or cleared them)
    };
    const Case cases[] = {
        {"hardware flow control", &termios::c_cflag, CRTSCTS, true},
        {"XON/XOFF on output", &termios::c_iflag, IXON, true},
        {"XON/XOFF on input", &termios::c_iflag, IXOFF, true},
        {"any byte restarts output", &termios::c_iflag, IXANY, true},
        {"parity check on input", &termios::c_iflag, INPCK, true},
        {"two stop bits", &termios::c_cflag, CSTOPB, true},
        {"odd parity", &termios::c_cflag, PARODD, true},
        {"mark or space parity", &termios::c_cflag, CMSPAR, true},
        {"modem control lines", &termios::c_cflag, CLOCAL, false},
        {"line editing", &termios::c_lflag, ICANON, true},
        {"echo", &termios::c_lflag, ECHO, true},
        {"CR to LF", &termios::c_iflag, ICRNL, true},
        {"output processing", &termios::c_oflag, OPOST, true},
    };
    for (const Case& c : cases) {
        PtyPair pty;
        termios settings = pty.DeviceSettings();
        // Setting the opposite state first means a pass shows Open changed the flag rather than
        // inherited it.
        settings.*c.field = c.setBefore ? (settings.*c.field | c.bits) : (settings.*c.field & ~c.bits);
        pty.SetDeviceSettings(settings);
        // Without this guard, a flag the pty cannot hold would make the check after Open prove
        // nothing.
        ASSERT_EQ((pty.DeviceSettings().*c.field & c.bits) != 0, c.setBefore) << c.what << ": the pty refused it";

        CSerial serial;
        ASSERT_EQ(serial.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0) << c.what;
        const termios after = pty.DeviceSettings();
        EXPECT_EQ((after.*c.field & c.bits) != 0, !c.setBefore) << c.what;
        // CSIZE masks the whole character-size field, so this requires exactly CS8 there, plus
        // CREAD.
        EXPECT_EQ(after.c_cflag & (CSIZE | CREAD), tcflag_t{CS8 | CREAD}) << c.what;
    }
}

TEST(SerialLine, FailedOpenGivesBackTheExclusiveLock) {
    // Open fails for want of a descriptor after it has taken the tty: the descriptor limit leaves room
    // for the port and `spare` more.
    struct Outcome {
        // The defaults are the opposite of every expected outcome, so a field left unset fails its
        // check.
        int open = -1;
        bool exclusiveAfter = true;
        int reopen = -1;
    };
    // Each larger value of spare lets Open get one more descriptor before EMFILE, so the failure
    // lands at a different later step of Open.
    for (int spare : {0, 1, 2}) {
        PtyPair pty;
        const Outcome outcome = RunInChild<Outcome>([&] {
            // Made and used while descriptors are plenty: the undefined-behaviour checker needs a
            // pipe the first time it checks an object of a class.
            CSerial serial;
            serial.Close();
            // open returns the lowest free descriptor, so opening four and closing them again
            // finds the four lowest free numbers; the port will get lowestFree[0].
            int lowestFree[4];
            for (int& fd : lowestFree) {
                fd = ::open("/dev/null", O_RDONLY);
            }
            for (int fd : lowestFree) {
                ::close(fd);
            }
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            const rlimit saved = limit;
            // Only descriptors numbered below rlim_cur can be opened. With spare 0 the limit is
            // lowestFree[1], so just the port's descriptor fits; with spare 2, two more fit.
            limit.rlim_cur = static_cast<rlim_t>(lowestFree[spare + 1]);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            Outcome seen;
            seen.open = serial.Open(pty.DevicePath().c_str(), 2048, 2048, true);
            ::setrlimit(RLIMIT_NOFILE, &saved);
            seen.exclusiveAfter = pty.DeviceIsExclusive();
            seen.reopen = serial.Open(pty.DevicePath().c_str(), 2048, 2048, true);
            return seen;
        });
        // EMFILE is open's error at the process limit, and Open is expected to return it
        // unchanged.
        EXPECT_EQ(outcome.open, EMFILE) << spare;
        EXPECT_FALSE(outcome.exclusiveAfter) << spare;
        EXPECT_EQ(outcome.reopen, 0) << spare;
    }
}

// SIGUSR1 every 5 ms at the thread that creates it, with a handler that does not restart system
// calls: every wait of that thread meets EINTR again and again.
class SignalStorm {
public:
    // The handler only counts. sa_flags of 0 leaves out SA_RESTART, so an interrupted blocking
    // call returns EINTR instead of restarting.
    SignalStorm() {
        struct sigaction action {};
        action.sa_handler = [](int) { s_signals.fetch_add(1); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, nullptr);  // left in place: a late signal must not end the test
        sigevent event{};
        // SIGEV_THREAD_ID with gettid sends the timer's signal to this one thread rather than to
        // whichever thread the kernel picks.
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGUSR1;
        event._sigev_un._tid = ::gettid();  // sigev_notify_thread_id
        ::timer_create(CLOCK_MONOTONIC, &event, &m_timer);
        // The first expiry comes after 5 ms, then one every 5 ms until the timer is deleted.
        const itimerspec every5ms{{0, 5'000'000}, {0, 5'000'000}};
        ::timer_settime(m_timer, 0, &every5ms, nullptr);
    }
    // Deleting the timer stops new signals when the scope ends; the handler stays installed for
    // any that are already on their way.
    ~SignalStorm() { ::timer_delete(m_timer); }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    // Shared by every storm; tests read it before and after a call and compare the difference.
    static inline std::atomic<int> s_signals{0};

private:
    timer_t m_timer{};
};

// Every case runs once without signals and once with them. Results, counts and elapsed ranges must
// match, showing that EINTR neither ends a read early nor lets it run well past its time-out.
TEST_F(OpenPort, SignalsNeitherEndNorStretchAWait) {
    struct Case {
        const char* what;
        EReadTimeout mode;
        std::size_t waiting;  // bytes the module has sent
        std::uint32_t timeout;
        SerialResult result;
        std::uint32_t count;
        std::chrono::milliseconds atLeast, below;
    };
    // Gap mode: a silent line runs out its 300 ms; 10 bytes end 30 ms after the last one; 24 bytes
    // fill the buffer at once. Full mode with only 10 of 24 bytes times out with a count of 0.
    const Case cases[] = {
        {"silent line", ReadTimeoutGap, 0, 300, ERROR_TIMEOUT, 0, 300ms, 5s},
        {"gap after 10 bytes", ReadTimeoutGap, 10, 10000, 0, 10, 30ms, 5s},
        {"full count", ReadTimeoutGap, 24, 10000, 0, 24, 0ms, 5s},
        {"full mode, 10 bytes", ReadTimeoutFull, 10, 300, ERROR_TIMEOUT, 0, 300ms, 5s},
    };
    for (const bool signals : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (signals ? " with signals" : "");
            ASSERT_EQ(m_serial.SetupReadTimeouts(c.mode), 0);
            m_pty.Write(std::vector<std::uint8_t>(c.waiting, 0x11));
            // The read starts only once the bytes have reached the device side, so timing does not
            // include their transit.
            ASSERT_TRUE(m_pty.WaitForDeviceInput(c.waiting, 5s)) << what;
            std::uint8_t buffer[24];
            // 99 is a sentinel, so a read that never sets count shows up.
            std::uint32_t count = 99;
            const int signalsBefore = SignalStorm::s_signals.load();
            const auto start = Clock::now();
            SerialResult result = 0;
            if (signals) {
                // The storm lives only for the read; its destructor stops the signals before the
                // timing checks.
                SignalStorm storm;
                result = m_serial.Read(buffer, 24, &count, nullptr, c.timeout);
            } else {
                result = m_serial.Read(buffer, 24, &count, nullptr, c.timeout);
            }
            const auto elapsed = Clock::now() - start;
            EXPECT_EQ(result, c.result) << what;
            EXPECT_EQ(count, c.count) << what;
            EXPECT_GE(elapsed, c.atLeast) << what;
            EXPECT_LT(elapsed, c.below) << what;
            // Only cases that wait at least 30 ms last long enough for several 5 ms signals; more
            // than one shows the read was interrupted repeatedly and still finished correctly.
            if (signals && c.atLeast >= 30ms) {
                EXPECT_GT(SignalStorm::s_signals.load() - signalsBefore, 1) << what << ": the read was not interrupted";
            }
        }
    }
}

// For each blocking call, a background thread waits on the port; Close from this thread must wake
// it with ECANCELED, leave the port closed, and allow a fresh Open.
TEST(SerialLine, CloseWakesAWaitingOperationOfAnotherThreadAndClosesAfterIt) {
    // 256 KiB is far more than an unread pty buffers, so the write blocks.
    const std::vector<std::uint8_t> moreThanThePtyHolds(std::size_t{256} * 1024, 0x5A);
    struct Case {
        const char* what;
        std::function<SerialResult(CSerial&)> call;
    };
    const Case cases[] = {
        {"read of a silent line",
         [](CSerial& serial) {
             std::uint8_t buffer[24];
             return serial.Read(buffer, 24, nullptr, nullptr, 20000);
         }},
        {"write that the line does not take",
         [&](CSerial& serial) {
             return serial.Write(moreThanThePtyHolds.data(), static_cast<std::int32_t>(moreThanThePtyHolds.size()),
                                 nullptr, nullptr, 20000);
         }},
        {"wait for an event that does not come",
         [](CSerial& serial) {
             serial.SetMask(EV_RXCHAR);
             return serial.WaitEvent(nullptr, 20000);
         }},
    };
    for (const Case& c : cases) {
        PtyPair pty;
        CSerial serial;
        ASSERT_EQ(serial.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
        BackgroundCall call([&] { return c.call(serial); });
        // Close comes only once the call is pending, so the test covers waking a wait rather than
        // refusing a later call.
        ASSERT_TRUE(call.WaitUntilPending()) << c.what;
        EXPECT_EQ(serial.Close(), 0) << c.what;
        EXPECT_FALSE(serial.IsOpen()) << c.what;
        EXPECT_EQ(call.Join(), ECANCELED) << c.what;
        // 10 s is well below the 20 s time-out, so a call that only ended at its time-out fails
        // here.
        EXPECT_LT(call.Duration(), 10s) << c.what;
        EXPECT_EQ(serial.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0) << c.what;
    }
}

// The hang-up comes either before WaitEvent or while it waits; both orders must return EIO quickly
// and trace exactly one line.
TEST(SerialLine, WaitEventOnAHungUpLineFailsAtOnce) {
    for (const bool whileWaiting : {false, true}) {
        PtyPair pty;
        CSerial serial;
        ASSERT_EQ(serial.Open(pty.DevicePath().c_str(), 2048, 2048, true), 0);
        ASSERT_EQ(serial.SetMask(EV_RXCHAR), 0);
        TraceCapture trace;
        if (!whileWaiting) {
            pty.Hangup();
        }
        BackgroundCall wait([&] { return serial.WaitEvent(nullptr, 20000); });
        if (whileWaiting) {
            ASSERT_TRUE(wait.WaitUntilPending());
            pty.Hangup();
        }
        EXPECT_EQ(wait.Join(), EIO) << whileWaiting;
        EXPECT_LT(wait.Duration(), 10s) << whileWaiting;
        EXPECT_EQ(trace.Messages(),
                  std::vector<std::string>{"CSerial::WaitEvent - Unable to wait for COM event: Input/output error\n"})
            << whileWaiting;
    }
}

// After a hang-up, each call must return EIO, leave GetLastResult at EIO, and trace exactly one
// line naming the method, the step that failed and the system's error text.
TEST_F(OpenPort, EveryFailureOnAHungUpLineIsTracedOnceWithItsReason) {
    struct Case {
        const char* line;
        std::function<SerialResult()> call;
    };
    std::uint8_t buffer[24] = {};
    const Case cases[] = {
        {"CSerial::Setup - Unable to read the line settings: Input/output error\n",
         [&] { return m_serial.Setup(9600, 8, NOPARITY, ONESTOPBIT); }},
        {"CSerial::SetupHandshaking - Unable to read the line settings: Input/output error\n",
         [&] { return m_serial.SetupHandshaking(HandshakeOff); }},
        {"CSerial::Purge - Unable to purge the port: Input/output error\n", [&] { return m_serial.Purge(); }},
        {"CSerial::Break - Unable to set the break: Input/output error\n", [&] { return m_serial.Break(); }},
        {"CSerial::GetError - Unable to read the line error counts: Input/output error\n",
         [&] {
             // GetError's own return value is not a status, so this case reports GetLastResult
             // instead.
             m_serial.GetError();
             return m_serial.GetLastResult();
         }},
        {"CSerial::DiscardInput - Unable to count the waiting bytes: Input/output error\n",
         [&] { return m_serial.DiscardInput(); }},
        {"CSerial::Write - Unable to write the data: Input/output error\n",
         [&] { return m_serial.Write(buffer, 24, nullptr, nullptr, 1000); }},
        {"CSerial::Read - Unable to read the data: Input/output error\n",
         [&] { return m_serial.Read(buffer, 24, nullptr, nullptr, 1000); }},
    };
    m_pty.Hangup();
    for (const Case& c : cases) {
        TraceCapture trace;
        EXPECT_EQ(c.call(), EIO) << c.line;
        EXPECT_EQ(m_serial.GetLastResult(), EIO) << c.line;
        EXPECT_EQ(trace.Messages(), std::vector<std::string>{c.line});
    }
}

}  // namespace
