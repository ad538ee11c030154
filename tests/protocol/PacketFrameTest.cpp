#include <gtest/gtest.h>

#include <vector>

#include "protocol/PacketFrame.h"

namespace {

std::vector<std::uint8_t> BufferBytes(std::size_t count) {
    return std::vector<std::uint8_t>(PacketBuffer.begin(), PacketBuffer.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(PacketFrame, WorkedExamplesGiveTheBytesOnTheLine) {
    struct Case {
        std::uint16_t code;
        std::uint16_t len;
        std::vector<std::uint8_t> dat;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {0x0101, 0, {}, {0x55, 0xAA, 0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0,    0,
                         0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0x01, 0x01}},
        {0x0110, 2, {0x01, 0x00}, {0x55, 0xAA, 0x10, 0x01, 0x02, 0x00, 0x01, 0x00, 0, 0, 0,    0,
                                   0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0x13, 0x01}},
        // Template 3000 in a Verify command: B8 0B at offsets 6-7.
        {0x0101, 2, {0xB8, 0x0B}, {0x55, 0xAA, 0x01, 0x01, 0x02, 0x00, 0xB8, 0x0B, 0, 0, 0,    0,
                                   0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0xC6, 0x01}},
    };
    for (const Case& c : cases) {
        InitPacket(c.code, true);
        SetPacketLen(c.len);
        std::copy(c.dat.begin(), c.dat.end(), PacketBuffer.begin() + OFFSET_DATA);
        SetChecksum(true);
        EXPECT_EQ(BufferBytes(24), c.expected) << std::hex << c.code;
    }
}

TEST(PacketFrame, InitPacketClearsEveryByteOfAnEarlierPacket) {
    PacketBuffer.fill(0xEE);
    InitPacket(0x010B, false);
    EXPECT_EQ(PacketPrefix(), PREFIX_COMMAND_DATA);
    EXPECT_EQ(PacketCode(), 0x010B);
    EXPECT_EQ(PacketLen(), 0);
    for (std::size_t i = 4; i < PACKET_BUFFER_SIZE; ++i) {
        ASSERT_EQ(PacketBuffer[i], 0) << i;
    }
}

TEST(PacketFrame, FixedChecksumCoversAll22BytesWhateverLenSays) {
    InitPacket(0x0101, true);
    PacketBuffer[20] = 0x10;  // beyond LEN 0, still counted
    EXPECT_EQ(ComputeChecksum(true), 0x0101 + 0x10);
    SetPacketLen(2);
    EXPECT_EQ(ComputeChecksum(true), 0x0101 + 0x10 + 2);
}

TEST(PacketFrame, DataPacketOf500BytesOfFFWrapsItsSum) {
    InitPacket(0x010B, false);
    SetPacketLen(500);
    std::fill(PacketBuffer.begin() + OFFSET_DATA, PacketBuffer.begin() + OFFSET_DATA + 500, 0xFF);
    EXPECT_EQ(SetChecksum(false), 0xF40C);  // 0x1F40C before wrapping
    EXPECT_EQ(PacketBuffer[506], 0x0C);
    EXPECT_EQ(PacketBuffer[507], 0xF4);
}

TEST(PacketFrame, DataPacketWithLenZeroHasItsChecksumAtOffsetSix) {
    InitPacket(0x011A, false);
    PacketBuffer[6] = 0x77;  // would be clobbered
    SetChecksum(false);
    EXPECT_EQ(GetPacketWord(6), 0x5A + 0xA5 + 0x1A + 0x01);
}

// A response laid into PacketBuffer as it came off the line: value 0x1234 at offset 8, the given
// checksum at offset 22 of a fixed packet or 6 + LEN of a data packet.
void PutResponse(std::uint16_t prefix, std::uint16_t code, std::uint16_t len, std::uint16_t cks) {
    PacketBuffer.fill(0);
    SetPacketWord(OFFSET_PREFIX, prefix);
    SetPacketWord(OFFSET_CODE, code);
    SetPacketLen(len);
    SetPacketWord(OFFSET_VALUE, 0x1234);
    const bool isData = prefix == PREFIX_RESPONSE_DATA || prefix == PREFIX_COMMAND_DATA;
    SetPacketWord(isData ? 6u + len : 22u, cks);
}

TEST(PacketFrame, CheckResponseAcceptsOnlyTheRightPrefixCodeAndChecksum) {
    struct Case {
        const char* what;
        std::uint16_t prefix, code, len, cks;
        std::uint16_t expectedPrefix, expectedCode;
        bool accepted;
    };
    // Each sum: prefix bytes (AA + 55 = FF), code bytes, LEN bytes, value bytes (34 + 12 = 46).
    const Case cases[] = {
        {"valid response", PREFIX_RESPONSE, 0x0112, 4, 0x015C,  // FF + 13 + 04 + 46
         PREFIX_RESPONSE, 0x0112, true},
        {"valid data response", PREFIX_RESPONSE_DATA, 0x010A, 502, 0x0247,  // FF + 0B + F7 + 46
         PREFIX_RESPONSE_DATA, 0x010A, true},
        {"data packet where a response is due", PREFIX_RESPONSE_DATA, 0x0112, 16, 0x0168,  // FF + 13 + 10 + 46
         PREFIX_RESPONSE, 0x0112, false},
        {"another command's RCM", PREFIX_RESPONSE, 0x0113, 4, 0x015D,  // FF + 14 + 04 + 46
         PREFIX_RESPONSE, 0x0112, false},
        {"checksum one too high", PREFIX_RESPONSE, 0x0112, 4, 0x015D,  // 015C + 1
         PREFIX_RESPONSE, 0x0112, false},
        {"checksum one too low", PREFIX_RESPONSE_DATA, 0x0119, 500, 0x0253,  // FF + 1A + F5 + 46 - 1
         PREFIX_RESPONSE_DATA, 0x0119, false},
        {"command prefix", PREFIX_COMMAND, 0x0112, 0, 0x0158,  // FF + 13 + 00 + 46
         PREFIX_RESPONSE, 0x0112, false},
    };
    for (const Case& c : cases) {
        PutResponse(c.prefix, c.code, c.len, c.cks);
        EXPECT_EQ(CheckResponse(c.expectedPrefix, c.expectedCode), c.accepted) << c.what;
    }
}

TEST(PacketFrame, CheckResponseRejectsALenBeyondTheBufferWithoutReadingPastIt) {
    PacketBuffer.fill(0);
    SetPacketWord(OFFSET_PREFIX, PREFIX_RESPONSE_DATA);
    SetPacketWord(OFFSET_CODE, 0x010A);
    SetPacketLen(0xFFFF);
    EXPECT_FALSE(CheckResponse(PREFIX_RESPONSE_DATA, 0x010A));
}

}  // namespace
