#include "network/NetworkLine.h"

#include <sys/eventfd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "network/ComPortOption.h"
#include "network/TcpConnect.h"

namespace {

using Io = NetworkChannel::Io;

// What is kept of the bytes that came, for the words a bridge says as it closes.
constexpr std::size_t kHeardKept = 160;
// Once binary transmission is agreed, how long a bridge may take to answer the COM port option.
constexpr std::uint32_t kComPortAnswerMs = 1000;
// How long a raw line listens for a telnet greeting at least, beyond twice the time its connection took.
constexpr auto kGreetingMargin = std::chrono::milliseconds(20);

// Whether bytes begin with a telnet option negotiation: IAC, then WILL, WONT, DO, DONT or SB.
bool IsTelnetNegotiation(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 2 && bytes[0] == TelnetCodec::IAC &&
           (bytes[1] == TelnetCodec::SB || (bytes[1] >= TelnetCodec::WILL && bytes[1] <= TelnetCodec::DONT));
}

std::string SystemText(int error) {
    char scratch[128];
    return ::strerror_r(error, scratch, sizeof scratch);
}

// The last line of printable text that came, if a line of words ends what came: what a bridge says as it
// closes ("Device open failure: ..."), where a module sends binary packets.
std::string LastWords(const std::string& heard) {
    std::size_t end = heard.size();
    while (end > 0 && (heard[end - 1] == '\r' || heard[end - 1] == '\n')) {
        --end;
    }
    std::size_t begin = end;
    while (begin > 0 && std::isprint(static_cast<unsigned char>(heard[begin - 1])) != 0) {
        --begin;
    }
    const std::string words = heard.substr(begin, end - begin);
    const auto letters = std::count_if(words.begin(), words.end(), [](char c) { return std::isalpha(c) != 0; });
    return end < heard.size() && letters >= 3 ? words : std::string();
}

}  // namespace

NetworkLine::NetworkLine(NetworkOptions options)
    : m_options(std::move(options)), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

NetworkLine::~NetworkLine() = default;

std::string NetworkLine::Bridge() const {
    return "the bridge at " + m_address.Endpoint();
}

std::string NetworkLine::Trouble() {
    {
        const std::lock_guard lock(m_troubleMutex);
        if (!m_trouble.empty() || !IsOpen()) {
            return m_trouble;
        }
    }
    // A bridge that closes after a few words may have been read as a broken answer; its end follows them.
    const std::uint32_t waitMs = LastWords(m_heard).empty() ? 0 : kGapMs;
    if (m_channel.WaitClosed(Deadline::After(waitMs), -1).io == Io::Ok) {
        for (LineResult received{}; received.Ok();) {
            received = Receive(Deadline::After(0));
        }
    }
    const std::lock_guard lock(m_troubleMutex);
    return m_trouble;
}

void NetworkLine::SetTrouble(std::string trouble) {
    const std::lock_guard lock(m_troubleMutex);
    m_trouble = std::move(trouble);
}

Status NetworkLine::Open(const std::string& address) {
    if (IsOpen()) {
        return Failure{address + " is open already", EISCONN};
    }
    SetTrouble({});
    m_input.clear();
    m_inputTaken = 0;
    m_mayHoldMore = false;
    m_heard.clear();
    m_comPort = false;
    m_rateAsked = 0;
    Result<NetworkAddress> parsed = ParseNetworkAddress(address);
    if (!parsed) {
        return Failure{parsed.Reason(), EINVAL};
    }
    m_address = *parsed;
    if (!m_wake.Valid()) {
        return Failure{"no descriptor is left for the line's wake-up", EMFILE};
    }
    const ConnectTime time(m_options.connectTimeoutMs);
    const auto begun = Deadline::Clock::now();
    Status opened = Connect(time);
    if (opened && m_channel.SpeaksTelnet()) {
        opened = Negotiate(time);
    } else if (opened) {
        opened = HearNoTelnet(time, Deadline::Clock::now() - begun);
    }
    if (!opened) {
        m_channel.Close();
    }
    return opened;
}

