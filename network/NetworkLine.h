#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "network/ConnectTime.h"
#include "network/NetworkAddress.h"
#include "network/NetworkChannel.h"
#include "network/TlsSession.h"
#include "protocol/Line.h"

// What opening a network line takes besides its address.
struct NetworkOptions {
    // The lookup, the connection, TLS and the telnet negotiation together.
    std::uint32_t connectTimeoutMs = 5000;
    TlsFiles tls;
    // Told, in one line, what the operator should know of a line that works: a bridge that does not take
    // the rate from the host. Called on the thread that uses the line.
    std::function<void(const std::string&)> warn;
};

// A module behind a serial-to-network bridge, as a line (see NetworkAddress for the addresses). A closed
// connection is a hang-up, as a pulled adapter is. A read that has begun ends on a pause of kGapMs after a
// byte rather than the serial line's 30 ms: a bridge forwards a packet in pieces (ser2net's stock settings
// send 64 bytes at a time), and a network delays each piece as it likes.
class NetworkLine : public Line {
public:
    static constexpr std::uint32_t kGapMs = 500;

    explicit NetworkLine(NetworkOptions options = {});
    ~NetworkLine() override;

    // What the next Open takes; while the line is closed.
    void SetOptions(NetworkOptions options) { m_options = std::move(options); }

    Status Open(const std::string& address) override;
    // rfc2217: the rate and 8N1 without flow control, sent to the bridge, whose answer to the rate is waited
    // for a moment (a bridge may set it after the bytes that follow have gone out); its other answers are
    // not. A raw line's rate is the bridge's to set.
    Status SetRate(std::uint32_t baud) override;
    void Close() override;
    bool IsOpen() const override;

    LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    LineResult Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) override;
    // Drops what waits here; when there was some, asks an rfc2217 bridge to drop what it still holds.
    LineResult Discard() override;
    // Waits at least the network's pause for quiet; an rfc2217 bridge drops what it holds first.
    LineResult Settle(std::uint32_t quietMs, std::uint32_t boundMs) override;
    LineResult WaitHangup(std::uint32_t timeoutMs) override;
    void Wake() override;
    void WithdrawWake() override;

    // Why the last operation that failed did, in one line for the operator: what the bridge said as it
    // closed the connection, a bridge that stopped answering. Empty when the outcome says it all. Asked by
    // the thread that reads: a bridge that said a few words and closed is heard out first.
    std::string Trouble() override;
    // Whether the line is sealed by TLS: a device password or a template is safe on it.
    bool Sealed() const { return m_address.tls; }
    // Whether the bridge takes the rate from the host (rfc2217, and the COM port option agreed).
    bool CarriesRate() const { return m_comPort; }

private:
    Status Connect(const ConnectTime& time);
    Status Negotiate(const ConnectTime& time);
    // Waits for the socket by `until` and takes what came into m_input; the outcome as a line's.
    LineResult Receive(const Deadline& until);
    LineResult Ended(NetworkChannel::Transfer transfer);
    std::size_t TakeInput(std::span<std::uint8_t> into);
    void Heard(std::size_t from);
    void CheckAnswers();
    std::string Bridge() const;
    // Why the bridge's closing ended the line.
    void TakeLastWords();
    std::string Closed() const;
    void SetTrouble(std::string trouble);

    NetworkOptions m_options;
    NetworkChannel m_channel;
    NetworkAddress m_address;
    UniqueFd m_wake;
    std::atomic<bool> m_wakeRaised{false};
    std::vector<std::uint8_t> m_input;  // the module's bytes that came and were not read yet
    std::size_t m_inputTaken = 0;       // how many of them were read
    bool m_mayHoldMore = false;         // the last receive filled its buffer: more may wait
    std::string m_heard;                // the last bytes that came, for what a bridge says as it closes
    bool m_comPort = false;
    std::uint32_t m_rateAsked = 0;
    bool m_rateAnswered = false;
    mutable std::mutex m_troubleMutex;  // a cancel's write fails on another thread
    std::string m_trouble;
};
