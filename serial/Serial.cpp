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
#include <thread>

#include "serial/SerialTrace.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGapMs = 30;
constexpr std::uint8_t kFiller = 0xDC;

// Milliseconds left before deadline for poll(); -1 waits without limit.
int MillisecondsLeft(bool unlimited, Clock::time_point deadline) {
    if (unlimited) {
        return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    // Round up so that a wait never ends a fraction of a millisecond early.
    return static_cast<int>(left) + 1;
}

bool SpeedFor(std::uint32_t baud, speed_t& speed) {
    struct Rate {
        std::uint32_t bps;
        speed_t code;
    };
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

void DrainEvent(int fd) {
    if (fd >= 0) {
        eventfd_t value = 0;
        while (eventfd_read(fd, &value) == 0) {
        }
    }
}

}  // namespace

CSerial::CSerial() = default;

CSerial::~CSerial() {
    if (IsOpen()) {
        SERIAL_TRACE("CSerial::~CSerial - Serial port not closed\n");
        Close();
    }
}

SerialResult CSerial::SetResult(SerialResult result) {
    m_lError.store(result, std::memory_order_relaxed);
    return result;
}

SerialResult CSerial::CloseAfterFailedOpen(SerialResult error, const char* message) {
    SerialTrace(__LINE__, message);
    if (m_hevtOverlapped >= 0) {
        ::close(m_hevtOverlapped);
        m_hevtOverlapped = -1;
    }
    if (m_hevtOverlapped1 >= 0) {
        ::close(m_hevtOverlapped1);
        m_hevtOverlapped1 = -1;
    }
    ::close(m_hPort);
    m_hPort = -1;
    return SetResult(error);
}

SerialResult CSerial::Open(const char* device, std::uint32_t dwInQueue, std::uint32_t dwOutQueue, bool fOverlapped) {
    SetResult(ERROR_SUCCESS);
    if (IsOpen()) {
        SERIAL_TRACE("CSerial::Open - Port already opened\n");
        return SetResult(ERROR_ALREADY_INITIALIZED);
    }

    m_hPort = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_hPort < 0) {
        const int error = errno;
        m_hPort = -1;
        SERIAL_TRACE("CSerial::Open - Unable to open port\n");
        return SetResult(error);
    }
    // TIOCEXCL keeps other users out; flock also stops root and other descriptors of this process.
    if (::flock(m_hPort, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        return CloseAfterFailedOpen(error, "CSerial::Open - Unable to open port\n");
    }
    termios settings{};
    if (::tcgetattr(m_hPort, &settings) != 0) {
        return CloseAfterFailedOpen(errno, "CSerial::Open - Unable to open port\n");
    }
    ::ioctl(m_hPort, TIOCEXCL);
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(m_hPort, TCSANOW, &settings) != 0) {
        return CloseAfterFailedOpen(errno, "CSerial::Open - Unable to open port\n");
    }
    // Bytes that arrived while nobody had the port open are not part of this session.
    ::tcflush(m_hPort, TCIFLUSH);

    SERIAL_CHECK(m_hevtOverlapped == -1);
    if (fOverlapped) {
        m_hevtOverlapped = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_hevtOverlapped < 0) {
            return CloseAfterFailedOpen(errno, "CSerial::Open - Unable to create event\n");
        }
    }
    SERIAL_CHECK(m_hevtOverlapped1 == -1);
    if (fOverlapped) {
        m_hevtOverlapped1 = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_hevtOverlapped1 < 0) {
            return CloseAfterFailedOpen(errno, "CSerial::Open - Unable to create event\n");
        }
    }

    // A tty's driver queues are fixed on Linux; the requested sizes are only checked.
    if (dwInQueue != 0 || dwOutQueue != 0) {
        SERIAL_CHECK(dwInQueue >= 16);
        SERIAL_CHECK(dwOutQueue >= 16);
    }

    serial_icounter_struct counters{};
    if (::ioctl(m_hPort, TIOCGICOUNT, &counters) == 0) {
        m_lastCounts = {counters.frame, counters.overrun, counters.parity, counters.brk, counters.buf_overrun};
    } else {
        m_lastCounts = {};
    }

    SetMask(EV_RXCHAR | EV_BREAK | EV_ERR);
    SetupReadTimeouts(ReadTimeoutGap);
    return GetLastResult();
}

