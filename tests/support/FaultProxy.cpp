/*
 * Listens on a loopback port the kernel picks and, on one thread, serves one host connection at a
 * time. Each connection is either joined to the bridge port or just sent the greeting. Relay then
 * forwards host bytes straight on, but queues the bridge's bytes and releases them towards the
 * host in timed pieces, cut short by closeAfter or holdAfter. m_passed counts bytes handed to the
 * host and is never reset between connections. Writing to the eventfd m_stop wakes both poll
 * loops, so the destructor can join the thread.
 */
#include "tests/support/FaultProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void SendAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
}

// No deadline means -1, so poll waits forever. Otherwise the time left is rounded up by 1 ms so
// poll does not wake just before the deadline: 2.4 ms left truncates to 2, giving 3. A past
// deadline gives 0.
int PollTimeout(std::optional<Clock::time_point> at) {
    if (!at) {
        return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*at - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left) + 1;
}

}  // namespace

// Binding port 0 lets the kernel choose a free port, which getsockname reads back into m_port.
FaultProxy::FaultProxy(std::uint16_t bridgePort, Plan plan) : m_bridgePort(bridgePort), m_plan(std::move(plan)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listener, 4) != 0) {
        throw std::runtime_error("the fault proxy cannot listen on 127.0.0.1");
    }
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    // The eventfd becomes readable once the destructor writes to it, and it is polled alongside
    // every other socket.
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { Serve(); });
}

FaultProxy::~FaultProxy() {
    ::eventfd_write(m_stop, 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stop);
}

std::string FaultProxy::Url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port);
}

void FaultProxy::Serve() {
    for (;;) {
        pollfd waits[] = {{m_listener, POLLIN, 0}, {m_stop, POLLIN, 0}};
        ::poll(waits, 2, -1);
        // The stop is checked before accept, so a stop ends the loop even when a connection is
        // waiting.
        if (waits[1].revents != 0) {
            return;
        }
        const int host = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (host < 0) {
            continue;
        }
        const int on = 1;
        ::setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        int bridge = -1;
        // With a bridge, its connection is made only after the host connects, so each host
        // connection gets a fresh bridge connection.
        if (m_bridgePort != 0) {
            bridge = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = Loopback(m_bridgePort);
            if (::connect(bridge, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(bridge);
                ::close(host);  // a bridge that cannot be reached closes the host's connection
                continue;
            }
            ::setsockopt(bridge, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        } else {
            SendAll(host, m_plan.greeting.data(), m_plan.greeting.size());
        }
        Relay(host, bridge);
        ::close(host);
        if (bridge >= 0) {
            ::close(bridge);
        }
    }
}

// Until either end closes, a stop comes, or the plan closes the connection.
void FaultProxy::Relay(int host, int bridge) {
    // towardsHost holds bridge bytes not yet sent to the host; nextPiece is when the next piece
    // may go, and is unset while nothing is due.
    std::deque<std::uint8_t> towardsHost;
    std::optional<Clock::time_point> nextPiece;
    bool bridgeClosed = false;
    std::uint8_t buffer[4096];
    for (;;) {
        // The gap is timed from when bytes are first waiting after the previous piece; bytes
        // arriving during a gap join the piece already due.
        if (!towardsHost.empty() && !nextPiece) {
            nextPiece = Clock::now() + m_plan.pieceGap;
        }
        pollfd waits[] = {{host, POLLIN, 0}, {bridge, POLLIN, 0}, {m_stop, POLLIN, 0}};
        ::poll(waits, 3, PollTimeout(nextPiece));
        if (waits[2].revents != 0) {
            return;
        }
        if (waits[0].revents != 0) {
            const ssize_t got = ::recv(host, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            // After a hold, bridge is -1, so host bytes are still read but dropped.
            if (bridge >= 0) {
                SendAll(bridge, buffer, static_cast<std::size_t>(got));
            }
        }
        // A closed bridge is not ended at once: the queued bytes still go out before the host's
        // connection closes.
        if (bridge >= 0 && waits[1].revents != 0) {
            const ssize_t got = ::recv(bridge, buffer, sizeof buffer, 0);
            if (got <= 0) {
                bridge = -1;  // the bridge closed: what it sent still goes, then the host's connection closes
                bridgeClosed = true;
            } else {
                towardsHost.insert(towardsHost.end(), buffer, buffer + got);
            }
        }
        if (bridgeClosed && towardsHost.empty()) {
            return;
        }
        if (nextPiece && Clock::now() >= *nextPiece) {
            nextPiece.reset();
            // A pieceSize of 10 with 24 bytes queued sends 10 now and starts a new gap for the
            // remaining 14.
            std::size_t count =
                m_plan.pieceSize == 0 ? towardsHost.size() : std::min(m_plan.pieceSize, towardsHost.size());
            // closeAfter, when set, is the limit instead of holdAfter. Subtracting what has
            // already passed caps the piece: a limit of 30 with 25 passed lets at most 5 go, and
            // once the limit is reached the count is 0.
            const std::size_t limit = m_plan.closeAfter.value_or(m_plan.holdAfter.value_or(SIZE_MAX));
            count = std::min(count, limit - std::min(limit, m_passed.load()));
            const std::vector<std::uint8_t> piece(towardsHost.begin(), towardsHost.begin() + static_cast<long>(count));
            towardsHost.erase(towardsHost.begin(), towardsHost.begin() + static_cast<long>(count));
            SendAll(host, piece.data(), piece.size());
            m_passed += count;
            if (m_plan.closeAfter && m_passed.load() >= *m_plan.closeAfter) {
                return;
            }
            // Only Relay's copy of the bridge descriptor is set to -1, so Serve still closes the
            // bridge socket when Relay returns. With the queue cleared and nothing new added, no
            // further pieces go.
            if (m_plan.holdAfter && m_passed.load() >= *m_plan.holdAfter) {
                towardsHost.clear();
                bridge = -1;  // what the bridge says from now on stays with it, and the host's with the proxy
            }
        }
    }
}
