/*
 * Tests the operator-input validators, each returning no value when it accepts or a Refusal
 * carrying its message and icon. Also tests CrtAtoi, which parses numbers the way the C library's
 * atoi does, and TrimmedParameter. The expected messages are compared character for character,
 * spacing and embedded newlines included. Text folds acceptance into the string "accepted", so one
 * table of cases compares everything with a single expectation.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "command/InputChecks.h"

namespace {

// Template checks give the first message for some inputs and the "again" one for others; the table
// below shows which.
const std::string kTemplateFirst = "Please input a template number!(1~3000)";
const std::string kTemplateAgain = "Please input a template number again!(1~3000)";
const std::string kLevelFirst = "Please input a security level!(1~5)";
const std::string kLevelAgain = "Please input a security level again!(1~5)";
// Compared exactly as written, the newline and the space before it included.
const std::string kTimeOut = "Invalid Value. \nPlease input TImeOut(0-60)!";
const std::string kDeviceId = "Invalid Device ID. \nPlease input device ID(1-254)!";
const std::string kOnOff = "Please input 1 or 0 ";
const std::string kPassword = "Invalid Device Password. \nPlease input valid device password(length=14)!";

// nullopt means accepted; mapping it to a word lets accepted and refused cases share one column.
std::string Text(const std::optional<Refusal>& refusal) {
    return refusal ? refusal->text : "accepted";
}

TEST(InputChecks, CrtAtoiReadsLikeTheCLibrary) {
    struct Case {
        const char32_t* text;
        int value;
    };
    // Leading blanks and one sign are skipped, digits stop at the first non-digit, a space between
    // sign and digits gives 0, and overflow clamps to the int limits.
    const Case cases[] = {{U"12ab", 12},
                          {U"0012", 12},
                          {U"  7", 7},
                          {U"-5", -5},
                          {U"+8", 8},
                          {U"abc", 0},
                          {U"", 0},
                          {U"- 5", 0},
                          {U"99999999999", 2147483647},
                          {U"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) {
        // The expected value is streamed so a failing case can be identified.
        EXPECT_EQ(CrtAtoi(c.text), c.value) << c.value;
    }
}

TEST(InputChecks, EachCheckWithItsRefusal) {
    struct Case {
        const char* what;
        std::optional<Refusal> refusal;
        std::string expected;
    };
    // "12ab" is accepted as 12. Empty, negative or non-numeric input gets the first template
    // message, while 0 or a number beyond 3000 gets "again". Length is counted in characters, so
    // "123é" (4 characters) passes but "1éééé" (5) does not. Time-out accepts empty or non-numeric
    // text, which sends 0. On/off takes exactly "1" or "0". Passwords need 14 characters that each
    // fit in one byte: Latin-1 letters count once, "€" fails, and 7 two-byte letters are refused.
    // An empty password is accepted when setting it but not when authorizing.
    const Case cases[] = {
        {"template 0012", CheckTemplateNo(U"0012"), "accepted"},
        {"template 3000", CheckTemplateNo(U"3000"), "accepted"},
        {"template 12ab", CheckTemplateNo(U"12ab"), "accepted"},
        {"template empty", CheckTemplateNo(U""), kTemplateFirst},
        {"template -5", CheckTemplateNo(U"-5"), kTemplateFirst},
        {"template abc", CheckTemplateNo(U"abc"), kTemplateFirst},
        {"template 12345", CheckTemplateNo(U"12345"), kTemplateAgain},
        {"template 0", CheckTemplateNo(U"0"), kTemplateAgain},
        {"template 3001", CheckTemplateNo(U"3001"), kTemplateAgain},
        {"level 3", CheckSecurityLevel(U"3"), "accepted"},
        {"level empty", CheckSecurityLevel(U""), kLevelFirst},
        {"level 12", CheckSecurityLevel(U"12"), kLevelAgain},
        {"level 0", CheckSecurityLevel(U"0"), kLevelAgain},
        {"level 6", CheckSecurityLevel(U"6"), kLevelAgain},
        {"level x", CheckSecurityLevel(U"x"), kLevelAgain},
        {"time-out empty sends 0", CheckFingerTimeOut(U""), "accepted"},
        {"time-out abc sends 0", CheckFingerTimeOut(U"abc"), "accepted"},
        {"time-out 60", CheckFingerTimeOut(U"60"), "accepted"},
        {"time-out 61", CheckFingerTimeOut(U"61"), kTimeOut},
        {"time-out -1", CheckFingerTimeOut(U"-1"), kTimeOut},
        {"device id empty", CheckDeviceId(U""), kDeviceId},
        {"device id 254", CheckDeviceId(U"254"), "accepted"},
        {"device id 255", CheckDeviceId(U"255"), kDeviceId},
        {"baud 9600", CheckBaudRateSelection(0), "accepted"},
        {"baud 115200", CheckBaudRateSelection(4), "accepted"},
        {"baud none", CheckBaudRateSelection(-1), "Invalid baudrate value!"},
        {"on/off 1", CheckDuplicationOption(U"1"), "accepted"},
        {"on/off 0", CheckDuplicationOption(U"0"), "accepted"},
        {"on/off 01", CheckDuplicationOption(U"01"), kOnOff},
        {"on/off 2", CheckDuplicationOption(U"2"), kOnOff},
        {"template 123\u00e9 counts characters", CheckTemplateNo(U"123\u00e9"), "accepted"},
        {"template 1\u00e9\u00e9\u00e9\u00e9 counts characters", CheckTemplateNo(U"1\u00e9\u00e9\u00e9\u00e9"),
         kTemplateAgain},
        {"set password empty", CheckSetPassword(U""), "accepted"},
        {"set password 14", CheckSetPassword(U"abcdefghijklmn"), "accepted"},
        {"set password 13", CheckSetPassword(U"abcdefghijklm"), kPassword},
        {"set password of Latin-1 letters", CheckSetPassword(U"\u00e9\u00e8abcdefghijkl"), "accepted"},
        {"set password with a letter of no single byte", CheckSetPassword(U"\u20acbcdefghijklmn"), kPassword},
        {"set password of 7 two-byte letters", CheckSetPassword(U"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
         kPassword},
        {"authorize empty", CheckAuthorizePassword(U""), kPassword},
        {"authorize 14", CheckAuthorizePassword(U"abcdefghijklmn"), "accepted"},
        {"authorize with a letter of no single byte", CheckAuthorizePassword(U"abcdefghijklm\u0101"), kPassword},
        {"write template without file", CheckWriteTemplatePath(""), "Please select template data file!"},
        {"enroll data without enroll", CheckEnrollStored(false),
         "Please Run First Command 'Enroll And Store To RAM' ."},
        {"enroll data after enroll", CheckEnrollStored(true), "accepted"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.refusal), c.expected) << c.what;
    }
    // Missing enroll data is an error, while a missing template number is only a warning.
    EXPECT_EQ(CheckEnrollStored(false)->icon, RefusalIcon::Error);
    EXPECT_EQ(CheckTemplateNo(U"")->icon, RefusalIcon::Warning);
}

TEST(InputChecks, ParameterIsTrimmedOfWhiteSpaceOfAnyKind) {
    // Trimming removes tabs, CR/LF, no-break and ideographic spaces at both ends but keeps inner
    // spaces; all-blank input becomes empty.
    EXPECT_EQ(TrimmedParameter(U" \t7\r\n"), U"7");
    EXPECT_EQ(TrimmedParameter(U"\u00a0 12 ab\u3000"), U"12 ab");
    EXPECT_EQ(TrimmedParameter(U"   "), U"");
}

}  // namespace
