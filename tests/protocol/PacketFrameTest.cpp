/*
 * Checks how PacketBuffer lays out and checksums packets, using the protocol's worked examples and
 * the edge cases of LEN and the checksum position, and how CheckResponse judges bytes that were
 * received. Each example is built twice, field by field with InitPacket, SetLen, the data and
 * SetChecksum, and with MakePacket, and both must give the same bytes on the line. The checksum in
 * every case is the sum of all bytes before it, prefix included, kept to 16 bits and stored low
 * byte first; for Verify with no data that is 0x55 + 0xAA + 0x01 + 0x01 = 0x0101.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "tests/support/Hex.h"
#include "tests/support/NamedRows.h"

namespace {

// Hex text of the first count bytes of the buffer.
std::string Head(const PacketBuffer& buffer, std::size_t count) {
    return HexText(std::span(buffer.data(), count));
}

// The protocol's worked examples, each built twice: field by field in a buffer (InitPacket, LEN, DAT,
// SetChecksum), and by the builder that every packet of the program comes from.
struct WorkedExample {
    const char* name;
    std::uint16_t code;
    std::string dat;
    // The expected bytes, where "00*16" stands for sixteen zero bytes.
    std::string line;
};

class WorkedExamples : public ::testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, GiveTheBytesOnTheLine) {
    const WorkedExample& example = GetParam();
    const std::vector<std::uint8_t> dat = HexBytes(example.dat);
    PacketBuffer buffer{};
    // Filling with 0xEE first makes any byte that InitPacket leaves unset show up in the hex.
    buffer.fill(0xEE);
    // true asks for a fixed command packet (prefix 55 AA); false gives a data prefix, as the next
    // test shows.
    buffer.InitPacket(example.code, true);
    buffer.SetLen(static_cast<std::uint16_t>(dat.size()));
    std::copy(dat.begin(), dat.end(), buffer.begin() + OFFSET_DATA);
    // With true, the checksum goes at the fixed offset 22, after the 22 bytes it covers.
    buffer.SetChecksum(true);
    const std::string line = HexText(HexBytes(example.line));
    EXPECT_EQ(Head(buffer, FIXED_PACKET_SIZE), line);
    EXPECT_EQ(HexText(MakePacket(PacketKind::Command, example.code, dat)), line);
}

INSTANTIATE_TEST_SUITE_P(
    PacketFrame, WorkedExamples,
    ::testing::Values(WorkedExample{"VerifyWithoutParameter", 0x0101, "", "55 AA 01 01 00 00 00*16 01 01"},
                      WorkedExample{"SetDeviceId1", 0x0110, "01 00", "55 AA 10 01 02 00 01 00 00*14 13 01"},
                      WorkedExample{"VerifyTemplate3000", 0x0101, "B8 0B", "55 AA 01 01 02 00 B8 0B 00*14 C6 01"},
                      WorkedExample{"GetFwVersion", 0x0112, "", "55 AA 12 01 00 00 00*16 12 01"}),
    RowName());

TEST(PacketFrame, InitPacketClearsEveryByteOfAnEarlierPacket) {
    PacketBuffer buffer{};
    buffer.fill(0xEE);
    buffer.InitPacket(0x010B, false);
    EXPECT_EQ(buffer.Prefix(), PREFIX_COMMAND_DATA);
    EXPECT_EQ(buffer.Code(), 0x010B);
    EXPECT_EQ(buffer.Len(), 0);
    // Bytes 0 to 3 hold the prefix and the code; every byte after them, up to the end of the
    // buffer, must be zero.
    for (std::size_t i = 4; i < PACKET_BUFFER_SIZE; ++i) {
        ASSERT_EQ(buffer[i], 0) << i;
    }
}

// The fixed checksum covers bytes 0 to 21 even where LEN says no data lies, and LEN's own bytes
// are counted as well.
TEST(PacketFrame, FixedChecksumCoversAll22BytesWhateverLenSays) {
    PacketBuffer buffer{};
    buffer.InitPacket(0x0101, true);
    buffer[20] = 0x10;  // beyond LEN 0, still counted
    // 0xFF for the prefix, plus 0x01 and 0x01 for the code, gives 0x0101, and the stray 0x10 adds
    // to that.
    EXPECT_EQ(buffer.ComputeChecksum(true), 0x0101 + 0x10);
    buffer.SetLen(2);
    EXPECT_EQ(buffer.ComputeChecksum(true), 0x0101 + 0x10 + 2);
}

TEST(PacketFrame, DataPacketOf500BytesOfFFWrapsItsSum) {
    PacketBuffer buffer{};
    buffer.InitPacket(0x010B, false);
    buffer.SetLen(500);
    std::fill(buffer.begin() + OFFSET_DATA, buffer.begin() + OFFSET_DATA + 500, 0xFF);
    // 0xFF for the prefix, 0x0C for the code, 0xF5 for LEN 500, and 500 × 0xFF = 0x1F20C for the
    // data add up to 0x1F40C; only 16 bits are kept.
    EXPECT_EQ(buffer.SetChecksum(false), 0xF40C);  // 0x1F40C before wrapping
    // The checksum sits at offsets 506 and 507, right after 6 header bytes and 500 data bytes, low
    // byte first; the whole packet is 508 bytes.
    EXPECT_EQ(Head(buffer, 508).substr(std::size_t{506} * 3), "0C F4");
    EXPECT_EQ(MakePacket(PacketKind::CommandData, 0x010B, std::vector<std::uint8_t>(500, 0xFF)).size(), 508u);
}

// A data packet's checksum follows its data, so with LEN 0 it lands at offset 6 and overwrites the
// 0x77; 0xFF + 0x1A + 0x01 = 0x011A.
TEST(PacketFrame, DataPacketWithLenZeroHasItsChecksumAtOffsetSix) {
    PacketBuffer buffer{};
    buffer.InitPacket(0x011A, false);
    buffer[6] = 0x77;  // would be clobbered
    buffer.SetChecksum(false);
    EXPECT_EQ(Head(buffer, 8), "5A A5 1A 01 00 00 1A 01");
    EXPECT_EQ(HexText(MakePacket(PacketKind::CommandData, 0x011A)), "5A A5 1A 01 00 00 1A 01");
}

// A response as it came off the line, and what CheckResponse is asked to expect of it.
struct ReceivedCase {
    const char* name;
    std::string bytes;
    std::uint16_t expectedPrefix, expectedCode;
    bool accepted;
};

class CheckResponseOf : public ::testing::TestWithParam<ReceivedCase> {};

// CheckResponse must refuse a response whose checksum holds but whose prefix or code is not the
// expected one, and one with a checksum one too high or one too low. It must also refuse a data
// header whose LEN of 0xFFFF is beyond the buffer.
TEST_P(CheckResponseOf, AcceptsOnlyTheRightPrefixCodeAndChecksum) {
    const ReceivedCase& c = GetParam();
    PacketBuffer buffer{};
    const std::vector<std::uint8_t> bytes = HexBytes(c.bytes);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    EXPECT_EQ(buffer.CheckResponse(c.expectedPrefix, c.expectedCode), c.accepted);
}

// Each sum: prefix bytes (AA + 55 = FF), code bytes, LEN bytes, value bytes (34 + 12 = 46).
INSTANTIATE_TEST_SUITE_P(
    PacketFrame, CheckResponseOf,
    ::testing::Values(
        ReceivedCase{"ValidResponse", "AA 55 12 01 04 00 00 00 34 12 00*12 5C 01", PREFIX_RESPONSE, 0x0112, true},
        ReceivedCase{"ValidDataResponse", "A5 5A 0A 01 F6 01 00 00 34 12 00*498 47 02", PREFIX_RESPONSE_DATA, 0x010A,
                     true},
        ReceivedCase{"DataPacketWhereAResponseIsDue", "A5 5A 12 01 10 00 00 00 34 12 00*12 68 01", PREFIX_RESPONSE,
                     0x0112, false},
        ReceivedCase{"AnotherCommandsRcm", "AA 55 13 01 04 00 00 00 34 12 00*12 5D 01", PREFIX_RESPONSE, 0x0112, false},
        ReceivedCase{"ChecksumOneTooHigh", "AA 55 12 01 04 00 00 00 34 12 00*12 5D 01", PREFIX_RESPONSE, 0x0112, false},
        ReceivedCase{"ChecksumOneTooLow", "A5 5A 19 01 F4 01 00 00 34 12 00*496 53 02", PREFIX_RESPONSE_DATA, 0x0119,
                     false},
        ReceivedCase{"CommandPrefix", "55 AA 12 01 00 00 00 00 34 12 00*12 58 01", PREFIX_RESPONSE, 0x0112, false},
        ReceivedCase{"LenBeyondTheBuffer", "A5 5A 0A 01 FF FF", PREFIX_RESPONSE_DATA, 0x010A, false}),
    RowName());

}  // namespace
