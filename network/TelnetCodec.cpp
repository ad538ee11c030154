/*
 * Turns a Telnet stream into plain data and back, keeping one negotiation state per option for our
 * side and one for the peer's. Start sends our requests once, before any data. Decode runs each
 * received chunk through a byte-wise state machine that carries over between calls; it passes
 * WILL, WONT, DO and DONT to Command, which updates that state and appends replies, and it
 * collects COM port subnegotiations for TakeComPortAnswers. Binary and ComPort report from the
 * same state.
 */
#include "network/TelnetCodec.h"

#include <utility>

namespace {

// A subnegotiation longer than any the COM port option has is noise: it is dropped, not kept growing.
constexpr std::size_t kLongestSubnegotiation = 64;

}  // namespace

TelnetCodec::TelnetCodec(bool comPortOption) : m_comPortOption(comPortOption) {}

std::vector<std::uint8_t> TelnetCodec::Start() {
    // A request the peer made first and was answered already is not asked again: it would stay unanswered.
    std::vector<std::uint8_t> requests;
    // Asks only from No: a side the peer already requested and we granted is Yes, and a request
    // already made is WantYes.
    const auto ask = [&requests](Side& side, std::uint8_t verb, std::uint8_t option) {
        if (side == Side::No) {
            side = Side::WantYes;
            requests.insert(requests.end(), {IAC, verb, option});
        }
    };
    ask(m_ours[BINARY], WILL, BINARY);
    ask(m_theirs[BINARY], DO, BINARY);
    if (m_comPortOption) {
        ask(m_ours[COM_PORT_OPTION], WILL, COM_PORT_OPTION);
    }
    return requests;
}

TelnetCodec::Agreement TelnetCodec::Binary() const {
    // Both sides start at No, so this reads Refused until Start has asked.
    if (m_ours[BINARY] == Side::No || m_theirs[BINARY] == Side::No) {
        return Agreement::Refused;
    }
    return m_ours[BINARY] == Side::Yes && m_theirs[BINARY] == Side::Yes ? Agreement::Agreed : Agreement::Pending;
}

TelnetCodec::Agreement TelnetCodec::ComPort() const {
    // A DONT to our WILL turns WantYes back into No, which reads the same as never asking.
    switch (m_ours[COM_PORT_OPTION]) {
        case Side::Yes:
            return Agreement::Agreed;
        case Side::WantYes:
            return Agreement::Pending;
        case Side::No:
            break;
    }
    return Agreement::Refused;
}

void TelnetCodec::Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    // Each 0xFF adds one byte: {01 FF} appends 01 FF FF.
    out.reserve(out.size() + data.size());
    for (const std::uint8_t byte : data) {
        out.push_back(byte);
        if (byte == IAC) {
            out.push_back(IAC);
        }
    }
}

std::vector<std::uint8_t> TelnetCodec::ComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> bytes = {IAC, SB, COM_PORT_OPTION, command};
    Encode(value, bytes);
    bytes.insert(bytes.end(), {IAC, SE});
    return bytes;
}

bool TelnetCodec::WeMay(std::uint8_t option) const {
    return option == BINARY || option == SUPPRESS_GO_AHEAD || (option == COM_PORT_OPTION && m_comPortOption);
}

// The peer's echo would send every packet back as if the module had said it.
bool TelnetCodec::PeerMay(std::uint8_t option) const {
    return option == BINARY || option == SUPPRESS_GO_AHEAD;
}

void TelnetCodec::Command(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& replies) {
    // DO and DONT from the peer are about what we do, so they address m_ours and are answered with
    // WILL or WONT; WILL and WONT address m_theirs and get DO or DONT.
    const bool aboutUs = verb == DO || verb == DONT;
    const bool enable = verb == DO || verb == WILL;
    Side& side = aboutUs ? m_ours[option] : m_theirs[option];
    const bool allowed = aboutUs ? WeMay(option) : PeerMay(option);
    const std::uint8_t yes = aboutUs ? WILL : DO;
    const std::uint8_t no = aboutUs ? WONT : DONT;
    if (enable) {
        // A request to enable what is already Yes gets no reply; answering it would let two
        // agreeing sides echo each other without end.
        if (side == Side::WantYes) {
            side = Side::Yes;  // the answer to our request
        } else if (side == Side::No && allowed) {
            side = Side::Yes;
            replies.insert(replies.end(), {IAC, yes, option});
        } else if (side == Side::No) {
            replies.insert(replies.end(), {IAC, no, option});
        }
    } else if (side == Side::Yes) {
        side = Side::No;
        replies.insert(replies.end(), {IAC, no, option});
    } else {
        side = Side::No;  // a request of ours refused, or nothing to change
    }
}

void TelnetCodec::EndSubnegotiation() {
    // Kept only if it stayed within kLongestSubnegotiation, holds the option and a command byte,
    // and is for the COM port option: COM_PORT_OPTION, 0x05, 0xAA gives command 0x05 with value
    // {0xAA}.
    if (!m_subnegotiationTooLong && m_subnegotiation.size() >= 2 && m_subnegotiation[0] == COM_PORT_OPTION) {
        m_answers.push_back({m_subnegotiation[1], {m_subnegotiation.begin() + 2, m_subnegotiation.end()}});
    }
    m_subnegotiation.clear();
    m_subnegotiationTooLong = false;
}

void TelnetCodec::Decode(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
                         std::vector<std::uint8_t>& replies) {
    for (const std::uint8_t byte : bytes) {
        // m_state outlasts the call, so a command split across chunks, with IAC at the end of one
        // and WILL at the start of the next, is still completed.
        switch (m_state) {
            case State::Data:
                if (byte == IAC) {
                    m_state = State::Command;
                } else {
                    data.push_back(byte);
                }
                break;
            case State::Command:
                m_state = State::Data;
                if (byte == IAC) {
                    data.push_back(IAC);
                } else if (byte >= WILL && byte <= DONT) {
                    m_verb = byte;
                    m_state = State::Verb;
                } else if (byte == SB) {
                    m_state = State::Subnegotiation;
                }
                // NOP, data mark, go ahead and the other single commands carry nothing for a binary pipe.
                break;
            case State::Verb:
                Command(m_verb, byte, replies);
                m_state = State::Data;
                break;
            case State::Subnegotiation:
                if (byte == IAC) {
                    m_state = State::SubnegotiationCommand;
                } else if (m_subnegotiation.size() < kLongestSubnegotiation) {
                    m_subnegotiation.push_back(byte);
                } else {
                    m_subnegotiationTooLong = true;
                }
                break;
            case State::SubnegotiationCommand:
                if (byte == SE) {
                    EndSubnegotiation();
                    m_state = State::Data;
                } else {
                    if (byte == IAC && m_subnegotiation.size() < kLongestSubnegotiation) {
                        m_subnegotiation.push_back(IAC);
                    }
                    m_state = State::Subnegotiation;
                }
                break;
        }
    }
}

std::vector<TelnetCodec::ComPortAnswer> TelnetCodec::TakeComPortAnswers() {
    // Leaves m_answers empty, so each answer is taken once.
    return std::exchange(m_answers, {});
}
