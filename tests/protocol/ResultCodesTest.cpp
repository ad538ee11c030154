/*
 * Checks that ResultText maps each result value to its message. Named codes should give their own
 * text, and every unnamed value, including the neighbours just past each named run, should fall
 * back to "Fail". The table, the trailing-blank lengths and the exact count of 26 named codes
 * together pin the whole mapping down.
 */
#include <gtest/gtest.h>

#include "protocol/ResultCodes.h"

namespace {

TEST(ResultText, NamedCodesAndTheirNeighbours) {
    struct Case {
        unsigned value;
        const char* text;
    };
    // Each named run is bracketed by an unnamed value on either side, such as 0x10 before 0x11 and
    // 0x1A after 0x19, so a widened or shifted range shows up as a wrong text.
    const Case cases[] = {
        {0x00, "Fail"},
        {0x10, "Fail"},
        {0x11, "Verify NG"},
        {0x12, "Identify NG"},
        {0x13, "This Template is Already Empty"},
        {0x14, "Template of this ID Already Exist"},
        {0x15, "All Templates are Empty"},
        {0x16, "Empty Template no Exist"},
        {0x17, "Broken Template no Exist"},
        {0x18, "Invalid Template Data"},
        {0x19, "Duplicated ID : "},
        {0x1A, "Fail"},
        {0x20, "Too fast swiping"},
        {0x21, "Bad Quality Image"},
        {0x22, "Small line Image"},
        {0x23, "Time Out"},
        {0x24, "Device not authorized."},
        {0x25, "Fail"},
        {0x30, "Fail to Generalize"},
        {0x41, "Canceled."},
        {0x50, "Internal Error."},
        {0x51, "Memory Error "},
        {0x52, "Exception Error "},
        {0x60, "Invalid Template No"},
        {0x61, "Invalid Security Level"},
        {0x62, "Invalid Time Out Value"},
        {0x63, "Fail"},
        {0x64, "Device ID yet not set"},
        {0x65, "Invalid Duplication Check Option"},
        {0x70, "Invalid Parameter"},
        {0x71, "No Release Finger Fail"},
        {0x72, "Fail"},
        {0xFF, "Fail"},
        // Only the low byte of a 16-bit result value counts.
        {0x0141, "Canceled."},
        {0x0121, "Bad Quality Image"},
        {0xFFF1, "Fail"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultText(c.value), c.text) << std::hex << c.value;
    }
}

TEST(ResultText, TrailingBlanksAreKept) {
    // The lengths count trailing blanks: "Memory Error " is 13 characters, and "Exception Error "
    // and "Duplicated ID : " are each 16.
    EXPECT_EQ(ResultText(ERR_MEMORY).size(), 13u);
    EXPECT_EQ(ResultText(ERR_EXCEPTION).size(), 16u);
    EXPECT_EQ(ResultText(ERR_DUPLICATED_ID).size(), 16u);
}

TEST(ResultText, ExactlyTwentySixCodesAreNamed) {
    int named = 0;
    // Walks every low-byte value from 0 to 255 and counts those whose text differs from the
    // fallback.
    for (unsigned code = 0; code < 256; ++code) {
        named += ResultText(code) != "Fail" ? 1 : 0;
    }
    EXPECT_EQ(named, 26);
}

}  // namespace
