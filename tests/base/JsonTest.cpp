#include <gtest/gtest.h>

#include <string>

#include "base/Json.h"

namespace {

TEST(Json, ReadsWhatItWritesWithEveryEscape) {
    const Json written = Json::Object{
        {"text", "quote \" backslash \\ slash / tab \t newline \n bell \x07 caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"numbers", Json::Array{0, -5, std::int64_t{4000000000}}},
        {"flags", Json::Array{true, false, Json()}},
        {"empty", Json::Object{}},
    };
    const Result<Json> read = ReadJson(written.Write());
    ASSERT_TRUE(read) << read.Reason();
    EXPECT_EQ(read->Write(), written.Write());
    EXPECT_EQ((*read)["text"].String(), written["text"].String());
    // 4000000000 needs more than 32 bits, so whole numbers must keep a 64-bit range through
    // writing and reading.
    EXPECT_EQ((*read)["numbers"].Items().at(2).Number(), 4000000000);
    EXPECT_TRUE((*read)["flags"].Items().at(2).IsNull());
    EXPECT_TRUE((*read)["missing"].IsNull());
    // Number's argument is what it returns when the value is not a number.
    EXPECT_EQ((*read)["text"].Number(7), 7);  // a string is no number
}

TEST(Json, ReadsEscapesAsAnotherWriterWritesThem) {
    const Result<Json> read =
        ReadJson(R"( { "a" : "\u00e9\u0041\/\b\f\r", "pair": "\ud83d\ude00", "lone": "\ud83dx\ude00", "a": "last" } )");
    ASSERT_TRUE(read) << read.Reason();
    EXPECT_EQ((*read)["pair"].String(), "\xf0\x9f\x98\x80");
    // A surrogate without its other half is no character.
    EXPECT_EQ((*read)["lone"].String(), "\xef\xbf\xbdx\xef\xbf\xbd");
    // Of equal keys the last counts.
    EXPECT_EQ((*read)["a"].String(), "last");
}

TEST(Json, RefusesWhatIsNotJsonAndSaysWhere) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // The offsets count bytes from 0: in '{"a" 1}' byte 5 is the 1 where a colon should stand, and
    // in '[1, 2' byte 5 is the end of the text.
    const Case cases[] = {
        {"", "not JSON: a value is missing at byte 0"},
        {"{\"a\": 1", "not JSON: an object is not closed at byte 7"},
        {"[1, 2", "not JSON: an array is not closed at byte 5"},
        {"{\"a\" 1}", "not JSON: a member needs a quoted name and a colon at byte 5"},
        {"{a: 1}", "not JSON: a member needs a quoted name and a colon at byte 1"},
        {"\"open", "not JSON: a string is not closed at byte 5"},
        {"\"tab\there\"", "not JSON: a control character stands in a string at byte 5"},
        {"\"\\x\"", "not JSON: an unknown escape at byte 3"},
        {"\"\\u12\"", "not JSON: \\u needs four hexadecimal digits at byte 3"},
        {"1.5", "not JSON: only whole numbers are read at byte 0"},
        {"tru", "not JSON: not a value at byte 0"},
        {"{} {}", "not JSON: more follows the document at byte 3"},
        {"99999999999999999999", "not JSON: not a value at byte 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadJson(c.text).Reason(), c.reason) << c.text;
    }
    // Nesting ends long before the stack does.
    EXPECT_FALSE(ReadJson(std::string(100000, '[')));
    EXPECT_TRUE(ReadJson(std::string(60, '[') + std::string(60, ']')));
}

}  // namespace
