/*
 * Drives a Linux tty through CSerial, a port class that keeps an interface of result codes, event
 * masks and overlapped results. Open builds everything in an OpeningPort, whose destructor gives
 * back what was taken on any early return: the flock, the UUCP lock file, exclusive mode, a raw
 * line and the eventfds. Only then is the port published under m_useMutex. Each operation on the
 * open port holds a PortUse, and Close raises m_closeWake, waits until no use is left, and only
 * then closes the descriptors. All waiting goes through WaitReady. It polls the port together with
 * the close eventfd and a wake eventfd: m_hevtOverlapped for writes and events, m_hevtOverlapped1
 * for reads, hang-up and settling. AbortPending raises the wake eventfds and ClearAbort drains
 * them. Every call records its outcome through SetResult or Fail.
 */
#include "serial/Serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/Deadline.h"
#include "serial/PortLock.h"
#include "serial/SerialTrace.h"

namespace {

// In gap mode, a read that has received at least one byte ends after this many milliseconds of
// silence.
constexpr std::uint32_t kGapMs = 30;
// Read fills the caller's buffer with this byte first, so bytes that never arrived hold a known
// value.
constexpr std::uint8_t kFiller = 0xDC;

// Only rates in the table are accepted, as an exact match; any other rate makes SpeedFor return
// false, and Setup then fails with EINVAL.
bool SpeedFor(std::uint32_t baud, speed_t& speed) {
    struct Rate {
        std::uint32_t bps;
        speed_t code;
    };
    // Each bit rate is paired with the termios speed constant that cfsetispeed and cfsetospeed
    // expect.
    static constexpr Rate kRates[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
    };
    for (const Rate& rate : kRates) {
        if (rate.bps == baud) {
            speed = rate.code;
            return true;
        }
    }
    return false;
}

// termios has character sizes 5 to 8 only; any other count is refused.
std::optional<tcflag_t> SizeFlags(std::uint8_t dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        case 8:
            return CS8;
        default:
            return std::nullopt;
    }
}

// CMSPAR turns parity into a fixed bit: with PARODD it is mark (always 1), without it space
// (always 0).
std::optional<tcflag_t> ParityFlags(std::uint8_t parity) {
    switch (parity) {
        case NOPARITY:
            return 0;
        case ODDPARITY:
            return PARENB | PARODD;
        case EVENPARITY:
            return PARENB;
        case MARKPARITY:
            return PARENB | PARODD | CMSPAR;
        case SPACEPARITY:
            return PARENB | CMSPAR;
        default:
            return std::nullopt;
    }
}

// Raw 8N1 with no flow control, whatever the line's previous user left behind: a three-wire module
// never raises CTS, and XON/XOFF would hold back or swallow 0x11 and 0x13 inside binary packets.
void MakeKnownLine(termios& settings) {
    ::cfmakeraw(&settings);
    // cfmakeraw clears IXON but leaves IXOFF, IXANY and INPCK as the previous user set them, so
    // they are cleared here.
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IUCLC);
    // cfmakeraw leaves CRTSCTS and CSTOPB alone, and the parity mode bits are cleared along with
    // them.
    settings.c_cflag &= ~(CRTSCTS | CSTOPB | PARODD | CMSPAR);
    // CLOCAL makes the line ignore the modem control lines, so a missing carrier neither blocks
    // nor hangs up the port. CREAD turns the receiver on.
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // With VMIN and VTIME both zero and O_NONBLOCK set, read returns at once with what is queued;
    // all waiting is done by poll.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

// The eventfd is non-blocking: the first read empties its counter and the next one fails with
// EAGAIN, which ends the loop.
void DrainEvent(int fd) {
    if (fd >= 0) {
        eventfd_t value = 0;
        while (eventfd_read(fd, &value) == 0) {
        }
    }
}

// Sets the number to -1 so that a second call does nothing.
void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// This is the GNU form of strerror_r, which returns a pointer either into scratch or to a fixed
// string. The text is copied into the std::string before scratch goes out of scope.
std::string ReasonText(int error) {
    char scratch[128];
    return ::strerror_r(error, scratch, sizeof scratch);
}

// What Open has taken so far; given back on every failure exit, exclusivity included (it belongs to
// the tty and would outlive this descriptor while any other one is open).
struct OpeningPort {
    int fd = -1;
    // true only when TIOCEXCL succeeded, so the destructor clears exclusive mode only if this open
    // set it.
    bool exclusive = false;
    int writeWake = -1;
    int readWake = -1;
    int closeWake = -1;
    // Destroyed after the destructor's body has run, so its lock file is released after the
    // descriptors are closed.
    PortLock lock;

    OpeningPort() = default;
    OpeningPort(const OpeningPort&) = delete;
    OpeningPort& operator=(const OpeningPort&) = delete;
    // Exclusive mode is cleared before the tty descriptor is closed, because the ioctl needs that
    // descriptor.
    ~OpeningPort() {
        if (exclusive) {
            ::ioctl(fd, TIOCNXCL);
        }
        CloseIfOpen(writeWake);
        CloseIfOpen(readWake);
        CloseIfOpen(closeWake);
        CloseIfOpen(fd);
    }
};

}  // namespace

