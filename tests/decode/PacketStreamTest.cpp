/*
 * Checks SplitPackets, which cuts a byte stream into command, response, response-data and stray
 * parts, each with its offset, a label of what the host makes of it, and a problem when it is
 * broken. It also checks the text that DescribeStreamPacket and DescribeStream make of those
 * parts. Streams are built from the support frame helpers and joined in order. Parts reduces each
 * packet to a Seen row, so a whole stream is compared in one EXPECT_EQ. Captures read by
 * ReadCaptureText carry their hidden marks into the splitter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/CaptureText.h"
#include "decode/DecodedText.h"
#include "decode/PacketStream.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/ResultCodes.h"
#include "protocol/TemplateRecord.h"
#include "tests/support/Frames.h"
#include "tests/support/Hex.h"

namespace {

// Concatenates the frames in the order given, as they would follow each other on the line.
std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const std::vector<std::uint8_t>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Takes the frame by value so the caller's copy stays whole; a keep larger than the size would pad
// with zero bytes, since this is vector::resize.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// Wraps bare bytes as a capture for the splitter.
std::vector<StreamPacket> Split(const std::vector<std::uint8_t>& bytes) {
    return SplitPackets(RawCapture(bytes));
}

// What a reader is told of each part: its kind, where it starts, what it is and what is wrong.
struct Seen {
    // label is empty for commands and, in these streams, for broken packets; problem is empty for
    // a sound packet.
    StreamPart part;
    std::size_t offset;
    std::size_t size;
    std::string label;
    std::string problem;

    // The defaulted comparison checks all five fields, so any difference shows the whole row
    // through PrintTo.
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
    *out << StreamPartName(seen.part) << " at " << seen.offset << " (" << seen.size << ") \"" << seen.label << "\" ["
         << seen.problem << "]";
}

// Keeps only the size of each packet's bytes, so expected rows need no full frames.
std::vector<Seen> Parts(const std::vector<StreamPacket>& packets) {
    std::vector<Seen> seen;
    seen.reserve(packets.size());
    for (const StreamPacket& packet : packets) {
        seen.push_back({packet.part, packet.offset, packet.bytes.size(), packet.label, packet.problem});
    }
    return seen;
}

// Which label a packet gets depends on its phase: the first response to read-template is only an
// acknowledgement, and the data packet carries the result and template number 7. For verify, a
// progress word gives "Release your finger" and the last response gives the result. Offsets add up
// to 24-byte frames and a 510-byte data packet: 48 + 510 = 558, then 582 and 606.
TEST(PacketStream, ACommandsExchangesAreLabelledPhaseByPhase) {
    const std::vector<std::uint8_t> record(TEMPLATE_SIZE, 0);
    std::vector<std::uint8_t> data = Words({0, 7});
    data.insert(data.end(), record.begin(), record.end());
    const std::vector<StreamPacket> packets =
        Split(Joined({CommandFrame(CMD_READ_TEMPLATE, 7), ResponseFrame(CMD_READ_TEMPLATE, 0, 7),
                      MakePacket(PacketKind::ResponseData, CMD_READ_TEMPLATE, data), CommandFrame(CMD_VERIFY, 3),
                      ResponseFrame(CMD_VERIFY, 0, PROGRESS_RELEASE_FINGER), ResponseFrame(CMD_VERIFY, 0, 3)}));
    EXPECT_EQ(Parts(packets), (std::vector<Seen>{
                                  {StreamPart::Command, 0, 24, "", ""},
                                  {StreamPart::Response, 24, 24, "Acknowledgement", ""},
                                  {StreamPart::ResponseData, 48, 510, "Result : Success / Template No : 7", ""},
                                  {StreamPart::Command, 558, 24, "", ""},
                                  {StreamPart::Response, 582, 24, "Release your finger", ""},
                                  {StreamPart::Response, 606, 24, "Result : Success / Template No : 3", ""},
                              }));
}

// Each broken part keeps the bytes it has, and splitting goes on right after them. The three stray
// bytes sit at 0. The response is cut at 10 of 24 bytes, so the next command starts at 13. The
// checksum failure is at 37 and the six-byte data header at 61, then 67, and 91 for the nine-byte
// command. The failing result code still gets a label, because that frame is sound.
TEST(PacketStream, BrokenPacketsAreNamedAndSplittingGoesOnAfterThem) {
    std::vector<std::uint8_t> badChecksum = ResponseFrame(CMD_GET_FW_VERSION, 0, 0x0201);
    // Flipping the lowest bit of the last byte breaks the checksum while the frame stays 24 bytes
    // long.
    badChecksum.back() ^= 0x01;
    // Only six bytes of this frame are kept below, and the oversize LEN is still reported, so the
    // LEN field lies within them.
    std::vector<std::uint8_t> oversize = DataResponseFrame(CMD_READ_TEMPLATE, 0, 7, 4);
    oversize[OFFSET_LEN] = 0x58;  // LEN 600
    oversize[OFFSET_LEN + 1] = 0x02;
    const std::vector<std::uint8_t> stream =
        Joined({HexBytes("00 FF 13"), Cut(ResponseFrame(CMD_GET_DEVICE_ID, 0, 1), 10), CommandFrame(CMD_GET_FW_VERSION),
                badChecksum, Cut(oversize, 6), ResponseFrame(CMD_GET_EMPTY_ID, 1, ERR_NO_EMPTY_TEMPLATE),
                Cut(CommandFrame(CMD_GET_DEVICE_ID), 9)});
    EXPECT_EQ(Parts(Split(stream)), (std::vector<Seen>{
                                        {StreamPart::Stray, 0, 3, "", "3 bytes that start no packet"},
                                        {StreamPart::Response, 3, 10, "", "Incomplete: 10 of 24 bytes"},
                                        {StreamPart::Command, 13, 24, "", ""},
                                        {StreamPart::Response, 37, 24, "", "Checksum does not match"},
                                        {StreamPart::ResponseData, 61, 6, "", "LEN 600 does not fit in a packet"},
                                        {StreamPart::Response, 67, 24, "Result : Fail / Empty Template no Exist", ""},
                                        {StreamPart::Command, 91, 9, "", "Incomplete: 9 of 24 bytes"},
                                    }));
}

// Template data may hold the bytes of a prefix: a sound packet is never cut at them.
TEST(PacketStream, APrefixInsideASoundPacketIsData) {
    // The record starts with 55 AA, the bytes a command frame starts with in the dumps below. A
    // sound packet must stay one 508-byte part rather than be cut there, which is two bytes less
    // than the 510 above because it has one word fewer.
    std::vector<std::uint8_t> record(TEMPLATE_SIZE, 0x55);
    record[1] = 0xAA;
    std::vector<std::uint8_t> data = Words({0});
    data.insert(data.end(), record.begin(), record.end());
    const std::vector<StreamPacket> packets = Split(MakePacket(PacketKind::ResponseData, CMD_GET_ENROLL_DATA, data));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].bytes.size(), 508u);
    EXPECT_EQ(packets[0].problem, "");
}

TEST(PacketStream, AChecksumOverHiddenBytesIsNotJudged) {
    // The 24 words are six visible header bytes, 14 hidden, two visible zeros and the two hidden
    // checksum bytes. No mismatch can be judged, so the problem stays empty and CKS prints as
    // stars.
    const Result<CapturedBytes> capture =
        ReadCaptureText("55 AA 27 01 0E 00 ** ** ** ** ** ** ** ** ** ** ** ** ** ** 00 00 ** **");
    ASSERT_TRUE(capture.Ok());
    const std::vector<StreamPacket> packets = SplitPackets(*capture);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].problem, "");
    const std::string text = DescribeStreamPacket(packets[0], 1);
    EXPECT_NE(text.find("CMD : 0127  Authorize Device Password\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CKS : **** (over hidden bytes)\n"), std::string::npos) << text;
}

// The checksum is the 16-bit sum of the frame's bytes, stored little-endian. For the command that
// is 55 + AA + 12 + 01 = 0112. The response adds 04, 01 and 02 to make 0119. The third packet is
// the second with its low checksum bit flipped, so it stores 0019 against the 0119 its bytes give.
// A broken packet shows its problem in brackets and has no label. The raw bytes wrap after 16 to a
// row.
TEST(PacketStream, FieldsAreShownOneToALineWithWhatTheHostMakesOfAnAnswer) {
    std::vector<std::uint8_t> wrong = ResponseFrame(CMD_GET_FW_VERSION, 0, 0x0201);
    wrong.back() ^= 0x01;
    const std::vector<StreamPacket> packets =
        Split(Joined({CommandFrame(CMD_GET_FW_VERSION), ResponseFrame(CMD_GET_FW_VERSION, 0, 0x0201), wrong}));
    EXPECT_EQ(DescribeStream(packets),
              "#1 at 0: command, sent\n"
              "    CMD : 0112  Get F/W Version\n"
              "    LEN : 0\n"
              "    DAT : 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "    CKS : 0112\n"
              "    bytes 55 AA 12 01 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "          00 00 00 00 00 00 12 01\n"
              "\n"
              "#2 at 24: response, received: Result : Success / Firmware Version: 1.2\n"
              "    RCM : 0112  Get F/W Version\n"
              "    LEN : 4\n"
              "    RET : 0000\n"
              "    DAT : 01 02 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "    CKS : 0119\n"
              "    bytes AA 55 12 01 04 00 00 00 01 02 00 00 00 00 00 00\n"
              "          00 00 00 00 00 00 19 01\n"
              "\n"
              "#3 at 48: response, received  [Checksum does not match]\n"
              "    RCM : 0112  Get F/W Version\n"
              "    LEN : 4\n"
              "    RET : 0000\n"
              "    DAT : 01 02 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "    CKS : 0019 (the bytes sum to 0119)\n"
              "    bytes AA 55 12 01 04 00 00 00 01 02 00 00 00 00 00 00\n"
              "          00 00 00 00 00 00 19 00\n"
              "\n"
              "3 packets, 1 broken\n");
}

}  // namespace