SerialResult CSerial::Close() {
    SetResult(ERROR_SUCCESS);
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::Close - Method called when device is not open\n");
        return ERROR_SUCCESS;
    }
    if (m_hevtOverlapped >= 0) {
        ::close(m_hevtOverlapped);
        m_hevtOverlapped = -1;
    }
    if (m_hevtOverlapped1 >= 0) {
        ::close(m_hevtOverlapped1);
        m_hevtOverlapped1 = -1;
    }
    // Exclusivity belongs to the tty, not to this descriptor: give it back before closing.
    ::ioctl(m_hPort, TIOCNXCL);
    ::close(m_hPort);
    m_hPort = -1;
    return ERROR_SUCCESS;
}

SerialResult CSerial::Setup(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t parity, std::uint8_t stopBits) {
    SetResult(ERROR_SUCCESS);
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::Setup - Device is not opened\n");
        return SetResult(ERROR_INVALID_HANDLE);
    }
    termios settings{};
    if (::tcgetattr(m_hPort, &settings) != 0) {
        return SetResult(errno);
    }
    speed_t speed = B0;
    if (!SpeedFor(baudRate, speed)) {
        return SetResult(EINVAL);
    }
    tcflag_t size = 0;
    switch (dataBits) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return SetResult(EINVAL);
    }
    tcflag_t parityFlags = 0;
    switch (parity) {
        case NOPARITY:
            break;
        case ODDPARITY:
            parityFlags = PARENB | PARODD;
            break;
        case EVENPARITY:
            parityFlags = PARENB;
            break;
        case MARKPARITY:
            parityFlags = PARENB | PARODD | CMSPAR;
            break;
        case SPACEPARITY:
            parityFlags = PARENB | CMSPAR;
            break;
        default:
            return SetResult(EINVAL);
    }
    if (stopBits > TWOSTOPBITS) {
        return SetResult(EINVAL);
    }
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    settings.c_cflag = (settings.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) | size | parityFlags;
    // A tty has no one-and-a-half stop bits; two is the nearest it can send.
    if (stopBits != ONESTOPBIT) {
        settings.c_cflag |= CSTOPB;
    }
    if (parity != NOPARITY) {
        settings.c_iflag |= INPCK;
    } else {
        settings.c_iflag &= ~INPCK;
    }
    if (::tcsetattr(m_hPort, TCSANOW, &settings) != 0) {
        return SetResult(errno);
    }
    return ERROR_SUCCESS;
}

SerialResult CSerial::SetMask(std::uint32_t mask) {
    SetResult(ERROR_SUCCESS);
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::SetMask - Device is not opened\n");
        return SetResult(ERROR_INVALID_HANDLE);
    }
    m_dwMask = mask;
    return ERROR_SUCCESS;
}

CSerial::WaitOutcome CSerial::WaitReady(short events, int wakeFd, int timeoutMs, short& revents) {
    pollfd fds[2] = {{m_hPort, events, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, timeoutMs);
    if (ready < 0) {
        return errno == EINTR ? WaitOutcome::Ready : WaitOutcome::Failed;
    }
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
        return WaitOutcome::Aborted;
    }
    if (ready == 0) {
        return WaitOutcome::TimedOut;
    }
    revents = fds[0].revents;
    return WaitOutcome::Ready;
}

SerialResult CSerial::WaitEvent(SerialOverlapped* lpOverlapped, std::uint32_t dwTimeout) {
    SetResult(ERROR_SUCCESS);
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::WaitEvent - Device is not opened\n");
        return SetResult(ERROR_INVALID_HANDLE);
    }
    if (m_hevtOverlapped < 0 && (lpOverlapped != nullptr || dwTimeout != INFINITE_TIMEOUT)) {
        SERIAL_TRACE("CSerial::WaitEvent - Overlapped I/O is disabled, specified parameters are illegal.\n");
        return SetResult(ERROR_INVALID_FUNCTION);
    }
    const bool unlimited = dwTimeout == INFINITE_TIMEOUT;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : dwTimeout);
    const short events = (m_dwMask & EV_RXCHAR) != 0 ? POLLIN : 0;
    SerialResult result = ERROR_SUCCESS;
    for (;;) {
        short revents = 0;
        const WaitOutcome outcome = WaitReady(events, m_hevtOverlapped, MillisecondsLeft(unlimited, deadline), revents);
        if (outcome == WaitOutcome::TimedOut) {
            result = ERROR_TIMEOUT;
            break;
        }
        if (outcome != WaitOutcome::Ready) {
            result = outcome == WaitOutcome::Aborted ? ECANCELED : errno;
            SERIAL_TRACE("CSerial::WaitEvent - Unable to wait until COM event has arrived\n");
            break;
        }
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            m_dwEvent = EV_ERR;
            break;
        }
        if ((revents & POLLIN) != 0) {
            m_dwEvent = EV_RXCHAR;
            break;
        }
    }
    if (lpOverlapped != nullptr) {
        lpOverlapped->result = result;
    }
    return SetResult(result);
}

