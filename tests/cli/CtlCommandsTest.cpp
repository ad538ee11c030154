#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CtlCommands.h"
#include "cli/CtlOutput.h"
#include "cli/RunScript.h"
#include "protocol/CommandSet.h"

namespace {

// The names scripts depend on, typed out: they must not change behind a script's back.
TEST(CtlCommands, NamesOfTheCommandList) {
    const char* const names[] = {"verify",
                                 "identify",
                                 "identify-free",
                                 "enroll",
                                 "enroll-one-time",
                                 "clear-template",
                                 "clear-all-template",
                                 "get-empty-id",
                                 "get-enroll-count",
                                 "get-template-status",
                                 "get-broken-template",
                                 "read-template",
                                 "write-template",
                                 "set-security-level",
                                 "get-security-level",
                                 "set-finger-time-out",
                                 "get-finger-time-out",
                                 "set-device-id",
                                 "get-device-id",
                                 "get-fw-version",
                                 "finger-detect",
                                 "set-baudrate",
                                 "set-duplication-check",
                                 "get-duplication-check",
                                 "entering-standby-mode",
                                 "enroll-and-store-in-ram",
                                 "get-enroll-data",
                                 "get-feature-data-of-captured-fp",
                                 "verify-downloaded-feature-with-captured-fp",
                                 "identify-downloaded-feature-with-captured-fp",
                                 "get-device-name",
                                 "set-device-password",
                                 "authorize-device-password",
                                 "enter-isp-mode",
                                 "clear-device-password"};
    ASSERT_EQ(std::size(names), static_cast<std::size_t>(COMMAND_COUNT));
    for (int index = 0; index < COMMAND_COUNT; ++index) {
        const CtlCommand* command = FindCtlCommand(names[index]);
        ASSERT_NE(command, nullptr) << names[index];
        EXPECT_EQ(command->index, index) << names[index];
    }
    for (const char* extra : {"led", "cancel", "test-connection", "raw"}) {
        EXPECT_NE(FindCtlCommand(extra), nullptr) << extra;
    }
    EXPECT_EQ(CtlName(" A--b//c  D "), "a-bc-d");
}

TEST(CtlCommands, ArgumentsFollowTheForm) {
    struct Case {
        std::vector<std::string> words;
        std::string error;  // empty: parsed
        std::u32string param;
        std::string first, second, out;
        int baudSelection;
    };
    const Case cases[] = {
        {{"verify", "3"}, "", U"3", "", "", "", -1},
        {{"verify", " 7 "}, "", U"7", "", "", "", -1},
        {{"verify"}, "", U"", "", "", "", -1},  // the check refuses it later, with the dialog's text
        {{"verify", "3", "4"}, "unexpected argument '4' after verify", U"3", "", "", "", -1},
        {{"get-fw-version", "x"}, "unexpected argument 'x' after get-fw-version", U"", "", "", "", -1},
        {{"read-template", "5", "--out", "t.fpt"}, "", U"5", "", "", "t.fpt", -1},
        {{"read-template", "--out"}, "--out needs a file", U"", "", "", "", -1},
        {{"write-template", "6", "t.fpt"}, "", U"6", "t.fpt", "", "", -1},
        {{"write-template", "6"}, "write-template needs NUMBER FILE", U"6", "", "", "", -1},
        {{"identify-downloaded-feature-with-captured-fp", "a.fpt", "b.fpt"}, "", U"", "a.fpt", "b.fpt", "", -1},
        {{"identify-downloaded-feature-with-captured-fp", "a.fpt"},
         "identify-downloaded-feature-with-captured-fp needs FILE FILE",
         U"",
         "a.fpt",
         "",
         "",
         -1},
        {{"set-baudrate", "57600"}, "", U"", "", "", "", 3},
        {{"set-baudrate", "1200"}, "", U"", "", "", "", -1},
        {{"set-device-password", "ab\xc3\xa9"}, "", U"ab\u00e9", "", "", "", -1},
        {{"frobnicate"}, "unknown command 'frobnicate'", U"", "", "", "", -1},
    };
    for (const Case& c : cases) {
        CtlRequest request;
        std::string error;
        const bool parsed = ParseCtlRequest(c.words, request, error);
        EXPECT_EQ(error, c.error) << c.words[0];
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(request.input.param, c.param) << c.words[0];
        EXPECT_EQ(request.firstFile, c.first) << c.words[0];
        EXPECT_EQ(request.secondFile, c.second) << c.words[0];
        EXPECT_EQ(request.outFile, c.out) << c.words[0];
        EXPECT_EQ(request.input.baudSelection, c.baudSelection) << c.words[0];
    }
}

TEST(CtlCommands, ExtraCommandsAndTheirMistakes) {
    CtlRequest request;
    std::string error;
    ASSERT_TRUE(ParseCtlRequest(std::vector<std::string>{"raw", "0x0124", "1"}, request, error));
    EXPECT_EQ(request.rawCode, 0x0124);
    EXPECT_EQ(request.rawWords, std::vector<std::uint16_t>{1});
    ASSERT_TRUE(ParseCtlRequest(std::vector<std::string>{"led", "on"}, request, error));
    EXPECT_TRUE(request.ledOn);
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"raw"},
                                                {"raw", "0x10000"},
                                                {"raw", "1", "x"},
                                                {"led"},
                                                {"led", "maybe"},
                                                {"cancel", "now"}}) {
        EXPECT_FALSE(ParseCtlRequest(bad, request, error)) << bad[0];
    }
}

