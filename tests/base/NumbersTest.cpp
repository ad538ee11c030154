/*
 * Checks the parsers that turn one command-line word into a number within inclusive bounds,
 * refusing the whole word when any part of it does not fit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "base/Numbers.h"

namespace {

TEST(Numbers, AWordIsWhollyANumberOrNone) {
    EXPECT_EQ(WholeNumber("15000", 1, 600000), 15000u);
    // Only digits are taken: a sign, a space, a suffix or an exponent makes the word no number,
    // and 0 and 600001 lie outside 1..600000.
    for (const char* bad : {"", "0", "1e3", "15000ms", " 5", "+5", "600001", "99999999999999999999999"}) {
        EXPECT_EQ(WholeNumber(bad, 1, 600000), std::nullopt) << bad;
    }
    EXPECT_EQ(HexWord("ffff"), 0xFFFF);
    EXPECT_EQ(HexWord("0x0A"), 0x0A);
    for (const char* bad : {"", "0x", "g", "12345", "0x12345", "-1", " 1"}) {
        EXPECT_EQ(HexWord(bad), std::nullopt) << bad;
    }
    using std::chrono::milliseconds;
    const std::chrono::seconds most(100);
    EXPECT_EQ(Seconds("2", most), milliseconds(2000));
    EXPECT_EQ(Seconds("0.5", most), milliseconds(500));
    // Digits past the third decimal are cut, not rounded: 1.2345 s gives 1234 ms.
    EXPECT_EQ(Seconds("1.2345", most), milliseconds(1234));
    EXPECT_EQ(Seconds("100", most), milliseconds(100000));
    for (const char* bad : {"", "0", "0.0001", "1.", ".5", "-1", "1s", "100.5", "1e2"}) {
        EXPECT_EQ(Seconds(bad, most), std::nullopt) << bad;
    }
}

// The simulated module's numbers: decimal, or hexadecimal after 0x as command codes are written.
TEST(Numbers, DecimalOrHexWithinItsBounds) {
    EXPECT_EQ(NumberOrHex("274", 0, 0xFFFF), 274);
    EXPECT_EQ(NumberOrHex("0x0112", 0, 0xFFFF), 0x0112);
    EXPECT_EQ(NumberOrHex("0X20", 0, 0xFFFF), 0x20);
    // A minus is taken only when the low bound is negative; with 0 as the low bound, '-1' is
    // refused below.
    EXPECT_EQ(NumberOrHex("-1", -5, 5), -1);
    for (const char* bad : {"", "0x", "0x10000", "12a", "0xg", " 1", "1 ", "-1", "+1"}) {
        EXPECT_EQ(NumberOrHex(bad, 0, 0xFFFF), std::nullopt) << bad;
    }
}

}  // namespace