SerialResult CSerial::SetupHandshaking(int mode) {
    SetResult(ERROR_SUCCESS);
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::SetupHandshaking - Device is not opened\n");
        return SetResult(ERROR_INVALID_HANDLE);
    }
    if (mode != HandshakeOff && mode != HandshakeHardware && mode != HandshakeSoftware) {
        SERIAL_CHECK(false);
        return SetResult(E_INVALIDARG);
    }
    termios settings{};
    if (::tcgetattr(m_hPort, &settings) != 0) {
        return SetResult(errno);
    }
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF);
    if (mode == HandshakeHardware) {
        settings.c_cflag |= CRTSCTS;
    } else if (mode == HandshakeSoftware) {
        settings.c_iflag |= IXON | IXOFF;
    }
    if (::tcsetattr(m_hPort, TCSANOW, &settings) != 0) {
        return SetResult(errno);
    }
    // Without hardware handshake the modem lines are held inactive; a pty has none, hence no check.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_hPort, mode == HandshakeHardware ? TIOCMBIS : TIOCMBIC, &lines);
    return ERROR_SUCCESS;
}

SerialResult CSerial::SetupReadTimeouts(int mode) {
    SetResult(ERROR_SUCCESS);
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::SetupReadTimeouts - Device is not opened\n");
        return SetResult(ERROR_INVALID_HANDLE);
    }
    if (mode != ReadTimeoutGap && mode != ReadTimeoutFull) {
        SERIAL_CHECK(false);
        return SetResult(E_INVALIDARG);
    }
    m_readTimeoutMode = mode;
    return ERROR_SUCCESS;
}

SerialResult CSerial::WriteBytes(const std::uint8_t* data, std::size_t size, std::uint32_t timeout,
                                 std::uint32_t& count) {
    std::lock_guard lock(m_writeMutex);
    const bool unlimited = timeout == INFINITE_TIMEOUT;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeout);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t written = ::write(m_hPort, data + sent, size - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            const int error = errno;
            SERIAL_TRACE("CSerial::Write - Unable to write the data\n");
            return error;
        }
        short revents = 0;
        const WaitOutcome outcome =
            WaitReady(POLLOUT, m_hevtOverlapped, MillisecondsLeft(unlimited, deadline), revents);
        if (outcome == WaitOutcome::TimedOut) {
            return ERROR_TIMEOUT;
        }
        if (outcome != WaitOutcome::Ready) {
            const int error = outcome == WaitOutcome::Aborted ? ECANCELED : errno;
            SERIAL_TRACE("CSerial::Write - Unable to wait until data has been sent\n");
            return error;
        }
    }
    count = static_cast<std::uint32_t>(sent);
    return ERROR_SUCCESS;
}

SerialResult CSerial::Write(const void* pData, std::int32_t iLen, std::uint32_t* pdwWritten,
                            SerialOverlapped* lpOverlapped, std::uint32_t dwTimeout) {
    SERIAL_CHECK(!lpOverlapped || pdwWritten);
    SetResult(ERROR_SUCCESS);
    std::uint32_t localCount = 0;
    std::uint32_t& count = pdwWritten != nullptr ? *pdwWritten : localCount;
    count = 0;
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::Write - Device is not opened\n");
        return SetResult(ERROR_INVALID_HANDLE);
    }
    if (m_hevtOverlapped < 0 && (lpOverlapped != nullptr || dwTimeout != INFINITE_TIMEOUT)) {
        SERIAL_TRACE("CSerial::Write - Overlapped I/O is disabled, specified parameters are illegal.\n");
        return SetResult(ERROR_INVALID_FUNCTION);
    }
    const std::size_t size = iLen > 0 ? static_cast<std::size_t>(iLen) : 0;
    const SerialResult result = WriteBytes(static_cast<const std::uint8_t*>(pData), size, dwTimeout, count);
    if (lpOverlapped != nullptr) {
        *lpOverlapped = {count, result};
    }
    return SetResult(result);
}

