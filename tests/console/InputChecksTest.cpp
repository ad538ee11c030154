/*
 * Drives the console's input checks through tables of cases. Each check returns an empty optional
 * when the input is accepted, or a Refusal carrying the text and the icon to show. Text folds both
 * outcomes into one string, so one expected column covers acceptance and every refusal. CrtAtoi is
 * held to the C library's atoi reading, under which 12ab reads as 12.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/InputChecks.h"

namespace {

// Each number field has two texts. By these cases, the first goes to input with no leading digit
// (empty, a sign, letters) and the second to digits out of range, though a security level of x
// gets the second.
const std::string kTemplateFirst = "Please input a template number!(1~3000)";
const std::string kTemplateAgain = "Please input a template number again!(1~3000)";
const std::string kLevelFirst = "Please input a security level!(1~5)";
const std::string kLevelAgain = "Please input a security level again!(1~5)";
// The time-out accepts empty and non-numeric text, which reads as 0 and so falls inside 0 to 60.
const std::string kTimeOut = "Invalid Value. \nPlease input TImeOut(0-60)!";
const std::string kDeviceId = "Invalid Device ID. \nPlease input device ID(1-254)!";
// The on/off option wants exactly 1 or 0, so 01 is refused even though it reads as 1.
const std::string kOnOff = "Please input 1 or 0 ";
// Both password checks share this text and take a length, not the password: setting accepts 0 or
// 14, authorizing only 14.
const std::string kPassword = "Invalid Device Password. \nPlease input valid device password(length=14)!";

// An empty optional becomes the word accepted; otherwise the refusal's text is returned.
std::string Text(const std::optional<Refusal>& refusal) {
    return refusal ? refusal->text : "accepted";
}

TEST(InputChecks, CrtAtoiReadsLikeTheCLibrary) {
    struct Case {
        const char* text;
        int value;
    };
    // Each case follows atoi: leading blanks are skipped, then one sign, then digits up to the
    // first other character, and 0 when no digit follows. So - 5 gives 0 because the blank after
    // the sign ends the number, and eleven nines saturate at the int limits.
    const Case cases[] = {{"12ab", 12},
                          {"0012", 12},
                          {"  7", 7},
                          {"-5", -5},
                          {"+8", 8},
                          {"abc", 0},
                          {"", 0},
                          {"- 5", 0},
                          {"99999999999", 2147483647},
                          {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CrtAtoi(c.text), c.value) << c.text;
    }
}

TEST(InputChecks, EachCheckWithItsRefusal) {
    struct Case {
        const char* what;
        std::optional<Refusal> refusal;
        std::string expected;
    };
    // Every check runs once while the array is built; the loop below only compares.
    const Case cases[] = {
        {"template 0012", CheckTemplateNo("0012"), "accepted"},
        {"template 3000", CheckTemplateNo("3000"), "accepted"},
        {"template 12ab", CheckTemplateNo("12ab"), "accepted"},
        {"template empty", CheckTemplateNo(""), kTemplateFirst},
        {"template -5", CheckTemplateNo("-5"), kTemplateFirst},
        {"template abc", CheckTemplateNo("abc"), kTemplateFirst},
        {"template 12345", CheckTemplateNo("12345"), kTemplateAgain},
        {"template 0", CheckTemplateNo("0"), kTemplateAgain},
        {"template 3001", CheckTemplateNo("3001"), kTemplateAgain},
        {"level 3", CheckSecurityLevel("3"), "accepted"},
        {"level empty", CheckSecurityLevel(""), kLevelFirst},
        {"level 12", CheckSecurityLevel("12"), kLevelAgain},
        {"level 0", CheckSecurityLevel("0"), kLevelAgain},
        {"level 6", CheckSecurityLevel("6"), kLevelAgain},
        {"level x", CheckSecurityLevel("x"), kLevelAgain},
        {"time-out empty sends 0", CheckFingerTimeOut(""), "accepted"},
        {"time-out abc sends 0", CheckFingerTimeOut("abc"), "accepted"},
        {"time-out 60", CheckFingerTimeOut("60"), "accepted"},
        {"time-out 61", CheckFingerTimeOut("61"), kTimeOut},
        {"time-out -1", CheckFingerTimeOut("-1"), kTimeOut},
        {"device id empty", CheckDeviceId(""), kDeviceId},
        {"device id 254", CheckDeviceId("254"), "accepted"},
        {"device id 255", CheckDeviceId("255"), kDeviceId},
        {"baud 9600", CheckBaudRateSelection(0), "accepted"},
        {"baud 115200", CheckBaudRateSelection(4), "accepted"},
        {"baud none", CheckBaudRateSelection(-1), "Invalid baudrate value!"},
        {"on/off 1", CheckDuplicationOption("1"), "accepted"},
        {"on/off 0", CheckDuplicationOption("0"), "accepted"},
        {"on/off 01", CheckDuplicationOption("01"), kOnOff},
        {"on/off 2", CheckDuplicationOption("2"), kOnOff},
        {"set password empty", CheckSetPassword(0), "accepted"},
        {"set password 14", CheckSetPassword(14), "accepted"},
        {"set password 13", CheckSetPassword(13), kPassword},
        {"authorize empty", CheckAuthorizePassword(0), kPassword},
        {"authorize 14", CheckAuthorizePassword(14), "accepted"},
        {"write template without file", CheckWriteTemplatePath(""), "Please select template data file!"},
        {"enroll data without enroll", CheckEnrollStored(false),
         "Please Run First Command 'Enroll And Store To RAM' ."},
        {"enroll data after enroll", CheckEnrollStored(true), "accepted"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.refusal), c.expected) << c.what;
    }
    // A refusal about command order, such as a missing enroll, takes the error icon; input
    // refusals take the warning one.
    EXPECT_EQ(CheckEnrollStored(false)->icon, RefusalIcon::Error);
    EXPECT_EQ(CheckTemplateNo("")->icon, RefusalIcon::Warning);
}

}  // namespace