// An operation that works on the open port, for as long as it runs. Close waits until none is left.
class CSerial::PortUse {
public:
    // The check and the increment happen together under m_useMutex with m_closing, so Close cannot
    // begin between them. line defaults to the caller's line, which ends up in the trace.
    PortUse(CSerial& serial, const char* operation, int line = __builtin_LINE()) : m_serial(serial) {
        {
            std::lock_guard lock(serial.m_useMutex);
            // An operation is refused both on a closed port and on one Close is tearing down.
            m_entered = serial.m_hPort.load() >= 0 && !serial.m_closing;
            if (m_entered) {
                ++serial.m_uses;
            }
        }
        if (!m_entered) {
            // The operation then returns GetLastResult, which now holds ERROR_INVALID_HANDLE.
            serial.Fail((std::string(operation) + " - Device is not opened").c_str(), ERROR_INVALID_HANDLE, line);
        }
    }
    ~PortUse() {
        if (m_entered) {
            std::lock_guard lock(m_serial.m_useMutex);
            // The last use to leave wakes Close, which waits on m_usesEnded for the count to reach
            // zero.
            if (--m_serial.m_uses == 0) {
                m_serial.m_usesEnded.notify_all();
            }
        }
    }
    PortUse(const PortUse&) = delete;
    PortUse& operator=(const PortUse&) = delete;

    bool Entered() const { return m_entered; }

private:
    CSerial& m_serial;
    bool m_entered = false;
};

CSerial::CSerial() = default;

CSerial::~CSerial() {
    if (IsOpen()) {
        SERIAL_TRACE("CSerial::~CSerial - Serial port not closed\n");
        // A port still open is closed here, so its descriptors, exclusive mode and lock file are
        // given back.
        Close();
    }
}

SerialResult CSerial::SetResult(SerialResult result) {
    // SetResult clears the system error, so GetLastOsError is nonzero only after a Fail that
    // carried one.
    m_lError.store(result, std::memory_order_relaxed);
    m_osError.store(0, std::memory_order_relaxed);
    return result;
}

SerialResult CSerial::Fail(const char* message, SerialResult code, int line) {
    SerialTrace(line, (std::string(message) + "\n").c_str());
    return SetResult(code);
}

// With an OsError, the result code is the errno itself, and m_osError keeps it for
// DescribeOpenFailure.
SerialResult CSerial::Fail(const char* message, OsError error, int line) {
    SerialTrace(line, (std::string(message) + ": " + ReasonText(error.code) + "\n").c_str());
    SetResult(error.code);
    m_osError.store(error.code, std::memory_order_relaxed);
    return error.code;
}

