/*
 * Checks the text DescribePacketDetail builds from a logged packet and its DescribePacket heading.
 * It covers a command's and a response's fields by name, a dump of every byte ten to a line, a
 * password whose data and checksum stay masked, and a bare dump for bytes that form no packet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command/PacketText.h"
#include "packetlog/PacketDetail.h"
#include "protocol/CommandSet.h"
#include "tests/support/Frames.h"

namespace {

// Every packet is stamped 42 ms after this start, so each heading ends with "(42 ms)".
const auto kSessionStart = std::chrono::steady_clock::now();

std::string Detail(PacketDirection direction, const std::vector<std::uint8_t>& bytes) {
    const LoggedPacket packet{std::chrono::system_clock::now(), kSessionStart + std::chrono::milliseconds(42),
                              direction, bytes};
    return DescribePacketDetail(packet, DescribePacket(packet, kSessionStart));
}

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(PacketDetail, ACommandAndItsResponseWhole) {
    EXPECT_EQ(Detail(PacketDirection::Sent, CommandFrame(CMD_VERIFY, 3)),
              "sent  0101  Verify  (42 ms)\n"
              "CMD : 0101\n"
              "DAT : 03  00  \n"
              "CKS : 0106\n"
              "\n"
              "Bytes (24):\n"
              "55  AA  01  01  02  00  03  00  00  00  \n"
              "       00  00  00  00  00  00  00  00  00  00  \n"
              "       00  00  06  01  \n");
    const std::string response = Detail(PacketDirection::Received, ResponseFrame(CMD_VERIFY, 0, 3));
    EXPECT_EQ(response.substr(0, response.find("\n\nBytes")),
              "received  0101  Verify  (42 ms)\n"
              "RCM : 0101\n"
              "RET : 0000\n"
              "DAT : 0003\n"
              "CKS : 0108\n"
              "Result : Success\n"
              "Template No : 3");
}

TEST(PacketDetail, DataPacketsShowEveryByteTenToALine) {
    const std::vector<std::uint8_t> record(498, 0x11);
    const std::vector<std::uint8_t> frame = MakePacket(PacketKind::CommandData, CMD_WRITE_TEMPLATE, record);
    const std::string written = Detail(PacketDirection::Sent, frame);
    // A 498-byte record makes a 506-byte command frame. The dump then takes 51 lines, fifty of ten
    // and one of six, and DAT takes 50 lines, forty-nine of ten and one of eight.
    EXPECT_NE(written.find("Bytes (506):\n"), std::string::npos) << written;
    // The heading, CMD, a DAT of 50 lines, CKS, a blank line, "Bytes", then 51 lines of bytes.
    EXPECT_EQ(Lines(written), 1u + 1u + 50u + 1u + 1u + 1u + 51u) << written;
    // The checksum word is read right after the 498 data bytes, so CKS must show the frame's own
    // last word.
    EXPECT_NE(written.find("\nCKS : " + Hex4(ReadWord(frame.data(), OFFSET_DATA + 498)) + "\n"), std::string::npos);

    const std::string read = Detail(PacketDirection::Received, DataResponseFrame(CMD_READ_TEMPLATE, 0, record));
    EXPECT_NE(read.find("RCM : 010A\nRET : 0000\n"), std::string::npos) << read;
    EXPECT_NE(read.find("Bytes (508):\n"), std::string::npos) << read;
}

TEST(PacketDetail, APasswordAndItsChecksumStayMasked) {
    const std::vector<std::uint8_t> password = {'Q', '7', 'r', 'T', '2', 'p', 'W', '9', 'x', 'K', '4', 'm', 'Z', '1'};
    const std::string detail =
        Detail(PacketDirection::Sent, MakePacket(PacketKind::Command, CMD_SET_DEVICE_PASSWORD, password));
    EXPECT_NE(detail.find("CKS : ****\n"), std::string::npos) << detail;
    // The fourteen password bytes show as ten masked bytes on one line and four on an indented
    // line. No byte's hex may appear anywhere in the text, not even in the Bytes dump.
    EXPECT_NE(detail.find("DAT : **  **  **  **  **  **  **  **  **  **  \n       **  **  **  **  \n"),
              std::string::npos)
        << detail;
    for (const std::uint8_t byte : password) {
        EXPECT_EQ(detail.find(HexDump(&byte, 1)), std::string::npos) << detail;
    }
}

TEST(PacketDetail, BytesThatMakeNoPacketAreShownAsBytes) {
    // AA 55 does not start a packet, so the heading has no command or name and only the byte dump
    // follows it.
    EXPECT_EQ(Detail(PacketDirection::Received, {0xAA, 0x55, 0x01}),
              "received      (42 ms)\n\nBytes (3):\nAA  55  01  \n");
}

}  // namespace
