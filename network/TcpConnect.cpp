/*
 * Looks up a host and tries its addresses in turn. Each connect is non-blocking, and its wait
 * polls the socket together with a wake descriptor, so another thread can stop it. All tries share
 * one ConnectTime deadline. The first socket that connects gets no-delay and keepalive settings.
 * If every address fails, one errno is kept and turned into a sentence for the operator.
 */
#include "network/TcpConnect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "network/HostLookup.h"

namespace {

// Keepalive probes after 10 s of silence, then every 5 s; three unanswered end the connection: 25 s.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 3;
// Data sent and not acknowledged ends the connection as soon.
constexpr unsigned kUnacknowledgedMs = 25000;

// This is the GNU form, which returns a pointer that may be a static text rather than scratch. The
// pointer is copied into the string before scratch goes out of scope.
std::string SystemText(int error) {
    char scratch[128];
    return ::strerror_r(error, scratch, sizeof scratch);
}

// The results of setsockopt are not checked. A socket whose tuning fails is still used.
void TuneSocket(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedMs, sizeof kUnacknowledgedMs);
}

// One address: connected, or the errno of why not (ETIMEDOUT when the connect time ran out, ECANCELED
// when woken).
int ConnectOne(const addrinfo& address, const ConnectTime& time, int wakeFd, UniqueFd& socket) {
    // SOCK_NONBLOCK makes connect return EINPROGRESS instead of blocking, so the wait below can
    // watch the deadline and the wake.
    socket.Reset(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!socket.Valid()) {
        return errno;
    }
    if (::connect(socket.Get(), address.ai_addr, address.ai_addrlen) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS) {
        return errno;
    }
    for (;;) {
        // The wake is checked before the socket. When both are ready at once, the attempt counts
        // as stopped rather than connected.
        pollfd fds[] = {{socket.Get(), POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, time.until.PollTimeout());
        if (ready < 0 && errno != EINTR) {
            return errno;
        }
        if (fds[1].revents != 0) {
            return ECANCELED;
        }
        // Any event on the socket ends the wait, including POLLERR and POLLHUP. SO_ERROR then
        // gives 0 for a connection, or the errno the connect failed with.
        if (fds[0].revents != 0) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size);
            return error;
        }
        // A poll interrupted by EINTR, or one that returned early, loops again. The loop ends only
        // once the deadline has passed.
        if (time.until.Passed()) {
            return ETIMEDOUT;
        }
    }
}

Failure ConnectFailure(const NetworkAddress& address, const ConnectTime& time, int error) {
    const std::string endpoint = address.Endpoint();
    switch (error) {
        case ECONNREFUSED:
            return {"nothing listens at " + endpoint + " (connection refused)", error};
        case ETIMEDOUT:
            return {endpoint + " did not accept the connection " + time.Within(), error};
        case ECANCELED:
            return {"stopped while connecting to " + endpoint, error};
        default:
            return {endpoint + " cannot be reached: " + SystemText(error), error};
    }
}

}  // namespace

Status ConnectTcp(const NetworkAddress& address, const ConnectTime& time, int wakeFd, UniqueFd& socket) {
    AddressList addresses;
    if (Status found = LookUpHost(address.host, address.port, time, wakeFd, addresses); !found) {
        return found;
    }
    int firstError = 0;
    // Worked example: address A is refused and address B times out. firstError goes 0, then
    // ECONNREFUSED, then ETIMEDOUT, and the loop stops at B. If A were unreachable instead, that
    // error would stay, whatever B did.
    for (const addrinfo* candidate = addresses.get(); candidate != nullptr; candidate = candidate->ai_next) {
        const int error = ConnectOne(*candidate, time, wakeFd, socket);
        if (error == 0) {
            TuneSocket(socket.Get());
            return {};
        }
        // Each failed socket is closed before the next try. When every address fails, the caller's
        // socket is left empty.
        socket.Reset();
        if (firstError == 0 || firstError == ECONNREFUSED) {
            firstError = error;  // a refusal of one address says less than a time-out of another
        }
        // The wake is still raised, or the shared deadline has passed, so every later address
        // would end the same way at once.
        if (error == ECANCELED || error == ETIMEDOUT) {
            break;
        }
    }
    return ConnectFailure(address, time, firstError);
}
