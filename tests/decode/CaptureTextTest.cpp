/*
 * Checks ReadCaptureText, which turns text copied out of captures and logs into bytes plus a
 * matching vector of hidden marks. One 48-byte exchange is written in eight layouts, each a
 * TextKind row of a parameterised suite, and each must give back exactly those bytes with nothing
 * hidden. Separate tests cover the "*" repeat line of hexdump and xxd and the "**" mark for a
 * hidden byte. The refused texts must each name the line and the first word that failed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/CaptureText.h"
#include "tests/support/Hex.h"
#include "tests/support/NamedRows.h"

namespace {

// Get F/W Version and its answer, 48 bytes: what every kind of text below holds.
const std::vector<std::uint8_t> kExchange =
    HexBytes("55 AA 12 01 00*18 12 01 AA 55 12 01 04 00 00 00 01 02 00*12 14 02");

// One layout of the exchange: name is the row's test name, text the capture as it would be pasted.
struct TextKind {
    const char* name;
    std::string text;
};

// Googletest prints a parameter through PrintTo; printing only the name keeps a failure message
// from dumping the whole capture.
void PrintTo(const TextKind& row, std::ostream* out) {
    *out << row.name;
}

class CaptureIn : public ::testing::TestWithParam<TextKind> {};

// Both sides go through HexText so a failure shows two readable hex strings; hidden must be as
// long as the bytes and all false, since none of these texts marks a byte.
TEST_P(CaptureIn, GivesTheBytesAndOnlyThem) {
    const Result<CapturedBytes> read = ReadCaptureText(GetParam().text);
    ASSERT_TRUE(read.Ok()) << read.Reason();
    EXPECT_EQ(HexText(read->bytes), HexText(kExchange));
    EXPECT_EQ(read->hidden, std::vector<bool>(kExchange.size(), false));
}

// Every row must drop its offsets, ASCII columns, TX/RX labels, 0x and \x prefixes, timestamps,
// CSV quoting and JSON keys. In RunTogetherWithLabels, 36 zero digits are 18 bytes, so 4 + 18 + 2
// = 24 bytes are sent; the RX line gives 10 + 12 + 2. In HexdumpC the closing bare offset adds no
// bytes. In JsonLines the "template" event's three bytes must not show up in the result, and the
// "result" event has no hex.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CaptureIn,
    ::testing::Values(
        TextKind{"BarePairs",
                 "55 AA 12 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 01\n"
                 "AA 55 12 01 04 00 00 00 01 02 00 00 00 00 00 00 00 00 00 00 00 00 14 02\n"},
        TextKind{"RunTogetherWithLabels", "TX: 55aa1201" + std::string(36, '0') + "1201\r\n" +
                                              "RX: aa551201040000000102" + std::string(24, '0') + "1402\r\n"},
        TextKind{"CStyle",
                 "0x55, 0xAA, 0x12, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,\n"
                 "0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x01,\n"
                 "\\xAA \\x55 12 01 04 00 00 00 01 02 00 00 00 00 00 00 00 00 00 00 00 00 14 02"},
        TextKind{"Xxd",
                 "00000000: 55aa 1201 0000 0000 0000 0000 0000 0000  U...............\n"
                 "00000010: 0000 0000 0000 1201 aa55 1201 0400 0000  .........U......\n"
                 "00000020: 0102 0000 0000 0000 0000 0000 0000 1402  ................\n"},
        TextKind{"HexdumpC",
                 "00000000  55 aa 12 01 00 00 00 00  00 00 00 00 00 00 00 00  |U...............|\n"
                 "00000010  00 00 00 00 00 00 12 01  aa 55 12 01 04 00 00 00  |.........U......|\n"
                 "00000020  01 02 00 00 00 00 00 00  00 00 00 00 00 00 14 02  |................|\n"
                 "00000030\n"},
        TextKind{"PacketLog",
                 "2024-05-01 12:00:00.100        0 ms  sent     0112 Get F/W Version                        | "
                 "55 AA 12 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 01\n"
                 "2024-05-01 12:00:00.104        4 ms  received 0112 Get F/W Version             RET 0000  "
                 "Result : Success / Firmware Version: 1.2  | "
                 "AA 55 12 01 04 00 00 00 01 02 00 00 00 00 00 00 00 00 00 00 00 00 14 02\n"},
        TextKind{"PacketLogCsv",
                 "time,elapsed_ms,direction,code,command,ret,result,bytes\n"
                 "2024-05-01 12:00:00.100,0,sent,0112,Get F/W Version,,,"
                 "55 AA 12 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 01\n"
                 "2024-05-01 12:00:00.104,4,received,0112,Get F/W Version,0000,"
                 "\"Result : Success, 1.2\",AA 55 12 01 04 00 00 00 01 02 00 00 00 00 00 00 00 00 "
                 "00 00 00 00 14 02\n"},
        TextKind{"JsonLines",
                 "{\"event\":\"packet\",\"direction\":\"sent\",\"hex\":\"55 AA 12 01 00 00 00 00 00 00 00 00 00 00 "
                 "00 00 00 00 00 00 00 00 12 01\"}\n"
                 "{\"event\":\"packet\",\"direction\":\"received\",\"hex\":\"AA 55 12 01 04 00 00 00 01 02 00 00 "
                 "00 00 00 00 00 00 00 00 00 00 14 02\"}\n"
                 "{\"event\":\"template\",\"hex\":\"01 02 03\"}\n"
                 "{\"event\":\"result\",\"code\":0}\n"}),
    RowName());

// hexdump and xxd -a write "*" for lines that repeat the one above, up to the next offset.
TEST(CaptureText, AStarRepeatsTheLineAboveUpToTheNextOffset) {
    // The first line covers offsets 0x00 to 0x0F, and "*" repeats it up to the next offset 0x30,
    // giving 48 zero bytes; the four bytes at 0x30 make 52. The closing offset 0x34 adds nothing.
    const Result<CapturedBytes> hexdump = ReadCaptureText(
        "00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
        "*\n"
        "00000030  55 aa 12 01                                       |U...|\n"
        "00000034\n");
    ASSERT_TRUE(hexdump.Ok()) << hexdump.Reason();
    ASSERT_EQ(hexdump->bytes.size(), 52u);
    // subspan(46) takes the last six bytes: two of the repeated zeros, then the four from offset
    // 0x30.
    EXPECT_EQ(HexText(std::span(hexdump->bytes).subspan(46)), "00 00 55 AA 12 01");
}

TEST(CaptureText, HiddenBytesOfThePacketLogAreMarked) {
    // Each "**" becomes a 00 byte and a true mark at the same index, so bytes and hidden stay the
    // same length and line up.
    const Result<CapturedBytes> read = ReadCaptureText("55 AA 27 01 0E 00 ** ** 00");
    ASSERT_TRUE(read.Ok()) << read.Reason();
    EXPECT_EQ(HexText(read->bytes), "55 AA 27 01 0E 00 00 00 00");
    EXPECT_EQ(read->hidden, (std::vector<bool>{false, false, false, false, false, false, true, true, false}));
}

// reason is the exact text Reason() must return.
struct BadText {
    const char* name;
    std::string text;
    std::string reason;
};

void PrintTo(const BadText& row, std::ostream* out) {
    *out << row.name;
}

class RefusedText : public ::testing::TestWithParam<BadText> {};

// Only the first failing word is named, quoted, with its line counted from 1.
TEST_P(RefusedText, NamesTheLineAndTheWord) {
    const Result<CapturedBytes> read = ReadCaptureText(GetParam().text);
    ASSERT_FALSE(read.Ok());
    EXPECT_EQ(read.Reason(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedText,
    ::testing::Values(BadText{"NotHex", "55 AA\n12 zz 01", "line 2: \"zz\" is not bytes in hex"},
                      BadText{"OddDigits", "55 AA 1", "line 1: \"1\" is not bytes in hex"},
                      BadText{"Prose", "the module said hello", "line 1: \"the\" is not bytes in hex"},
                      BadText{"StarJumpsTooFar",
                              "00000000: 0000 0000 0000 0000 0000 0000 0000 0000  ................\n*\n"
                              "7fffffff: 00  .\n",
                              "line 3: the offset jumps past what a capture of a serial line holds"},
                      BadText{"StarEndsPastAnyNumber",
                              "00000000: 0000 0000 0000 0000 0000 0000 0000 0000  ................\n*\n"
                              "1ffffffffffffffffffff\n",
                              "line 3: the offset jumps past what a capture of a serial line holds"}),
    RowName());

}  // namespace
