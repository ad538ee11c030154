/*
 * Wraps an openpty pair set to raw mode. The test writes to and reads from the non-blocking
 * master, while the code under test opens the device by path. The spare device descriptor is also
 * used to read and set line settings, test the exclusive flag and count unread input. Hangup,
 * which the destructor also runs, closes both ends and sets them to -1, so a second call does
 * nothing.
 */
#include "tests/support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include <stdexcept>

namespace {

void MakeRaw(int fd) {
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace

PtyPair::PtyPair() {
    if (::openpty(&m_master, &m_device, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // Both ends are raw, so no byte is translated or echoed, and no byte is held back waiting for
    // a line ending.
    MakeRaw(m_master);
    MakeRaw(m_device);
    m_devicePath = ::ttyname(m_device);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    Hangup();
}

void PtyPair::Write(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // With a non-blocking master, a full buffer makes no progress, so poll waits up to 100 ms
        // for room before the loop tries again.
        const ssize_t written = ::write(m_master, bytes.data() + sent, bytes.size() - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else {
            pollfd fd{m_master, POLLOUT, 0};
            ::poll(&fd, 1, 100);
        }
    }
}

std::vector<std::uint8_t> PtyPair::Read(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
        // The time left is recomputed on each pass. At 0 ms the read ends with whatever bytes have
        // arrived.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fd{m_master, POLLIN, 0};
        // A poll timeout or interruption goes back to the deadline check instead of reading.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        std::uint8_t chunk[1024];
        // The read asks for at most the bytes still wanted, so no more than count are returned;
        // for example, a count of 1500 reads 1024 bytes, then 476.
        const ssize_t received = ::read(m_master, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (received > 0) {
            bytes.insert(bytes.end(), chunk, chunk + received);
        }
    }
    return bytes;
}

void PtyPair::Hangup() {
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    if (m_device >= 0) {
        ::close(m_device);
        m_device = -1;
    }
}

termios PtyPair::DeviceSettings() const {
    termios settings{};
    ::tcgetattr(m_device, &settings);
    return settings;
}

void PtyPair::SetDeviceSettings(const termios& settings) {
    ::tcsetattr(m_device, TCSANOW, &settings);
}

bool PtyPair::DeviceIsExclusive() const {
    int exclusive = 0;
    // This is true only when the query succeeds and reports the flag set, so a closed device gives
    // false.
    return ::ioctl(m_device, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

bool PtyPair::WaitForDeviceInput(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int waiting = 0;
    // The pty hands bytes to the device end asynchronously; nothing signals their arrival.
    while (::ioctl(m_device, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The loop yields rather than sleeps, so the count is checked again as soon as possible.
        std::this_thread::yield();
    }
    // This line is also reached when FIONREAD fails, so the count is checked here rather than
    // assumed.
    return static_cast<std::size_t>(waiting) >= count;
}
