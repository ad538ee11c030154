#include "simulator/ModuleHost.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "simulator/LineRate.h"

namespace sim {

namespace {

bool MakeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return false;
    }
    ::cfmakeraw(&settings);
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

ModuleHost::ModuleHost(const ModuleConfig& config, LineConfig line) : m_engine(config), m_line(std::move(line)) {}

ModuleHost::~ModuleHost() {
    Stop();
}

LineTime ModuleHost::Elapsed() const {
    return std::chrono::steady_clock::now() - m_epoch;
}

Millis ModuleHost::Now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed()).count();
}

std::uint32_t ModuleHost::LineBaud() const {
    return LineRate(m_lineSettings);
}

bool ModuleHost::Start(std::string* error, const std::string& devicePath) {
    auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = what + ": " + std::strerror(errno);
        }
        for (int* fd : {&m_master, &m_deviceKeepAlive, &m_wake}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
        RemoveLink();
        m_lineSettings = -1;
        return false;
    };
    if (devicePath.empty()) {
        int device = -1;
        if (::openpty(&m_master, &device, nullptr, nullptr, nullptr) != 0) {
            return fail("cannot create a pseudo-terminal");
        }
        m_deviceKeepAlive = device;
        // Both ends raw: a cooked pty would turn CR into LF and swallow XON/XOFF bytes.
        if (!MakeRaw(m_master) || !MakeRaw(device)) {
            return fail("cannot set the pseudo-terminal to raw mode");
        }
        m_devicePath = ::ttyname(device) != nullptr ? ::ttyname(device) : "";
        if (!m_linkPath.empty()) {
            if (::symlink(m_devicePath.c_str(), m_linkPath.c_str()) != 0) {
                return fail("cannot link " + m_linkPath + " to " + m_devicePath);
            }
            m_devicePath = m_linkPath;
            m_linked = true;
        }
        ::fcntl(device, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        // The pty ignores the rate the host sets, but the device end's termios keep it.
        m_lineSettings = device;
    } else {
        m_master = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || !MakeRaw(m_master)) {
            return fail("cannot open " + devicePath);
        }
        // A real line: the module's own rate is the one its port runs at.
        const std::uint32_t moduleBaud = m_line.Config().moduleBaud;
        if (moduleBaud != 0 && !SetLineRate(m_master, moduleBaud)) {
            return fail("cannot set " + devicePath + " to " + std::to_string(moduleBaud) + " baud");
        }
        m_devicePath = devicePath;
        m_lineSettings = m_master;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        return fail("cannot create an event descriptor");
    }
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void ModuleHost::Stop() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        Wake();
        m_thread.join();
    }
    RemoveLink();
    for (int* fd : {&m_master, &m_deviceKeepAlive, &m_wake}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    m_lineSettings = -1;
}

void ModuleHost::RemoveLink() {
    if (m_linked) {
        ::unlink(m_linkPath.c_str());
        m_linked = false;
    }
}

void ModuleHost::Wake() {
    if (m_wake >= 0) {
        eventfd_write(m_wake, 1);
    }
}

bool ModuleHost::WaitUntil(const std::function<bool(ModuleEngine&)>& predicate, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return predicate(m_engine); });
}

bool ModuleHost::WritePending() {
    while (!m_pending.empty()) {
        const ssize_t written = ::write(m_master, m_pending.data(), m_pending.size());
        if (written > 0) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + written);
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;  // the host is not reading; poll tells when it does
        } else {
            return false;
        }
    }
    return true;
}

bool ModuleHost::NextWake(std::optional<LineTime>& wakeAt) {
    wakeAt = m_line.NextEvent();
    std::lock_guard lock(m_mutex);
    if (m_stop) {
        return false;
    }
    if (const auto wake = m_engine.NextWake()) {
        const LineTime engineWake = std::chrono::milliseconds(*wake);
        wakeAt = wakeAt ? std::min(*wakeAt, engineWake) : engineWake;
    }
    return true;
}