SerialResult CSerial::Open(const char* device, std::uint32_t dwInQueue, std::uint32_t dwOutQueue, bool fOverlapped) {
    // The result and any earlier lock refusal are cleared first, so neither survives from a
    // previous call.
    SetResult(ERROR_SUCCESS);
    m_lockRefusal.reset();
    if (IsOpen()) {
        return Fail("CSerial::Open - Port already opened", ERROR_ALREADY_INITIALIZED);
    }

    OpeningPort port;
    // O_NONBLOCK keeps the open from waiting for a carrier and makes every read and write return
    // at once. O_NOCTTY keeps the port from becoming this process's controlling terminal.
    port.fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port.fd < 0) {
        return Fail("CSerial::Open - Unable to open port", OsError{errno});
    }
    // TIOCEXCL keeps other users out; flock also stops root and other descriptors of this process.
    if (::flock(port.fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK becomes EBUSY, so DescribeOpenFailure reports the port as in use.
        return Fail("CSerial::Open - Unable to open port", OsError{errno == EWOULDBLOCK ? EBUSY : errno});
    }
    termios settings{};
    // A path that is not a tty fails here, typically with ENOTTY, which is reported as "not a
    // serial device".
    if (::tcgetattr(port.fd, &settings) != 0) {
        return Fail("CSerial::Open - Unable to open port", OsError{errno});
    }
    // The lock file is tried only after the flock is held. The refusal's osError is EBUSY for a
    // held lock, or the errno of a lock file that could not be read.
    if ((m_lockRefusal = port.lock.Take(device))) {
        return Fail(("CSerial::Open - Port is locked by " + m_lockRefusal->lockFile).c_str(),
                    OsError{m_lockRefusal->osError});
    }
    // Exclusive mode stops no root process: a port another program took so is asked about. Exclusive mode
    // whose holder's lock names a process that is gone (killed while it held the port) was left by no one.
    int exclusive = 0;
    // TIOCGEXCL tells whether some other opener set exclusive mode. When the lock found belonged
    // to a dead process, its exclusive mode is ignored. If the ioctl itself fails, the check is
    // skipped.
    if (::ioctl(port.fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0 && !port.lock.FoundStale()) {
        return Fail("CSerial::Open - Port is in exclusive use", OsError{EBUSY});
    }
    // Recorded so that any failure below clears exclusive mode again through OpeningPort.
    port.exclusive = ::ioctl(port.fd, TIOCEXCL) == 0;
    // Linux keeps no stored default configuration of a port: a known line takes its place.
    MakeKnownLine(settings);
    if (::tcsetattr(port.fd, TCSANOW, &settings) != 0) {
        return Fail("CSerial::Open - Unable to setup the COM-port", OsError{errno});
    }
    // Bytes that arrived while nobody had the port open are not part of this session.
    ::tcflush(port.fd, TCIFLUSH);
    // The queue was just flushed, so the first Read polls before it tries a read.
    m_inputDrained.store(true, std::memory_order_relaxed);

    SERIAL_CHECK(m_hevtOverlapped == -1);
    // The wake eventfds exist only in overlapped mode. Without them, Read, Write and WaitEvent
    // accept no overlapped result and no finite time-out.
    if (fOverlapped && (port.writeWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) < 0) {
        return Fail("CSerial::Open - Unable to create event", OsError{errno});
    }
    SERIAL_CHECK(m_hevtOverlapped1 == -1);
    if (fOverlapped && (port.readWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) < 0) {
        return Fail("CSerial::Open - Unable to create event", OsError{errno});
    }
    // The close eventfd is always made, because Close relies on it to wake every waiter.
    if ((port.closeWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) < 0) {
        return Fail("CSerial::Open - Unable to create event", OsError{errno});
    }

    // A tty's driver queues are fixed on Linux; the requested sizes are only checked.
    if (dwInQueue != 0 || dwOutQueue != 0) {
        // The sizes are only checked, and only when at least one of them is given.
        SERIAL_CHECK(dwInQueue >= 16);
        SERIAL_CHECK(dwOutQueue >= 16);
    }

    serial_icounter_struct counters{};
    // These counts are the baseline against which GetError reports changes. Where the ioctl is not
    // supported, a zero baseline is used.
    if (::ioctl(port.fd, TIOCGICOUNT, &counters) == 0) {
        m_lastCounts = {counters.frame, counters.overrun, counters.parity, counters.brk, counters.buf_overrun};
    } else {
        m_lastCounts = {};
    }

    {
        // Publishing under m_useMutex means a PortUse sees either the whole open port or none of
        // it. Each exchange leaves -1 or false in OpeningPort, so its destructor gives back
        // nothing that is now in use.
        std::lock_guard lock(m_useMutex);
        m_hevtOverlapped = std::exchange(port.writeWake, -1);
        m_hevtOverlapped1 = std::exchange(port.readWake, -1);
        m_closeWake = std::exchange(port.closeWake, -1);
        m_abortRaised = false;
        port.exclusive = false;
        m_lock = std::move(port.lock);
        m_hPort.store(std::exchange(port.fd, -1));
    }

    // Both calls go through PortUse and so need the published port. GetLastResult then holds the
    // result of the last of them.
    SetMask(EV_RXCHAR | EV_BREAK | EV_ERR);
    SetupReadTimeouts(ReadTimeoutGap);
    return GetLastResult();
}

SerialResult CSerial::Close() {
    SetResult(ERROR_SUCCESS);
    std::unique_lock lock(m_useMutex);
    // A port that is closed, or that another thread is already closing, counts as success.
    if (m_hPort.load() < 0 || m_closing) {
        lock.unlock();
        SERIAL_TRACE("CSerial::Close - Method called when device is not open\n");
        return ERROR_SUCCESS;
    }
    // A Read, Write or WaitEvent of another thread may be waiting on these descriptors, and closing one
    // does not wake a poll() (its number could even be reused): wake them, and close once they left.
    m_closing = true;
    // The eventfd's POLLIN ends every WaitReady poll at once, with WaitOutcome::Woken.
    eventfd_write(m_closeWake, 1);
    // The wait releases the mutex while it sleeps. New operations are already refused because
    // m_closing is set.
    m_usesEnded.wait(lock, [this] { return m_uses == 0; });
    CloseIfOpen(m_hevtOverlapped);
    CloseIfOpen(m_hevtOverlapped1);
    CloseIfOpen(m_closeWake);
    // m_hPort becomes -1 before the close, so nothing can pick up a number the system may reuse.
    const int port = m_hPort.exchange(-1);
    // Exclusivity belongs to the tty, not to this descriptor: give it back before closing.
    ::ioctl(port, TIOCNXCL);
    ::close(port);
    // The lock file is removed only after the tty is closed.
    m_lock.Release();
    // Cleared so that a port opened later accepts operations again.
    m_closing = false;
    return ERROR_SUCCESS;
}

SerialResult CSerial::Setup(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t parity, std::uint8_t stopBits) {
    SetResult(ERROR_SUCCESS);
    const PortUse use(*this, "CSerial::Setup");
    if (!use.Entered()) {
        return GetLastResult();
    }
    termios settings{};
    // The current settings are read first, so only speed, size, parity and stop bits change; the
    // handshake and raw settings stay.
    if (::tcgetattr(m_hPort, &settings) != 0) {
        return Fail("CSerial::Setup - Unable to read the line settings", OsError{errno});
    }
    speed_t speed = B0;
    const std::optional<tcflag_t> size = SizeFlags(dataBits);
    const std::optional<tcflag_t> parityFlags = ParityFlags(parity);
    // Example: 9600, 8, EVENPARITY, ONESTOPBIT gives B9600, CS8 and PARENB with CSTOPB clear,
    // while 250000 bps is refused.
    if (!SpeedFor(baudRate, speed) || !size || !parityFlags || stopBits > TWOSTOPBITS) {
        return Fail("CSerial::Setup - Line settings not supported", EINVAL);
    }
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    // All size, parity and stop bits are cleared before the new ones are set, so nothing from the
    // earlier setting remains.
    settings.c_cflag = (settings.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) | *size | *parityFlags;
    // A tty has no one-and-a-half stop bits; two is the nearest it can send.
    if (stopBits != ONESTOPBIT) {
        settings.c_cflag |= CSTOPB;
    }
    // INPCK turns parity checking of received bytes on only when parity is used.
    if (parity != NOPARITY) {
        settings.c_iflag |= INPCK;
    } else {
        settings.c_iflag &= ~INPCK;
    }
    if (::tcsetattr(m_hPort, TCSANOW, &settings) != 0) {
        return Fail("CSerial::Setup - Unable to set the line settings", OsError{errno});
    }
    return ERROR_SUCCESS;
}

SerialResult CSerial::SetMask(std::uint32_t mask) {
    SetResult(ERROR_SUCCESS);
    const PortUse use(*this, "CSerial::SetMask");
    if (!use.Entered()) {
        return GetLastResult();
    }
    // The mask is only stored: WaitForEvent checks it for EV_RXCHAR, and GetEventType filters
    // reported events through it.
    m_dwMask = mask;
    return ERROR_SUCCESS;
}

CSerial::Wait CSerial::WaitReady(short events, int wakeFd, const Deadline& until) {
    // The wake descriptor goes last and is left out when it is -1.
    pollfd fds[3] = {{m_hPort, events, 0}, {m_closeWake, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 3 : 2;
    // Whatever the deadline, a signal or a poll ending early comes back as Again, and callers loop
    // with the same deadline.
    const int ready = ::poll(fds, count, until.PollTimeout());
    if (ready < 0) {
        return errno == EINTR ? Wait{WaitOutcome::Again} : Wait{WaitOutcome::Failed, 0, errno};
    }
    // Close or an abort wins over the port's own readiness, even when data is waiting.
    if ((fds[1].revents & POLLIN) != 0 || (count == 3 && (fds[2].revents & POLLIN) != 0)) {
        return {WaitOutcome::Woken, 0, ECANCELED};
    }
    if (ready == 0) {
        // One poll() may end before a long deadline: only a passed deadline is a time-out.
        return {until.Passed() ? WaitOutcome::TimedOut : WaitOutcome::Again};
    }
    // Only the port's revents are passed on; callers decide which bits count.
    return {WaitOutcome::Ready, fds[0].revents};
}

SerialResult CSerial::WaitEvent(SerialOverlapped* lpOverlapped, std::uint32_t dwTimeout) {
    SetResult(ERROR_SUCCESS);
    const PortUse use(*this, "CSerial::WaitEvent");
    if (!use.Entered()) {
        return GetLastResult();
    }
    // Without overlapped mode, only an infinite wait with no overlapped result is allowed.
    if (m_hevtOverlapped < 0 && (lpOverlapped != nullptr || dwTimeout != INFINITE_TIMEOUT)) {
        return Fail("CSerial::WaitEvent - Overlapped I/O is disabled, specified parameters are illegal.",
                    ERROR_INVALID_FUNCTION);
    }
    const SerialResult result = WaitForEvent(dwTimeout);
    if (lpOverlapped != nullptr) {
        lpOverlapped->result = result;
    }
    return SetResult(result);
}

SerialResult CSerial::WaitForEvent(std::uint32_t timeout) {
    const Deadline deadline = Deadline::After(timeout);
    // Without EV_RXCHAR in the mask, no event is asked for, and poll reports only an error or a
    // hang-up of the line.
    const short events = (m_dwMask & EV_RXCHAR) != 0 ? POLLIN : 0;
    for (;;) {
        const Wait wait = WaitReady(events, m_hevtOverlapped, deadline);
        switch (wait.outcome) {
            case WaitOutcome::Again:
                break;
            case WaitOutcome::TimedOut:
                return SetResult(ERROR_TIMEOUT);
            case WaitOutcome::Woken:
            case WaitOutcome::Failed:
                // Woken carries ECANCELED, so an abort or a Close ends the wait as a failure with
                // that code.
                return Fail("CSerial::WaitEvent - Unable to wait until COM event has arrived", OsError{wait.error});
            case WaitOutcome::Ready:
                // A hung-up line has no events left to give: a caller that loops on WaitEvent must hear of it.
                if ((wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                    return Fail("CSerial::WaitEvent - Unable to wait for COM event", OsError{EIO});
                }
                if ((wait.revents & POLLIN) != 0) {
                    // GetEventType reports this event once and then clears it.
                    m_dwEvent = EV_RXCHAR;
                    return ERROR_SUCCESS;
                }
                // Readiness without POLLIN or an error bit polls again with the same deadline.
                break;
        }
    }
}

SerialResult CSerial::WaitHangup(std::uint32_t dwTimeout) {
    SetResult(ERROR_SUCCESS);
    const PortUse use(*this, "CSerial::WaitHangup");
    if (!use.Entered()) {
        return GetLastResult();
    }
    const Deadline deadline = Deadline::After(dwTimeout);
    for (;;) {
        // No event asked for: poll reports only a hang-up or an error of the line.
        const Wait wait = WaitReady(0, m_hevtOverlapped1, deadline);
        switch (wait.outcome) {
            case WaitOutcome::Again:
                break;
            case WaitOutcome::TimedOut:
                return SetResult(ERROR_TIMEOUT);
            case WaitOutcome::Woken:
                // Being woken is an outcome here, not a failure: nothing is traced and m_osError
                // stays 0.
                return SetResult(ECANCELED);
            case WaitOutcome::Failed:
                return Fail("CSerial::WaitHangup - Unable to wait for the line", OsError{wait.error});
            case WaitOutcome::Ready:
                // With no events asked for, Ready can only mean POLLERR, POLLHUP or POLLNVAL.
                return Fail("CSerial::WaitHangup - The line has hung up", OsError{EIO});
        }
    }
}

SerialResult CSerial::SetupHandshaking(int mode) {
    SetResult(ERROR_SUCCESS);
    const PortUse use(*this, "CSerial::SetupHandshaking");
    if (!use.Entered()) {
        return GetLastResult();
    }
    // Any other mode is rejected with E_INVALIDARG, and the line is left as it was.
    if (mode != HandshakeOff && mode != HandshakeHardware && mode != HandshakeSoftware) {
        SERIAL_CHECK(false);
        return SetResult(E_INVALIDARG);
    }
    termios settings{};
    if (::tcgetattr(m_hPort, &settings) != 0) {
        return Fail("CSerial::SetupHandshaking - Unable to read the line settings", OsError{errno});
    }
    // Both kinds of flow control are cleared before the chosen one is set, so switching modes
    // leaves none of the old one.
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF);
    if (mode == HandshakeHardware) {
        settings.c_cflag |= CRTSCTS;
    } else if (mode == HandshakeSoftware) {
        settings.c_iflag |= IXON | IXOFF;
    }
    if (::tcsetattr(m_hPort, TCSANOW, &settings) != 0) {
        return Fail("CSerial::SetupHandshaking - Unable to set the line settings", OsError{errno});
    }
    // Without hardware handshake the modem lines are held inactive; a pty has none, hence no check.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_hPort, mode == HandshakeHardware ? TIOCMBIS : TIOCMBIC, &lines);
    return ERROR_SUCCESS;
}

SerialResult CSerial::SetupReadTimeouts(int mode) {
    SetResult(ERROR_SUCCESS);
    const PortUse use(*this, "CSerial::SetupReadTimeouts");
    if (!use.Entered()) {
        return GetLastResult();
    }
    if (mode != ReadTimeoutGap && mode != ReadTimeoutFull) {
        SERIAL_CHECK(false);
        return SetResult(E_INVALIDARG);
    }
    // Only stored; ReadBytes reads it on each call.
    m_readTimeoutMode = mode;
    return ERROR_SUCCESS;
}

SerialResult CSerial::WriteBytes(const std::uint8_t* data, std::size_t size, std::uint32_t timeout,
                                 std::uint32_t& count) {
    // One write at a time, so the bytes of two threads' Writes never interleave on the line.
    std::lock_guard lock(m_writeMutex);
    const Deadline deadline = Deadline::After(timeout);
    std::size_t sent = 0;
    while (sent < size) {
        // A non-blocking write may take only part of the data; the loop continues from where it
        // stopped.
        const ssize_t written = ::write(m_hPort, data + sent, size - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return Fail("CSerial::Write - Unable to write the data", OsError{errno});
        }
        // The deadline covers the whole write, not each wait.
        const Wait wait = WaitReady(POLLOUT, m_hevtOverlapped, deadline);
        switch (wait.outcome) {
            case WaitOutcome::Again:
                break;
            case WaitOutcome::TimedOut:
                return SetResult(ERROR_TIMEOUT);
            case WaitOutcome::Woken:
            case WaitOutcome::Failed:
                return Fail("CSerial::Write - Unable to wait until data has been sent", OsError{wait.error});
            case WaitOutcome::Ready:
                // POLLOUT together with an error bit goes back to write, which then reports the
                // real errno.
                if ((wait.revents & POLLOUT) == 0 && (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                    return Fail("CSerial::Write - Unable to write the data", OsError{EIO});
                }
                break;
        }
    }
    count = static_cast<std::uint32_t>(sent);
    return ERROR_SUCCESS;
}

SerialResult CSerial::Write(const void* pData, std::int32_t iLen, std::uint32_t* pdwWritten,
                            SerialOverlapped* lpOverlapped, std::uint32_t dwTimeout) {
    // An overlapped call must also give a count pointer.
    SERIAL_CHECK(!lpOverlapped || pdwWritten);
    SetResult(ERROR_SUCCESS);
    std::uint32_t localCount = 0;
    // Without a pointer from the caller, the count goes to a local variable, so the code below can
    // always write through count.
    std::uint32_t& count = pdwWritten != nullptr ? *pdwWritten : localCount;
    count = 0;
    const PortUse use(*this, "CSerial::Write");
    if (!use.Entered()) {
        return GetLastResult();
    }
    if (m_hevtOverlapped < 0 && (lpOverlapped != nullptr || dwTimeout != INFINITE_TIMEOUT)) {
        return Fail("CSerial::Write - Overlapped I/O is disabled, specified parameters are illegal.",
                    ERROR_INVALID_FUNCTION);
    }
    // A negative length is treated as zero, and WriteBytes then returns success at once with count
    // 0.
    const std::size_t size = iLen > 0 ? static_cast<std::size_t>(iLen) : 0;
    const SerialResult result = WriteBytes(static_cast<const std::uint8_t*>(pData), size, dwTimeout, count);
    if (lpOverlapped != nullptr) {
        *lpOverlapped = {count, result};
    }
    return SetResult(result);
}

SerialResult CSerial::ReadBytes(std::uint8_t* data, std::size_t size, std::uint32_t timeout, std::uint32_t& count) {
    const Deadline total = Deadline::After(timeout);
    // In ReadTimeoutFull mode, gap is never set, so only the total time-out ends a short read.
    const bool gapEndsRead = m_readTimeoutMode == ReadTimeoutGap;
    std::optional<Deadline> gap;  // 30 ms after the last byte, once one has come
    std::size_t got = 0;
    // A read that finds nothing costs a call for nothing: read first only where input may already wait.
    bool tryRead = !m_inputDrained.load(std::memory_order_relaxed);
    bool readable = false;  // poll() has just reported input
    while (got < size) {
        if (tryRead) {
            // expectInput is true only for the read that follows a poll which reported POLLIN.
            const bool expectInput = std::exchange(readable, false);
            const std::size_t asked = size - got;
            const ssize_t received = ::read(m_hPort, data + got, asked);
            if (received > 0) {
                got += static_cast<std::size_t>(received);
                if (gapEndsRead) {
                    gap = Deadline::After(kGapMs);
                }
                // Less than asked for: the queue is empty now, and only a wait brings more.
                tryRead = static_cast<std::size_t>(received) == asked;
                m_inputDrained.store(!tryRead, std::memory_order_relaxed);
                continue;
            }
            if (received == 0 && expectInput) {
                // Readable, yet nothing to read: the other end has hung up.
                return Fail("CSerial::Read - Unable to read the data", OsError{EIO});
            }
            if (received < 0 && errno == EINTR) {
                continue;
            }
            if (received < 0 && errno != EAGAIN) {
                return Fail("CSerial::Read - Unable to read the data", OsError{errno});
            }
            // EAGAIN, or 0 bytes with no poll before it, only means the queue is empty.
            m_inputDrained.store(true, std::memory_order_relaxed);
        }
        // Once a byte has come, the wait ends at whichever of the gap and the total deadline comes
        // first.
        const Deadline until = gap ? Deadline::Earlier(*gap, total) : total;
        const Wait wait = WaitReady(POLLIN, m_hevtOverlapped1, until);
        switch (wait.outcome) {
            case WaitOutcome::Again:
                break;
            case WaitOutcome::TimedOut:
                // Example: with a total of 1000 ms and bytes at 100 ms followed by silence, the
                // gap passes at about 130 ms, and the read succeeds with the bytes it has. If the
                // total passes first, ERROR_TIMEOUT is returned without setting count.
                if (gap && gap->Before(total)) {
                    count = static_cast<std::uint32_t>(got);  // 30 ms of silence after a byte: complete
                    return ERROR_SUCCESS;
                }
                return SetResult(ERROR_TIMEOUT);
            case WaitOutcome::Woken:
            case WaitOutcome::Failed:
                return Fail("CSerial::Read - Unable to wait until data has been read", OsError{wait.error});
            case WaitOutcome::Ready:
                // POLLIN makes the next loop pass read, and that read is the one that checks for a
                // hang-up.
                readable = (wait.revents & POLLIN) != 0;
                if (!readable && (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                    return Fail("CSerial::Read - Unable to read the data", OsError{EIO});
                }
                // Readiness with neither POLLIN nor an error bit gives no read, just another poll.
                tryRead = readable;
                break;
        }
    }
    // Reached only when the buffer is full.
    count = static_cast<std::uint32_t>(got);
    return ERROR_SUCCESS;
}

SerialResult CSerial::Read(void* pData, std::int32_t iLen, std::uint32_t* pdwRead, SerialOverlapped* lpOverlapped,
                           std::uint32_t dwTimeout) {
    SERIAL_CHECK(!lpOverlapped || pdwRead);
    SetResult(ERROR_SUCCESS);
    std::uint32_t localCount = 0;
    std::uint32_t& count = pdwRead != nullptr ? *pdwRead : localCount;
    count = 0;
    const PortUse use(*this, "CSerial::Read");
    if (!use.Entered()) {
        return GetLastResult();
    }
    const std::size_t size = iLen > 0 ? static_cast<std::size_t>(iLen) : 0;
    auto* bytes = static_cast<std::uint8_t*>(pData);
    // The fill happens before the overlapped check, so even a refused call leaves the buffer
    // filled.
    std::memset(bytes, kFiller, size);
    // Read depends on the read-side wake eventfd, not on the write-side one Write checks.
    if (m_hevtOverlapped1 < 0 && (lpOverlapped != nullptr || dwTimeout != INFINITE_TIMEOUT)) {
        return Fail("CSerial::Read - Overlapped I/O is disabled, specified parameters are illegal.",
                    ERROR_INVALID_FUNCTION);
    }
    const SerialResult result = ReadBytes(bytes, size, dwTimeout, count);
    if (lpOverlapped != nullptr) {
        *lpOverlapped = {count, result};
    }
    return SetResult(result);
}

SerialResult CSerial::DiscardInput(std::uint32_t* pdwDiscarded) {
    SetResult(ERROR_SUCCESS);
    std::uint32_t localCount = 0;
    std::uint32_t& count = pdwDiscarded != nullptr ? *pdwDiscarded : localCount;
    count = 0;
    const PortUse use(*this, "CSerial::DiscardInput");
    if (!use.Entered()) {
        return GetLastResult();
    }
    int waiting = 0;
    // FIONREAD counts the bytes queued now, so the flush happens only when there is something to
    // flush.
    if (::ioctl(m_hPort, FIONREAD, &waiting) != 0) {
        return Fail("CSerial::DiscardInput - Unable to count the waiting bytes", OsError{errno});
    }
    // Nothing waits before almost every command: then there is nothing to flush either.
    if (waiting > 0) {
        if (::tcflush(m_hPort, TCIFLUSH) != 0) {
            return Fail("CSerial::DiscardInput - Unable to discard the waiting bytes", OsError{errno});
        }
        // The count is taken before the flush; bytes arriving in between are flushed too but not
        // counted.
        count = static_cast<std::uint32_t>(waiting);
        SERIAL_TRACE(("CSerial::DiscardInput - Discarded " + std::to_string(waiting) + " waiting bytes\n").c_str());
    }
    // The queue is empty either way, so the next Read polls first.
    m_inputDrained.store(true, std::memory_order_relaxed);
    return ERROR_SUCCESS;
}

SerialResult CSerial::Purge() {
    SetResult(ERROR_SUCCESS);
    const PortUse use(*this, "CSerial::Purge");
    if (!use.Entered()) {
        return GetLastResult();
    }
    // TCIOFLUSH drops both the unread input and the output not yet sent.
    if (::tcflush(m_hPort, TCIOFLUSH) != 0) {
        return Fail("CSerial::Purge - Unable to purge the port", OsError{errno});
    }
    return ERROR_SUCCESS;
}

SerialResult CSerial::Break() {
    SetResult(ERROR_SUCCESS);
    const PortUse use(*this, "CSerial::Break");
    if (!use.Entered()) {
        return GetLastResult();
    }
    if (::ioctl(m_hPort, TIOCSBRK) != 0) {
        return Fail("CSerial::Break - Unable to set the break", OsError{errno});
    }
    // The 100 ms of break is slept inside PortUse, so a Close meanwhile waits until the break is
    // cleared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::ioctl(m_hPort, TIOCCBRK) != 0) {
        return Fail("CSerial::Break - Unable to clear the break", OsError{errno});
    }
    return ERROR_SUCCESS;
}

std::uint32_t CSerial::GetEventType() {
    // Runs without PortUse and clears m_dwEvent, so each event is reported once. Example:
    // m_dwEvent EV_RXCHAR with EV_RXCHAR in the mask returns EV_RXCHAR.
    const std::uint32_t events = m_dwEvent & m_dwMask;
    if (events == 0) {
        char message[80];
        std::snprintf(message, sizeof message, "CSerial::GetEventType - Event %08Xh not within mask %08Xh.\n",
                      m_dwEvent, m_dwMask);
        SERIAL_TRACE(message);
    }
    m_dwEvent = 0;
    return events;
}

std::uint32_t CSerial::GetError() {
    SetResult(ERROR_SUCCESS);
    const PortUse use(*this, "CSerial::GetError");
    if (!use.Entered()) {
        // 0 stands both for "no errors" and for a closed port; GetLastResult tells them apart.
        return 0;
    }
    serial_icounter_struct counters{};
    if (::ioctl(m_hPort, TIOCGICOUNT, &counters) != 0) {
        Fail("CSerial::GetError - Unable to read the line error counts", OsError{errno});
        return 0;
    }
    std::uint32_t flags = 0;
    // Each flag means its counter changed since the last call or since Open. Example: overrun
    // going from 3 to 5 sets CE_OVERRUN once, and the next call sets it only if the count changes
    // again.
    if (counters.buf_overrun != m_lastCounts.bufferOverrun)
        flags |= CE_RXOVER;
    if (counters.overrun != m_lastCounts.overrun)
        flags |= CE_OVERRUN;
    if (counters.parity != m_lastCounts.parity)
        flags |= CE_RXPARITY;
    if (counters.frame != m_lastCounts.frame)
        flags |= CE_FRAME;
    if (counters.brk != m_lastCounts.brk)
        flags |= CE_BREAK;
    // The new counts become the baseline for the next call.
    m_lastCounts = {counters.frame, counters.overrun, counters.parity, counters.brk, counters.buf_overrun};
    return flags;
}

void CSerial::AbortPending() {
    std::lock_guard lock(m_useMutex);
    // An eventfd stays readable until drained, so every later Read, Write or wait on these
    // descriptors is woken at once until ClearAbort runs.
    if (m_hevtOverlapped >= 0) {
        eventfd_write(m_hevtOverlapped, 1);
        m_abortRaised = true;
    }
    if (m_hevtOverlapped1 >= 0) {
        eventfd_write(m_hevtOverlapped1, 1);
        m_abortRaised = true;
    }
}

void CSerial::ClearAbort() {
    std::lock_guard lock(m_useMutex);
    // Cleared before every exchange, raised seldom: only a raised abort costs a call.
    if (std::exchange(m_abortRaised, false)) {
        DrainEvent(m_hevtOverlapped);
        DrainEvent(m_hevtOverlapped1);
    }
}

SerialResult CSerial::SettleInput(std::uint32_t dwQuiet, std::uint32_t dwBound, std::uint32_t* pdwDiscarded) {
    SetResult(ERROR_SUCCESS);
    std::uint32_t localCount = 0;
    std::uint32_t& count = pdwDiscarded != nullptr ? *pdwDiscarded : localCount;
    count = 0;
    const PortUse use(*this, "CSerial::SettleInput");
    if (!use.Entered()) {
        return GetLastResult();
    }
    // bound caps the whole call, and quiet restarts with each chunk received. Example: with a
    // quiet time of 50 and a bound of 500, bytes every 20 ms are discarded until 500 ms, while 50
    // ms of silence ends it sooner.
    const Deadline bound = Deadline::After(dwBound);
    Deadline quiet = Deadline::After(dwQuiet);
    std::uint8_t scratch[256];
    bool readable = false;  // poll() has just reported input
    for (;;) {
        const bool expectInput = std::exchange(readable, false);
        // Each chunk of up to 256 bytes is read into scratch and thrown away; only the count is
        // kept.
        const ssize_t received = ::read(m_hPort, scratch, sizeof scratch);
        if (received > 0) {
            count += static_cast<std::uint32_t>(received);
            quiet = Deadline::After(dwQuiet);
            continue;
        }
        // 0 bytes right after poll reported input means a hang-up (EIO). EAGAIN and EINTR only
        // lead to the next poll.
        if ((received == 0 && expectInput) || (received < 0 && errno != EAGAIN && errno != EINTR)) {
            return Fail("CSerial::SettleInput - Unable to read the data", OsError{received == 0 ? EIO : errno});
        }
        const Wait wait = WaitReady(POLLIN, m_hevtOverlapped1, Deadline::Earlier(quiet, bound));
        // Either the quiet time or the bound passing counts as settled and ends in success.
        if (wait.outcome == WaitOutcome::TimedOut) {
            break;
        }
        if (wait.outcome == WaitOutcome::Woken || wait.outcome == WaitOutcome::Failed) {
            return Fail("CSerial::SettleInput - Unable to wait for the line", OsError{wait.error});
        }
        if (wait.outcome == WaitOutcome::Ready) {
            readable = (wait.revents & POLLIN) != 0;
            if (!readable && (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                return Fail("CSerial::SettleInput - Unable to read the data", OsError{EIO});
            }
        }
    }
    // The queue was just read to empty, so the next Read polls first.
    m_inputDrained.store(true, std::memory_order_relaxed);
    if (count > 0) {
        SERIAL_TRACE(("CSerial::SettleInput - Discarded " + std::to_string(count) + " late bytes\n").c_str());
    }
    return ERROR_SUCCESS;
}