SerialResult CSerial::ReadBytes(std::uint8_t* data, std::size_t size, std::uint32_t timeout, std::uint32_t& count) {
    const bool unlimited = timeout == INFINITE_TIMEOUT;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeout);
    const bool gapEndsRead = m_readTimeoutMode == ReadTimeoutGap;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t received = ::read(m_hPort, data + got, size - got);
        if (received > 0) {
            got += static_cast<std::size_t>(received);
            continue;
        }
        if (received < 0 && errno != EAGAIN && errno != EINTR) {
            const int error = errno;
            SERIAL_TRACE("CSerial::Read - Unable to read the data\n");
            return error;
        }
        const int totalLeft = MillisecondsLeft(unlimited, deadline);
        const bool gapWait = gapEndsRead && got > 0 && (totalLeft < 0 || totalLeft > kGapMs);
        short revents = 0;
        const WaitOutcome outcome = WaitReady(POLLIN, m_hevtOverlapped1, gapWait ? kGapMs : totalLeft, revents);
        if (outcome == WaitOutcome::TimedOut) {
            if (gapWait) {
                break;  // 30 ms of silence after some bytes: the read is complete
            }
            return ERROR_TIMEOUT;
        }
        if (outcome != WaitOutcome::Ready) {
            const int error = outcome == WaitOutcome::Aborted ? ECANCELED : errno;
            SERIAL_TRACE("CSerial::Read - Unable to wait until data has been read\n");
            return error;
        }
        if ((revents & POLLIN) == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            SERIAL_TRACE("CSerial::Read - Unable to read the data\n");
            return EIO;
        }
        if ((revents & POLLIN) != 0) {
            // Readable, yet a read of 0 bytes: the other end has hung up.
            const ssize_t probe = ::read(m_hPort, data + got, size - got);
            if (probe > 0) {
                got += static_cast<std::size_t>(probe);
            } else if (probe == 0 || (errno != EAGAIN && errno != EINTR)) {
                const int error = probe == 0 ? EIO : errno;
                SERIAL_TRACE("CSerial::Read - Unable to read the data\n");
                return error;
            }
        }
    }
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
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::Read - Device is not opened\n");
        return SetResult(ERROR_INVALID_HANDLE);
    }
    const std::size_t size = iLen > 0 ? static_cast<std::size_t>(iLen) : 0;
    auto* bytes = static_cast<std::uint8_t*>(pData);
    std::memset(bytes, kFiller, size);
    if (m_hevtOverlapped1 < 0 && (lpOverlapped != nullptr || dwTimeout != INFINITE_TIMEOUT)) {
        SERIAL_TRACE("CSerial::Read - Overlapped I/O is disabled, specified parameters are illegal.\n");
        return SetResult(ERROR_INVALID_FUNCTION);
    }
    const SerialResult result = ReadBytes(bytes, size, dwTimeout, count);
    if (lpOverlapped != nullptr) {
        *lpOverlapped = {count, result};
    }
    return SetResult(result);
}

SerialResult CSerial::Purge() {
    SetResult(ERROR_SUCCESS);
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::Purge - Device is not opened\n");
        return SetResult(ERROR_INVALID_HANDLE);
    }
    if (::tcflush(m_hPort, TCIOFLUSH) != 0) {
        return SetResult(errno);
    }
    return ERROR_SUCCESS;
}

SerialResult CSerial::Break() {
    SetResult(ERROR_SUCCESS);
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::Break - Device is not opened\n");
        return SetResult(ERROR_INVALID_HANDLE);
    }
    if (::ioctl(m_hPort, TIOCSBRK) != 0) {
        return SetResult(errno);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::ioctl(m_hPort, TIOCCBRK) != 0) {
        return SetResult(errno);
    }
    return ERROR_SUCCESS;
}

std::uint32_t CSerial::GetEventType() {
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
    if (!IsOpen()) {
        SERIAL_TRACE("CSerial::GetError - Device is not opened\n");
        SetResult(ERROR_INVALID_HANDLE);
        return 0;
    }
    serial_icounter_struct counters{};
    if (::ioctl(m_hPort, TIOCGICOUNT, &counters) != 0) {
        SetResult(errno);
        return 0;
    }
    std::uint32_t flags = 0;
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
    m_lastCounts = {counters.frame, counters.overrun, counters.parity, counters.brk, counters.buf_overrun};
    return flags;
}

void CSerial::AbortPending() {
    if (m_hevtOverlapped >= 0) {
        eventfd_write(m_hevtOverlapped, 1);
    }
    if (m_hevtOverlapped1 >= 0) {
        eventfd_write(m_hevtOverlapped1, 1);
    }
}

void CSerial::ClearAbort() {
    DrainEvent(m_hevtOverlapped);
    DrainEvent(m_hevtOverlapped1);
}
