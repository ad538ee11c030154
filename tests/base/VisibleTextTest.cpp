#include <gtest/gtest.h>

#include <string>

#include "base/VisibleText.h"

namespace {

TEST(VisibleText, ControlBytesQuotesAndBrokenUtf8AreShownAsEscapesTheRestAsItCame) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"GATE-EAST 2", "GATE-EAST 2"},
        {"A\r\nB\tC", "A\\x0D\\x0AB\\x09C"},
        {"\x1b[2J\x07\x7f", "\\x1B[2J\\x07\\x7F"},
        {"say \"hi\" \\o/", "say \\\"hi\\\" \\\\o/"},
        {"<&'>", "<&'>"},                                          // XML's own escapes are the writer's
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // well-formed UTF-8 stays
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc3", "\\xC3"},  // a sequence cut short
        {"\xe2\x82", "\\xE2\\x82"},
        {"\xc0\xaf", "\\xC0\\xAF"},           // an overlong form
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
        {"\xc2\x9b"
         "1m",
         "\\xC2\\x9B"
         "1m"},  // C1's CSI moves a terminal's cursor too
        {std::string("A\0B", 3), "A\\x00B"},
        {"", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(VisibleText(row.bytes), row.shown);
    }
}

}  // namespace