TEST(CtlCommands, SynopsisSaysWhatEachNeeds) {
    struct Case {
        const char* name;
        const char* synopsis;
    };
    const Case cases[] = {
        {"verify", "NUMBER"},
        {"get-fw-version", ""},
        {"read-template", "NUMBER [--out FILE]"},
        {"write-template", "NUMBER FILE"},
        {"get-enroll-data", "[--out FILE]"},
        {"verify-downloaded-feature-with-captured-fp", "FILE"},
        {"identify-downloaded-feature-with-captured-fp", "FILE FILE"},
        {"set-baudrate", "RATE"},
        {"set-finger-time-out", "[SECONDS]"},
        {"set-device-password", "[PASSWORD]"},
        {"authorize-device-password", "PASSWORD"},
        {"led", "on|off"},
        {"raw", "CODE [WORD...]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CtlSynopsis(*FindCtlCommand(c.name)), c.synopsis) << c.name;
    }
}

TEST(RunScript, LinesSplitIntoWordsAsAShellWould) {
    struct Case {
        const char* line;
        std::optional<std::vector<std::string>> words;
    };
    const Case cases[] = {
        {"  verify   3 ", std::vector<std::string>{"verify", "3"}},
        {"write-template 6 \"my file.fpt\"", std::vector<std::string>{"write-template", "6", "my file.fpt"}},
        {"write-template 6 'a \"b\".fpt'", std::vector<std::string>{"write-template", "6", "a \"b\".fpt"}},
        {"write-template 6 a\\ b.fpt", std::vector<std::string>{"write-template", "6", "a b.fpt"}},
        {"set-device-password ''", std::vector<std::string>{"set-device-password", ""}},
        {"", std::vector<std::string>{}},
        {"verify \"3", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitWords(c.line), c.words) << c.line;
    }
}

TEST(CtlOutput, JsonStringsAreAsciiWhateverTheBytes) {
    EXPECT_EQ(JsonString("Result : Success\r\nTemplate No : 5"), "\"Result : Success\\r\\nTemplate No : 5\"");
    EXPECT_EQ(JsonString("a\"b\\c\t"), "\"a\\\"b\\\\c\\t\"");
    EXPECT_EQ(JsonString("caf\xc3\xa9 \x01"), "\"caf\\u00e9 \\u0001\"");
    EXPECT_EQ(JsonString("\xff"), "\"\\ufffd\"");
    EXPECT_EQ(JsonString("\xf0\x9f\x98\x80"), "\"\\ud83d\\ude00\"");
}

}  // namespace