Status NetworkLine::Connect(const ConnectTime& time) {
    UniqueFd socket;
    if (Status connected = ConnectTcp(m_address, time, m_wake.Get(), socket); !connected) {
        return connected;
    }
    std::unique_ptr<TlsSession> tls;
    if (m_address.tls) {
        if (Status begun = TlsSession::Begin(m_address.host, m_options.tls, tls); !begun) {
            return begun;
        }
    }
    auto telnet = m_address.comPortOption ? std::make_unique<TelnetCodec>(true) : nullptr;
    m_channel.Attach(std::move(socket), std::move(tls), std::move(telnet));
    if (!m_address.tls) {
        return {};
    }
    const NetworkChannel::Transfer shaken = m_channel.Handshake(time.until, m_wake.Get());
    switch (shaken.io) {
        case Io::Ok:
            return {};
        case Io::TimedOut:
            return Failure{Bridge() + " did not complete a TLS handshake " + time.Within() + ": is it a TLS port?",
                           ETIMEDOUT};
        case Io::Woken:
            return Failure{"stopped during the TLS handshake with " + m_address.Endpoint(), ECANCELED};
        case Io::Closed:
            return Failure{Bridge() + " closed the connection during the TLS handshake", ECONNRESET};
        case Io::Failed:
            break;
    }
    return shaken.osError == EPROTO ? Failure{m_channel.TlsFailure(), EPROTO}
                                    : Failure{Bridge() + ": " + SystemText(shaken.osError), shaken.osError};
}

Status NetworkLine::HearNoTelnet(const ConnectTime& time, Deadline::Clock::duration connecting) {
    // What a bridge sends as it accepts comes within a round trip, which the connection took once.
    const auto listen = std::chrono::duration_cast<std::chrono::milliseconds>(2 * connecting + kGreetingMargin);
    const LineResult heard =
        Receive(Deadline::Earlier(Deadline::After(static_cast<std::uint32_t>(listen.count())), time.until));
    if (heard.outcome == LineOutcome::Woken) {
        return Failure{"stopped while connecting to " + m_address.Endpoint(), ECANCELED};
    }
    if (!IsTelnetNegotiation(m_input)) {
        return {};  // anything else, a close included, is the module's or the bridge's to say
    }
    return Failure{Bridge() + " opens with telnet option negotiations: this looks like a telnet/RFC 2217 port: use " +
                       (m_address.tls ? "rfc2217+tls://" : "rfc2217://") + m_address.Endpoint(),
                   EPROTO};
}

Status NetworkLine::Negotiate(const ConnectTime& time) {
    const std::vector<std::uint8_t> requests = m_channel.WithTelnet([](TelnetCodec& telnet) { return telnet.Start(); });
    if (const NetworkChannel::Transfer sent = m_channel.SendCommands(requests, time.until, m_wake.Get());
        sent.io != Io::Ok) {
        Ended(sent);
        return Failure{Trouble().empty() ? Bridge() + " took no telnet negotiation" : Trouble(), sent.osError};
    }
    std::optional<Deadline> comPortBy;  // once binary is agreed, the COM port option's answer is waited for so long
    for (;;) {
        const auto [binary, comPort] = m_channel.WithTelnet(
            [](const TelnetCodec& telnet) { return std::make_pair(telnet.Binary(), telnet.ComPort()); });
        if (binary == TelnetCodec::Agreement::Refused) {
            return Failure{Bridge() +
                               " refuses telnet binary transmission, without which the 0x0D and 0xFF bytes "
                               "of packets are changed",
                           EPROTO};
        }
        if (binary == TelnetCodec::Agreement::Agreed) {
            if (comPort != TelnetCodec::Agreement::Pending) {
                m_comPort = comPort == TelnetCodec::Agreement::Agreed;
                break;
            }
            if (!comPortBy) {
                comPortBy = Deadline::Earlier(Deadline::After(kComPortAnswerMs), time.until);
            }
        }
        const LineResult received = Receive(comPortBy.value_or(time.until));
        if (received.outcome == LineOutcome::TimedOut && comPortBy) {
            break;  // a COM port option left unanswered is one refused
        }
        if (received.outcome == LineOutcome::TimedOut) {
            return Failure{Bridge() + " did not negotiate telnet binary transmission " + time.Within() +
                               ": is it an RFC 2217 port?",
                           ETIMEDOUT};
        }
        if (received.outcome == LineOutcome::Woken) {
            return Failure{"stopped during the telnet negotiation with " + m_address.Endpoint(), ECANCELED};
        }
        if (!received.Ok()) {
            return Failure{Trouble(), received.osError};
        }
    }
    if (!m_comPort && m_options.warn) {
        m_options.warn(Bridge() +
                       " does not take the COM port option (RFC 2217): the line is used as it is, at the rate the "
                       "bridge sets");
    }
    return {};
}

Status NetworkLine::SetRate(std::uint32_t baud) {
    if (!IsOpen()) {
        return Failure{"the line is not open", EBADF};
    }
    if (!m_comPort) {
        return {};
    }
    m_rateAsked = baud;
    m_rateAnswered = false;
    const NetworkChannel::Transfer sent =
        m_channel.SendCommands(comport::LineSettings(baud), Deadline::After(m_options.connectTimeoutMs), m_wake.Get());
    if (sent.io != Io::Ok) {
        Ended(sent);
        return Failure{Trouble().empty() ? Bridge() + " did not take the line's settings" : Trouble(), sent.osError};
    }
    const Deadline answered = Deadline::After(kGapMs);
    while (!m_rateAnswered) {
        const LineResult received = Receive(answered);
        if (received.outcome == LineOutcome::TimedOut) {
            break;  // a bridge that does not answer is taken at its word all the same
        }
        if (!received.Ok()) {
            return Failure{received.outcome == LineOutcome::Woken ? "stopped" : Trouble(), received.osError};
        }
    }
    return {};
}

