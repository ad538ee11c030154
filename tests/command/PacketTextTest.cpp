/*
 * Pins the layout of HexDump and Hex4: each byte prints as two upper-case hex digits and two
 * spaces, ten bytes to a line, and each later line starts with CR LF and seven spaces, with no
 * break after the last byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "command/PacketText.h"

namespace {

// Dumps count consecutive byte values starting at first; the uint8_t cast wraps them past 0xFF, so
// 510 bytes still fit.
std::string Dump(std::size_t count, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return HexDump(bytes.data(), static_cast<int>(count));
}

TEST(HexDump, LayoutOfTenBytesALine) {
    const std::uint8_t newline = 0x0A;
    const std::uint8_t high = 0xFF;
    EXPECT_EQ(HexDump(&newline, 1), "0A  ");
    EXPECT_EQ(HexDump(&high, 1), "FF  ");
    EXPECT_EQ(HexDump(&high, 0), "");
    EXPECT_EQ(HexDump(&high, -3), "");
    EXPECT_EQ(Dump(10), "00  01  02  03  04  05  06  07  08  09  ");
    EXPECT_EQ(Dump(11), "00  01  02  03  04  05  06  07  08  09  \r\n       0A  ");
    // The first line has 40 characters, then 2 + 7 + 40 and 2 + 7 + 16, which gives 114.
    EXPECT_EQ(Dump(24).size(), 114u);
    const std::string dump510 = Dump(510);
    // By the same count, 40 + 50 × 49 = 2490, across 51 lines.
    EXPECT_EQ(dump510.size(), 2490u);
    std::size_t lines = 1;
    for (std::size_t at = dump510.find("\r\n"); at != std::string::npos; at = dump510.find("\r\n", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 51u);
}

TEST(HexDump, FourDigitFieldsAreUpperCaseAndZeroPadded) {
    EXPECT_EQ(Hex4(0x0101), "0101");
    EXPECT_EQ(Hex4(0), "0000");
    EXPECT_EQ(Hex4(0xabcd), "ABCD");
}

}  // namespace
