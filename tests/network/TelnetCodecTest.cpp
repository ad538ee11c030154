/*
 * Drives TelnetCodec byte by byte. Encode doubles each FF for the wire. Decode takes commands out
 * of what the peer sends, returns the data and any replies owed, and keeps the state of the binary
 * and COM port negotiations that Start opens. Input comes in pieces to show that state carries
 * across piece boundaries, and a peer's bytes are sent twice to show agreements are not answered
 * again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/ComPortOption.h"
#include "network/TelnetCodec.h"
#include "tests/support/Hex.h"
#include "tests/support/NamedRows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using T = TelnetCodec;

constexpr std::uint8_t IAC = T::IAC;

// What a codec makes of what the peer sent, in pieces as TCP may deliver it.
struct Decoded {
    Bytes data;
    Bytes replies;
    Bytes repliesAgain;  // to the same sent again: a refusal is said again, an agreement never
};

// Feeds each piece to the same codec in order and appends all data and replies, so a command split
// between pieces is finished from the codec's own state.
Decoded Decode(T& codec, const std::vector<Bytes>& pieces) {
    Decoded decoded;
    for (const Bytes& piece : pieces) {
        codec.Decode(piece, decoded.data, decoded.replies);
    }
    return decoded;
}

TEST(TelnetCodec, EveryFFIsDoubledOnTheWayOutAndMadeSingleOnTheWayInWhereverAPieceEnds) {
    const Bytes data = {0x55, 0xAA, 0xFF, 0x0D, 0x00, 0x0D, 0x0A, 0xFF, 0xFF, 0x11, 0x13};
    Bytes wire;
    T::Encode(data, wire);
    // The three FF bytes become three IAC IAC pairs while 0x0D, 0x00 and 0x0A pass unchanged, so
    // 11 bytes of data make 14 on the wire.
    EXPECT_EQ(wire, (Bytes{0x55, 0xAA, IAC, IAC, 0x0D, 0x00, 0x0D, 0x0A, IAC, IAC, IAC, IAC, 0x11, 0x13}));
    // Split after every byte: a doubled FF cut in two is still one FF.
    T codec(false);
    std::vector<Bytes> pieces;
    for (const std::uint8_t byte : wire) {
        pieces.push_back({byte});
    }
    const Decoded decoded = Decode(codec, pieces);
    EXPECT_EQ(decoded.data, data);
    EXPECT_TRUE(decoded.replies.empty());
}

TEST(TelnetCodec, CommandsInsideTheDataAreTakenOutAndOnlyWhatAsksForAnAnswerGetsOne) {
    T codec(true);
    static_cast<void>(codec.Start());
    // NOP and GA vanish without a reply. The COM port subnegotiation, split just before its SE, is
    // swallowed whole. The IAC cut off from its WILL in the last two pieces is joined with it.
    const Decoded decoded = Decode(codec, {
                                              {0x01, IAC, 241 /* NOP */, 0x02, IAC, 249 /* GA */},
                                              {IAC, T::SB, T::COM_PORT_OPTION, 107, 0x30, IAC},
                                              {T::SE, 0x03, IAC, T::DO, 24 /* terminal type */, 0x04},
                                              {IAC, T::WILL, T::ECHO, IAC},
                                              {T::WILL, 5 /* status */},
                                          });
    EXPECT_EQ(decoded.data, (Bytes{0x01, 0x02, 0x03, 0x04}));
    // Nothing a binary pipe does not do: no terminal type, no echo of the peer's, no status.
    EXPECT_EQ(decoded.replies, (Bytes{IAC, T::WONT, 24, IAC, T::DONT, T::ECHO, IAC, T::DONT, 5}));
}

struct Negotiation {
    const char* name;
    Bytes peer;  // after our Start
    T::Agreement binary;
    T::Agreement comPort;
    Bytes replies;
    Bytes repliesAgain;  // to the same sent again: a refusal is said again, an agreement never
};

void PrintTo(const Negotiation& row, std::ostream* out) {
    *out << row.name;
}

class NegotiationWith : public ::testing::TestWithParam<Negotiation> {};

TEST_P(NegotiationWith, ThePeerAgreesOrRefusesAndNoRequestIsAnsweredTwice) {
    const Negotiation& row = GetParam();
    T codec(true);
    // Start asks for binary both ways and offers option 44, the COM port option used in the
    // subnegotiations below.
    EXPECT_EQ(codec.Start(), (Bytes{IAC, T::WILL, T::BINARY, IAC, T::DO, T::BINARY, IAC, T::WILL, 44}));
    Decoded decoded = Decode(codec, {row.peer});
    EXPECT_EQ(codec.Binary(), row.binary);
    EXPECT_EQ(codec.ComPort(), row.comPort);
    EXPECT_EQ(HexText(decoded.replies), HexText(row.replies));
    // The same again changes nothing, and what was agreed is not answered again: no loop.
    decoded = Decode(codec, {row.peer});
    EXPECT_EQ(codec.Binary(), row.binary);
    EXPECT_EQ(HexText(decoded.replies), HexText(row.repliesAgain));
}

