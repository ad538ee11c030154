#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/Deadline.h"
#include "network/TelnetCodec.h"
#include "network/TlsSession.h"
#include "network/UniqueFd.h"

// One connection to a bridge as a pipe of the module's bytes: TCP, TLS inside it where asked, telnet inside
// that where asked. What goes out is escaped and sealed in order, whichever thread sends; what comes in is
// opened and its telnet commands answered. One thread receives; another may send meanwhile (a cancel).
class NetworkChannel {
public:
    enum class Io { Ok, TimedOut, Woken, Closed, Failed };
    struct Transfer {
        Io io = Io::Ok;
        int osError = 0;  // errno, where the system gave one
    };

    NetworkChannel() = default;
    ~NetworkChannel();
    NetworkChannel(const NetworkChannel&) = delete;
    NetworkChannel& operator=(const NetworkChannel&) = delete;

    // Takes over a connected socket, with the TLS session and the telnet codec it speaks (either may be null).
    void Attach(UniqueFd socket, std::unique_ptr<TlsSession> tls, std::unique_ptr<TelnetCodec> telnet);
    // Ends the TLS session where there is one (without waiting) and closes the socket.
    void Close();
    bool IsOpen() const { return m_open.load(); }
    int Fd() const { return m_socket.Get(); }

    // The TLS handshake, done by `until`; wakeFd ends the wait. On Failed, TlsFailure says why.
    Transfer Handshake(const Deadline& until, int wakeFd);
    // Sends the module's bytes, all of them by `until`; wakeFd ends the wait.
    Transfer Send(std::span<const std::uint8_t> data, const Deadline& until, int wakeFd);
    // Sends telnet commands as they stand (the COM port option's requests).
    Transfer SendCommands(std::span<const std::uint8_t> commands, const Deadline& until, int wakeFd);
    // Waits by `until` until the socket has something to read or has closed; wakeFd ends the wait.
    Transfer WaitReadable(const Deadline& until, int wakeFd) const;
    // Waits by `until` until the peer has closed its end or the connection has failed; bytes that come do
    // not end the wait.
    Transfer WaitClosed(const Deadline& until, int wakeFd) const;
    // Takes what the socket holds now, without waiting: the module's bytes are appended to data, the peer's
    // telnet requests answered. Closed once the peer has closed; Failed with the errno of a reset
    // connection or of one whose peer stopped answering. `more`: the socket may hold more already.
    Transfer Receive(std::vector<std::uint8_t>& data, bool& more);

    // The telnet codec, under the channel's lock, for one who negotiates or asks what was agreed.
    template <typename F>
    auto WithTelnet(F&& f) {
        const std::lock_guard lock(m_stateMutex);
        return f(*m_telnet);
    }
    bool SpeaksTelnet() const { return m_telnet != nullptr; }
    // How many bytes wait in the socket.
    std::size_t Waiting() const;
    // Whether TLS has opened a byte of the peer's yet, since the handshake.
    bool OpenedAny() const { return m_openedAny.load(); }
    // Why the last transfer failed inside TLS, in one line.
    std::string TlsFailure();

private:
    // Sends bytes as they go on the wire; the caller holds m_sendMutex.
    Transfer SendWire(std::span<const std::uint8_t> bytes, const Deadline& until, int wakeFd);
    Transfer Flush(std::vector<std::uint8_t> plain, bool escape, const Deadline& until, int wakeFd);

    UniqueFd m_socket;
    std::atomic<bool> m_open{false};
    std::mutex m_sendMutex;   // one sender at a time, so that records and escapes stay in order
    std::mutex m_stateMutex;  // the TLS session and the telnet codec; taken after m_sendMutex
    std::unique_ptr<TlsSession> m_tls;
    std::unique_ptr<TelnetCodec> m_telnet;
    std::array<std::uint8_t, 16384> m_scratch{};
    std::vector<std::uint8_t> m_opened;  // what TLS opened, before telnet
    std::atomic<bool> m_openedAny{false};
};
