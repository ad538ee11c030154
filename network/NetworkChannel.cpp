/*
 * Carries a module's bytes over a socket, through a TLS session and a telnet codec where present.
 * Outgoing data goes through Flush, which escapes and seals under m_stateMutex, and then SendWire.
 * m_sendMutex is held across both, so records leave in the order they were sealed. Receive reads
 * without waiting, opens TLS, decodes telnet and sends any telnet replies at once. Every wait
 * polls the socket together with wakeFd, so a signal on wakeFd ends it with ECANCELED.
 */
#include "network/NetworkChannel.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace {

// Waits by `until` for events on fd, or a wake on wakeFd.
NetworkChannel::Transfer Wait(int fd, short events, const Deadline& until, int wakeFd) {
    // An interrupted poll leaves revents zero, so the loop goes round again until the deadline.
    // The wake descriptor is checked first, so it wins when both are ready.
    for (;;) {
        pollfd fds[] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, until.PollTimeout()) < 0 && errno != EINTR) {
            return {NetworkChannel::Io::Failed, errno};
        }
        if (fds[1].revents != 0) {
            return {NetworkChannel::Io::Woken, ECANCELED};
        }
        if (fds[0].revents != 0) {
            return {};
        }
        if (until.Passed()) {
            return {NetworkChannel::Io::TimedOut};
        }
    }
}

// The answer to a telnet request is a few bytes into a socket that has room for them: it is not held to
// the deadline of whatever read brought the request.
constexpr std::uint32_t kReplyMs = 1000;

}  // namespace

NetworkChannel::~NetworkChannel() {
    Close();
}

void NetworkChannel::Attach(UniqueFd socket, std::unique_ptr<TlsSession> tls, std::unique_ptr<TelnetCodec> telnet) {
    // Both locks are taken in the order Close and Flush use, send before state. m_openedAny
    // restarts, so OpenedAny speaks of this connection only.
    const std::lock_guard sending(m_sendMutex);
    const std::lock_guard state(m_stateMutex);
    m_socket = std::move(socket);
    m_tls = std::move(tls);
    m_telnet = std::move(telnet);
    // An invalid socket leaves the channel closed, and Send and SendCommands then fail with EBADF.
    m_open.store(m_socket.Valid());
    m_openedAny.store(false);
}

