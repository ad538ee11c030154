#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Telnet as a pipe for binary data: what goes out has every 0xFF doubled, what comes in has its commands
// taken out and its doubled 0xFF made single again, and the options are negotiated so that no request is
// answered twice and none loops. Both ways must transmit binary: without it a peer may turn a 0x0D into
// 0x0D 0x00 or drop what follows it, and templates are full of both 0x0D and 0xFF. No I/O here.
class TelnetCodec {
public:
    static constexpr std::uint8_t IAC = 255;
    static constexpr std::uint8_t DONT = 254;
    static constexpr std::uint8_t DO = 253;
    static constexpr std::uint8_t WONT = 252;
    static constexpr std::uint8_t WILL = 251;
    static constexpr std::uint8_t SB = 250;
    static constexpr std::uint8_t SE = 240;
    static constexpr std::uint8_t BINARY = 0;
    static constexpr std::uint8_t ECHO = 1;
    static constexpr std::uint8_t SUPPRESS_GO_AHEAD = 3;
    static constexpr std::uint8_t COM_PORT_OPTION = 44;

    enum class Agreement { Pending, Agreed, Refused };

    // One subnegotiation of the COM port option the peer sent: its command code and value.
    struct ComPortAnswer {
        std::uint8_t command = 0;
        std::vector<std::uint8_t> value;
    };

    // comPortOption: the COM port option is asked for too.
    explicit TelnetCodec(bool comPortOption);

    // The requests to send before any data: binary both ways, and the COM port option, as far as the peer has
    // not asked for them already.
    std::vector<std::uint8_t> Start();

    // Binary both ways: agreed when both are, refused as soon as either is.
    Agreement Binary() const;
    // Agreed when the peer will take the COM port option from us; refused when it was not asked for.
    Agreement ComPort() const;

    // Appends data to out with each 0xFF doubled.
    static void Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);
    // IAC SB COM-PORT-OPTION command value IAC SE, the value's 0xFF doubled.
    static std::vector<std::uint8_t> ComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value);

    // Takes what the peer sent, which may end in the middle of a command: its data is appended to data,
    // and the answers its requests call for to replies, to be sent before any data that follows.
    void Decode(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
                std::vector<std::uint8_t>& replies);
    // The peer's COM port subnegotiations since they were last taken, oldest first.
    std::vector<ComPortAnswer> TakeComPortAnswers();

private:
    // Where one side of one option stands (the "Q method"): a request of ours not yet answered is WantYes.
    enum class Side : std::uint8_t { No, Yes, WantYes };
    enum class State { Data, Command, Verb, Subnegotiation, SubnegotiationCommand };

    void Command(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& replies);
    void EndSubnegotiation();
    bool WeMay(std::uint8_t option) const;
    bool PeerMay(std::uint8_t option) const;

    bool m_comPortOption;
    std::array<Side, 256> m_ours{};    // what we do: WILL / WONT from us, DO / DONT from the peer
    std::array<Side, 256> m_theirs{};  // what the peer does: DO / DONT from us, WILL / WONT from the peer
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    std::vector<std::uint8_t> m_subnegotiation;
    bool m_subnegotiationTooLong = false;
    std::vector<ComPortAnswer> m_answers;
};