// In Ser2netRfc2217, the peer's DO 0 and WILL 0 answer Start's binary requests and its DO 44
// answers the COM port offer, so none of them gets a reply. Its WILL 3 and DO 3 are new and get DO
// 3 and WILL 3, and its WILL ECHO gets DONT ECHO. Sent again, only that refusal comes back. A WONT
// 0 or DONT 0 that answers Start's own request is a refusal needing no reply.
INSTANTIATE_TEST_SUITE_P(Peers, NegotiationWith,
                         ::testing::Values(
                             // What ser2net's telnet(rfc2217) accepter sends as a connection opens.
                             Negotiation{
                                 "Ser2netRfc2217",
                                 {IAC,     T::WILL, 3,     IAC, T::DO, 3,       IAC, T::WILL, T::ECHO, IAC, T::DONT,
                                  T::ECHO, IAC,     T::DO, 0,   IAC,   T::WILL, 0,   IAC,     T::DO,   44},
                                 T::Agreement::Agreed,
                                 T::Agreement::Agreed,
                                 {IAC, T::DO, 3, IAC, T::WILL, 3, IAC, T::DONT, T::ECHO},
                                 {IAC, T::DONT, T::ECHO}},
                             Negotiation{"Ser2netTelnetWithoutTheComPortOption",
                                         {IAC, T::DO, 0, IAC, T::WILL, 0, IAC, T::DONT, 44},
                                         T::Agreement::Agreed,
                                         T::Agreement::Refused,
                                         {},
                                         {}},
                             Negotiation{"RefusesToSendBinary",
                                         {IAC, T::DO, 0, IAC, T::WONT, 0},
                                         T::Agreement::Refused,
                                         T::Agreement::Pending,
                                         {},
                                         {}},
                             Negotiation{"RefusesToTakeBinary",
                                         {IAC, T::DONT, 0, IAC, T::WILL, 0},
                                         T::Agreement::Refused,
                                         T::Agreement::Pending,
                                         {},
                                         {}},
                             Negotiation{"AnswersNothing", {}, T::Agreement::Pending, T::Agreement::Pending, {}, {}}),
                         RowName());

TEST(TelnetCodec, APeerThatAskedFirstIsNotAskedAgain) {
    T codec(true);
    // When the peer asks for binary first, the codec accepts with WILL 0 and DO 0, so Start later
    // offers only option 44.
    Decoded decoded = Decode(codec, {{IAC, T::DO, 0, IAC, T::WILL, 0}});
    EXPECT_EQ(decoded.replies, (Bytes{IAC, T::WILL, 0, IAC, T::DO, 0}));
    EXPECT_EQ(codec.Start(), (Bytes{IAC, T::WILL, 44})) << "binary is agreed both ways already";
    EXPECT_EQ(codec.Binary(), T::Agreement::Agreed);
}

TEST(TelnetCodec, APeerThatTurnsBinaryOffLaterIsAnsweredAndBinaryIsRefused) {
    T codec(false);
    static_cast<void>(codec.Start());
    Decode(codec, {{IAC, T::DO, 0, IAC, T::WILL, 0}});
    ASSERT_EQ(codec.Binary(), T::Agreement::Agreed);
    // After agreement, a WONT is a change of state rather than an answer, so it is acknowledged
    // with DONT and binary becomes Refused.
    const Decoded decoded = Decode(codec, {{IAC, T::WONT, 0}});
    EXPECT_EQ(decoded.replies, (Bytes{IAC, T::DONT, 0}));
    EXPECT_EQ(codec.Binary(), T::Agreement::Refused);
}

TEST(TelnetCodec, TheComPortAnswersAreKeptWithTheirFFUndoubledAndAnOverlongOneIsDropped) {
    T codec(true);
    Bytes overlong = {IAC, T::SB, 44, 110};
    overlong.insert(overlong.end(), 100, 0x41);
    overlong.insert(overlong.end(), {IAC, T::SE, 0x42});
    // Answer 101 comes in two pieces with its doubled FF cut between them, so it carries 00 00 FF
    // 00, which BaudRateSet reads as 0xFF00. The overlong 110 answer is dropped, but the 0x42
    // after its SE is still data. Answer 112 is kept, though BaudRateSet finds no rate in it.
    const Decoded decoded = Decode(codec, {{IAC, T::SB, 44, 101, 0x00, 0x00, IAC},
                                           {IAC, 0x00, IAC, T::SE},
                                           overlong,
                                           {IAC, T::SB, 44, 112, 1, IAC, T::SE}});
    EXPECT_EQ(decoded.data, (Bytes{0x42}));
    const std::vector<T::ComPortAnswer> answers = codec.TakeComPortAnswers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].command, 101);
    EXPECT_EQ(comport::BaudRateSet(answers[0]), 0xFF00u);
    EXPECT_EQ(answers[1].command, 112);
    EXPECT_FALSE(comport::BaudRateSet(answers[1]).has_value());
    // TakeComPortAnswers empties the kept list, so a second call finds nothing.
    EXPECT_TRUE(codec.TakeComPortAnswers().empty());
}

TEST(ComPortOption, TheLineSettingsAreTheRateIn4BytesAnd8N1WithoutFlowControl) {
    // 115200 is 0x0001C200, written after command 01 as four bytes, high first. Commands 02 to 05
    // then set 8 data bits, no parity, one stop bit and no flow control, each in its own IAC SB 2C
    // ... IAC SE.
    EXPECT_EQ(HexText(comport::LineSettings(115200)),
              "FF FA 2C 01 00 01 C2 00 FF F0 FF FA 2C 02 08 FF F0 FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0 "
              "FF FA 2C 05 01 FF F0");
    // A byte of the rate that is FF is doubled like any other.
    const std::vector<std::uint8_t> odd = comport::LineSettings(0xFF00);
    // 0xFF00 is 00 00 FF 00 and goes out as 00 00 FF FF 00, so the first command grows to 11
    // bytes.
    EXPECT_EQ(HexText({odd.data(), 11}), "FF FA 2C 01 00 00 FF FF 00 FF F0");
    EXPECT_EQ(HexText(comport::PurgeReceived()), "FF FA 2C 0C 01 FF F0");
}

}  // namespace