void NetworkLine::Close() {
    m_channel.Close();
    m_input.clear();
    m_inputTaken = 0;
}

bool NetworkLine::IsOpen() const {
    return m_channel.IsOpen();
}

LineResult NetworkLine::Ended(NetworkChannel::Transfer transfer) {
    switch (transfer.io) {
        case Io::Ok:
            return {};
        case Io::TimedOut:
            return {LineOutcome::TimedOut};
        case Io::Woken:
            return {LineOutcome::Woken, 0, ECANCELED};
        case Io::Closed:
            TakeLastWords();
            SetTrouble(Closed());
            return {LineOutcome::HungUp, 0, transfer.osError};
        case Io::Failed:
            break;
    }
    if (transfer.osError == EBADF) {
        return {LineOutcome::NotOpen};
    }
    if (transfer.osError == EPROTO) {
        SetTrouble(m_channel.TlsFailure());
    } else if (transfer.osError == ETIMEDOUT) {
        SetTrouble(Bridge() + " stopped answering: the connection timed out");
    } else {
        SetTrouble(Bridge() + ": " + SystemText(transfer.osError));
    }
    // A connection that failed is gone, as a line that hung up is.
    return {LineOutcome::HungUp, 0, transfer.osError};
}

// A bridge that says why and closes may be noticed first by a send: what it said still waits to be read.
void NetworkLine::TakeLastWords() {
    for (bool more = true; more;) {
        const std::size_t before = m_input.size();
        const NetworkChannel::Transfer received = m_channel.Receive(m_input, more);
        Heard(before);
        more = received.io == Io::Ok && m_input.size() != before;
    }
}

std::string NetworkLine::Closed() const {
    // A TLS server that takes no client it cannot trust judges the client's certificate once the handshake
    // is done (under TLS 1.3), and closes before it has said a word.
    if (m_address.tls && !m_channel.OpenedAny()) {
        return Bridge() + " closed the connection right after the TLS handshake: " +
               (m_options.tls.certFile.empty() ? "it requires a client certificate, and none was given"
                                               : "it refused the client certificate");
    }
    const std::string words = LastWords(m_heard);
    return Bridge() + " closed the connection" + (words.empty() ? "" : ", saying \"" + words + "\"");
}

void NetworkLine::Heard(std::size_t from) {
    const std::size_t count = m_input.size() - from;
    if (count == 0) {
        return;
    }
    if (m_heard.size() + count > kHeardKept) {
        m_heard.erase(0, std::min(m_heard.size(), m_heard.size() + count - kHeardKept));
    }
    const std::size_t kept = std::min(count, kHeardKept);
    m_heard.append(reinterpret_cast<const char*>(m_input.data() + m_input.size() - kept), kept);
}

void NetworkLine::CheckAnswers() {
    if (!m_channel.SpeaksTelnet()) {
        return;
    }
    const auto answers = m_channel.WithTelnet([](TelnetCodec& telnet) { return telnet.TakeComPortAnswers(); });
    for (const TelnetCodec::ComPortAnswer& answer : answers) {
        const std::optional<std::uint32_t> rate = comport::BaudRateSet(answer);
        m_rateAnswered = m_rateAnswered || rate.has_value();
        if (rate && m_rateAsked != 0 && *rate != m_rateAsked && m_options.warn) {
            m_options.warn(Bridge() + " runs the line at " + std::to_string(*rate) + " baud, not at " +
                           std::to_string(m_rateAsked));
        }
    }
}

LineResult NetworkLine::Receive(const Deadline& until) {
    if (!m_mayHoldMore) {
        if (const NetworkChannel::Transfer ready = m_channel.WaitReadable(until, m_wake.Get()); ready.io != Io::Ok) {
            return Ended(ready);
        }
    }
    const std::size_t before = m_input.size();
    const NetworkChannel::Transfer received = m_channel.Receive(m_input, m_mayHoldMore);
    Heard(before);
    CheckAnswers();
    if (received.io != Io::Ok) {
        return Ended(received);
    }
    return {LineOutcome::Ok, m_input.size() - before};
}

std::size_t NetworkLine::TakeInput(std::span<std::uint8_t> into) {
    const std::size_t count = std::min(into.size(), m_input.size() - m_inputTaken);
    std::copy_n(m_input.begin() + static_cast<std::ptrdiff_t>(m_inputTaken), count, into.begin());
    m_inputTaken += count;
    if (m_inputTaken == m_input.size()) {
        m_input.clear();
        m_inputTaken = 0;
    }
    return count;
}