void NetworkChannel::Close() {
    const std::lock_guard sending(m_sendMutex);
    const std::lock_guard state(m_stateMutex);
    if (m_tls && m_socket.Valid()) {
        // A courtesy to the server; a socket without room for it closes all the same.
        m_tls->Shutdown();
        std::vector<std::uint8_t> notice;
        m_tls->TakeOutput(notice);
        static_cast<void>(::send(m_socket.Get(), notice.data(), notice.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
    }
    // m_open is cleared under m_sendMutex, so a sender that checked it under the same lock never
    // writes to a closed socket.
    m_open.store(false);
    m_socket.Reset();
    m_tls.reset();
    m_telnet.reset();
}

NetworkChannel::Transfer NetworkChannel::SendWire(std::span<const std::uint8_t> bytes, const Deadline& until,
                                                  int wakeFd) {
    std::size_t sent = 0;
    // A short send advances `sent` and loops. A full socket waits for POLLOUT. The deadline ends
    // the send only when the socket did not become writable, so a send that keeps progressing is
    // not cut off.
    while (sent < bytes.size()) {
        const ssize_t written =
            ::send(m_socket.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        // MSG_NOSIGNAL turns a gone peer into EPIPE instead of a signal, and both codes are
        // reported as Closed rather than Failed.
        if (errno == EPIPE || errno == ECONNRESET) {
            return {Io::Closed, errno};
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return {Io::Failed, errno};
        }
        pollfd fds[] = {{m_socket.Get(), POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, until.PollTimeout()) < 0 && errno != EINTR) {
            return {Io::Failed, errno};
        }
        if (fds[1].revents != 0) {
            return {Io::Woken, ECANCELED};
        }
        if (fds[0].revents == 0 && until.Passed()) {
            return {Io::TimedOut};
        }
    }
    return {};
}

NetworkChannel::Transfer NetworkChannel::Flush(std::vector<std::uint8_t> plain, bool escape, const Deadline& until,
                                               int wakeFd) {
    const std::lock_guard sending(m_sendMutex);
    if (!m_open.load()) {
        return {Io::Failed, EBADF};
    }
    std::vector<std::uint8_t> wire;
    {
        const std::lock_guard state(m_stateMutex);
        // SendCommands passes escape false, so its IAC bytes stay commands. Escaping comes before
        // sealing. After the swap, plain holds the escaped bytes and wire is empty again.
        if (escape && m_telnet) {
            TelnetCodec::Encode(plain, wire);
            plain.swap(wire);
            wire.clear();
        }
        if (!m_tls) {
            wire.swap(plain);
        } else if (!m_tls->Write(plain)) {
            return {Io::Failed, EPROTO};
        } else {
            m_tls->TakeOutput(wire);
        }
    }
    // SendWire runs after m_stateMutex is released but still under m_sendMutex. Receive can
    // therefore open and decode while a send waits for room, and no other sender can come between.
    return SendWire(wire, until, wakeFd);
}

NetworkChannel::Transfer NetworkChannel::WaitReadable(const Deadline& until, int wakeFd) const {
    return Wait(m_socket.Get(), POLLIN, until, wakeFd);
}

NetworkChannel::Transfer NetworkChannel::WaitClosed(const Deadline& until, int wakeFd) const {
    // With no input asked for, poll reports only the end of the peer's side, a reset or a failure.
    return Wait(m_socket.Get(), POLLRDHUP, until, wakeFd);
}

std::size_t NetworkChannel::Waiting() const {
    int waiting = 0;
    // A failed ioctl or a non-positive count both give 0.
    return ::ioctl(m_socket.Get(), FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

// Needs a TLS session. Each round runs the handshake, sends whatever it produced, even on failure,
// and only on NeedsInput waits for and feeds more bytes. A readable poll followed by EAGAIN simply
// runs another round.
NetworkChannel::Transfer NetworkChannel::Handshake(const Deadline& until, int wakeFd) {
    for (;;) {
        TlsSession::Progress progress = TlsSession::Progress::Done;
        std::vector<std::uint8_t> wire;
        {
            const std::lock_guard state(m_stateMutex);
            progress = m_tls->Handshake();
            m_tls->TakeOutput(wire);
        }
        {
            // An alert that says why the server's certificate was refused goes out too.
            const std::lock_guard sending(m_sendMutex);
            if (const Transfer sent = SendWire(wire, until, wakeFd); sent.io != Io::Ok) {
                return sent;
            }
        }
        if (progress != TlsSession::Progress::NeedsInput) {
            // Done gives Ok. Any other end gives Failed with EPROTO, and TlsFailure supplies the
            // text.
            return {progress == TlsSession::Progress::Done ? Io::Ok : Io::Failed,
                    progress == TlsSession::Progress::Done ? 0 : EPROTO};
        }
        if (const Transfer ready = WaitReadable(until, wakeFd); ready.io != Io::Ok) {
            return ready;
        }
        const ssize_t received = ::recv(m_socket.Get(), m_scratch.data(), m_scratch.size(), MSG_DONTWAIT);
        if (received == 0) {
            return {Io::Closed};
        }
        if (received < 0 && errno != EAGAIN && errno != EINTR) {
            return {Io::Failed, errno};
        }
        if (received > 0) {
            const std::lock_guard state(m_stateMutex);
            m_tls->Feed({m_scratch.data(), static_cast<std::size_t>(received)});
        }
    }
}

NetworkChannel::Transfer NetworkChannel::Send(std::span<const std::uint8_t> data, const Deadline& until, int wakeFd) {
    if (!m_tls && !m_telnet) {
        // A raw line sends the bytes as they are, without a copy.
        const std::lock_guard sending(m_sendMutex);
        if (!m_open.load()) {
            return {Io::Failed, EBADF};
        }
        return SendWire(data, until, wakeFd);
    }
    return Flush({data.begin(), data.end()}, true, until, wakeFd);
}

NetworkChannel::Transfer NetworkChannel::SendCommands(std::span<const std::uint8_t> commands, const Deadline& until,
                                                      int wakeFd) {
    return Flush({commands.begin(), commands.end()}, false, until, wakeFd);
}

NetworkChannel::Transfer NetworkChannel::Receive(std::vector<std::uint8_t>& data, bool& more) {
    more = false;
    // Reads at most m_scratch.size() bytes, 16384. `more` is set when the buffer filled, or after
    // EINTR, so the caller reads again without waiting.
    const ssize_t received = ::recv(m_socket.Get(), m_scratch.data(), m_scratch.size(), MSG_DONTWAIT);
    if (received == 0) {
        return {Io::Closed};
    }
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            more = errno == EINTR;
            return {};
        }
        return {errno == ECONNRESET || errno == EPIPE ? Io::Closed : Io::Failed, errno};
    }
    const std::span<const std::uint8_t> bytes(m_scratch.data(), static_cast<std::size_t>(received));
    more = bytes.size() == m_scratch.size();
    if (!m_tls && !m_telnet) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return {};
    }
    Transfer outcome;
    std::vector<std::uint8_t> replies;
    {
        const std::lock_guard state(m_stateMutex);
        std::span<const std::uint8_t> clear = bytes;
        if (m_tls) {
            m_tls->Feed(bytes);
            // m_opened is cleared each time, so it holds only this read's plaintext. Bytes opened
            // before a close or failure are still decoded and delivered alongside that outcome.
            m_opened.clear();
            const TlsSession::Reading reading = m_tls->Read(m_opened);
            if (reading == TlsSession::Reading::Closed) {
                outcome = {Io::Closed};
            } else if (reading == TlsSession::Reading::Failed) {
                outcome = {Io::Failed, EPROTO};
            }
            clear = m_opened;
            // Once set, m_openedAny stays true until the next Attach.
            m_openedAny = m_openedAny.load() || !m_opened.empty();
        }
        if (m_telnet) {
            m_telnet->Decode(clear, data, replies);
        } else {
            data.insert(data.end(), clear.begin(), clear.end());
        }
    }
    if (!replies.empty()) {
        // Replies are sent after m_stateMutex is released, because Flush takes m_sendMutex before
        // m_stateMutex. Sending while holding the state lock would invert that order. poll ignores
        // the descriptor -1, so only the one-second deadline bounds this send, and its outcome is
        // dropped.
        static_cast<void>(Flush(std::move(replies), false, Deadline::After(kReplyMs), -1));
    }
    return outcome;
}

std::string NetworkChannel::TlsFailure() {
    const std::lock_guard state(m_stateMutex);
    // Gives an empty string when the channel has no TLS session.
    return m_tls ? m_tls->Failure() : std::string();
}