std::optional<short> ModuleHost::WaitForLine(const std::optional<LineTime>& wakeAt) {
    using namespace std::chrono_literals;
    timespec timeout{};
    if (wakeAt) {
        const LineTime left = std::max(LineTime::zero(), *wakeAt - Elapsed());
        timeout.tv_sec = static_cast<time_t>(left / 1s);
        timeout.tv_nsec = static_cast<long>((left % 1s).count());
    }
    pollfd fds[2] = {{m_master, static_cast<short>(POLLIN | (m_pending.empty() ? 0 : POLLOUT)), 0},
                     {m_wake, POLLIN, 0}};
    if (::ppoll(fds, 2, wakeAt ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
        return std::nullopt;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        eventfd_t ignored = 0;
        eventfd_read(m_wake, &ignored);
    }
    return fds[0].revents;
}

void ModuleHost::ReadFromHost(LineTime now, std::uint32_t baud, bool heard) {
    std::uint8_t chunk[4096];
    const ssize_t received = ::read(m_master, chunk, sizeof chunk);
    if (received > 0 && heard) {
        m_line.FromHost({chunk, static_cast<std::size_t>(received)}, now, baud);
    }
}

ModuleHost::EngineTurn ModuleHost::RunEngine(const SimulatedLine::Arrived& arrived, LineTime now) {
    EngineTurn turn;
    {
        std::lock_guard lock(m_mutex);
        const Millis engineNow = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        if (!arrived.bytes.empty()) {
            m_engine.Receive(arrived.bytes.data(), arrived.bytes.size(), engineNow);
        }
        m_engine.Advance(engineNow);
        turn.output = m_engine.TakeOutput();
        turn.closeLine = m_engine.LineCloseRequested();
    }
    m_changed.notify_all();
    return turn;
}

void ModuleHost::CloseLineAsAPulledAdapter() {
    // Closing the master is what a pulled adapter looks like to the host. It follows the last bytes at once,
    // before the host's read could end on its 30 ms gap instead. Our own device descriptor goes first: once
    // the host has closed its own, the device is gone, as an adapter pulled is, with no moment in which it
    // could still be opened.
    RemoveLink();
    ::close(m_deviceKeepAlive);
    m_deviceKeepAlive = -1;
    ::close(m_master);
    m_master = -1;
}

void ModuleHost::Serve() {
    const LineConfig& line = m_line.Config();
    if (line.paced) {
        // A paced line wakes to the microsecond: the default timer slack of 50 us would be taken for
        // time the host spends.
        ::prctl(PR_SET_TIMERSLACK, 1UL);
    }
    const bool followsRate = line.paced || line.moduleBaud != 0;
    std::optional<LineTime> wakeAt;
    while (NextWake(wakeAt)) {
        const std::optional<short> ready = WaitForLine(wakeAt);
        if (!ready) {
            break;
        }
        const LineTime now = Elapsed();
        // The rate is the host's, read afresh each time: it may reopen the port at another. A module with
        // a rate of its own hears only a line at that rate, so the line's rate paces both cases.
        const std::uint32_t baud = followsRate ? LineBaud() : 0;
        const bool heard = !followsRate || line.Hears(baud);
        if ((*ready & POLLIN) != 0) {
            ReadFromHost(now, baud, heard);
        }
        const SimulatedLine::Arrived arrived = m_line.TakeArrived(now);
        const EngineTurn turn = RunEngine(arrived, now);
        // An answer leaves when its command arrived, however late this thread woke to see it.
        m_line.FromModule(turn.output, arrived.bytes.empty() ? now : arrived.at, baud);
        const std::vector<std::uint8_t> delivered = m_line.TakeDelivered(now);
        if (heard) {
            m_pending.insert(m_pending.end(), delivered.begin(), delivered.end());
        }
        const bool written = WritePending();
        if (turn.closeLine && !m_line.Delivering() && m_pending.empty()) {
            CloseLineAsAPulledAdapter();
            break;
        }
        if (!written) {
            break;
        }
    }
}

}  // namespace sim