LineResult NetworkLine::Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
    if (!IsOpen()) {
        return {LineOutcome::NotOpen};
    }
    const NetworkChannel::Transfer sent = m_channel.Send(bytes, Deadline::After(timeoutMs), m_wake.Get());
    if (sent.io != Io::Ok) {
        return Ended(sent);
    }
    return {LineOutcome::Ok, bytes.size()};
}

LineResult NetworkLine::Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) {
    if (!IsOpen()) {
        return {LineOutcome::NotOpen};
    }
    std::fill(into.begin(), into.end(), kLineFiller);
    const Deadline total = Deadline::After(timeoutMs);
    std::optional<Deadline> gap;  // kGapMs after the last byte, once one has come
    std::size_t got = 0;
    for (;;) {
        const std::size_t taken = TakeInput(into.subspan(got));
        got += taken;
        if (got == into.size()) {
            return {LineOutcome::Ok, got};
        }
        if (taken > 0) {
            gap = Deadline::After(kGapMs);
        }
        const LineResult received = Receive(gap ? Deadline::Earlier(*gap, total) : total);
        if (received.outcome == LineOutcome::TimedOut) {
            // A pause after a byte ends the packet; the time-out with none, or before the pause, fails it.
            return gap && gap->Before(total) ? LineResult{LineOutcome::Ok, got} : LineResult{LineOutcome::TimedOut};
        }
        if (!received.Ok()) {
            return received;
        }
    }
}

LineResult NetworkLine::Discard() {
    if (!IsOpen()) {
        return {LineOutcome::NotOpen};
    }
    std::size_t dropped = m_input.size() - m_inputTaken;
    m_input.clear();
    m_inputTaken = 0;
    // Nothing waits before almost every command: then nothing is read, and nothing is asked of the bridge.
    while (m_mayHoldMore || m_channel.Waiting() > 0) {
        const LineResult received = Receive(Deadline::After(0));
        if (!received.Ok()) {
            return received;
        }
        dropped += m_input.size();
        m_input.clear();
    }
    if (dropped > 0 && m_comPort) {
        static_cast<void>(m_channel.SendCommands(comport::PurgeReceived(), Deadline::After(kGapMs), m_wake.Get()));
    }
    return {LineOutcome::Ok, dropped};
}

LineResult NetworkLine::Settle(std::uint32_t quietMs, std::uint32_t boundMs) {
    if (!IsOpen()) {
        return {LineOutcome::NotOpen};
    }
    if (m_comPort) {
        static_cast<void>(m_channel.SendCommands(comport::PurgeReceived(), Deadline::After(kGapMs), m_wake.Get()));
    }
    // On a network a pause shorter than its own says nothing of what is still on its way.
    const std::uint32_t quietFor = std::max(quietMs, kGapMs);
    const Deadline bound = Deadline::After(boundMs + kGapMs);
    Deadline quiet = Deadline::After(quietFor);
    std::size_t dropped = m_input.size() - m_inputTaken;
    m_input.clear();
    m_inputTaken = 0;
    for (;;) {
        const LineResult received = Receive(Deadline::Earlier(quiet, bound));
        if (received.outcome == LineOutcome::TimedOut) {
            return {LineOutcome::Ok, dropped};
        }
        if (!received.Ok()) {
            return received;
        }
        if (received.count > 0) {
            quiet = Deadline::After(quietFor);
        }
        dropped += m_input.size();
        m_input.clear();
    }
}

LineResult NetworkLine::WaitHangup(std::uint32_t timeoutMs) {
    if (!IsOpen()) {
        return {LineOutcome::NotOpen};
    }
    const NetworkChannel::Transfer closed = m_channel.WaitClosed(Deadline::After(timeoutMs), m_wake.Get());
    if (closed.io != Io::Ok) {
        return Ended(closed);
    }
    // What came before the end, read for the words a bridge may have said; the end itself comes after it.
    for (;;) {
        const LineResult received = Receive(Deadline::After(kGapMs));
        if (received.outcome == LineOutcome::TimedOut) {
            SetTrouble(Bridge() + " closed the connection");
            return {LineOutcome::HungUp};
        }
        if (!received.Ok()) {
            return received;
        }
    }
}

void NetworkLine::Wake() {
    m_wakeRaised.store(true);
    ::eventfd_write(m_wake.Get(), 1);
}

void NetworkLine::WithdrawWake() {
    // Withdrawn before every exchange, raised seldom: only a raised wake costs a call.
    if (m_wakeRaised.exchange(false)) {
        eventfd_t value = 0;
        while (::eventfd_read(m_wake.Get(), &value) == 0) {
        }
    }
}
