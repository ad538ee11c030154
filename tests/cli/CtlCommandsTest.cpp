/*
 * Checks quillonctl's command-line front end without a module: the names and indices of its
 * command table, how ParseCtlRequest turns words into a CtlRequest or a reason, how InputRefusal
 * then refuses parameters with the dialog's own texts, the synopsis and usage lines, and how
 * SplitWords breaks a run-file line into words. Parsing and refusal are two steps: a request that
 * parses can still be refused, so the number cases first assert that their words parse. Each test
 * walks a table of cases, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/ModuleCommands.h"
#include "cli/commands/RunFile.h"
#include "protocol/CommandSet.h"

namespace {

// The names scripts depend on, typed out: they must not change behind a script's back.
TEST(CtlCommands, NamesOfTheCommandList) {
    // Order matters, not only contents: entry i must be the command whose index is i, so a name
    // moved in this list fails the index check below.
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
    // Tying the list's length to COMMAND_COUNT makes a command added to the protocol set without a
    // name here fail, instead of going unchecked.
    ASSERT_EQ(std::size(names), static_cast<std::size_t>(COMMAND_COUNT));
    for (int index = 0; index < COMMAND_COUNT; ++index) {
        const CtlCommand* command = FindCtlCommand(names[index]);
        ASSERT_NE(command, nullptr) << names[index];
        EXPECT_EQ(command->index, index) << names[index];
    }
    // These four are looked up but not checked for an index, since the loop above covers only
    // indices below COMMAND_COUNT.
    for (const char* extra : {"led", "cancel", "test-connection", "raw"}) {
        EXPECT_NE(FindCtlCommand(extra), nullptr) << extra;
    }
    // The expected value shows the normalisation: case lowered, outer spaces trimmed, the run of
    // dashes cut to one, slashes dropped, and the inner spaces between c and D turned into one
    // dash.
    EXPECT_EQ(CtlName(" A--b//c  D "), "a-bc-d");
}

TEST(CtlCommands, ArgumentsFollowTheForm) {
    // An empty error means the words must parse and every field below is compared; with an error
    // only the reason is compared. baudSelection stays -1 where no rate was chosen.
    struct Case {
        std::vector<std::string> words;
        std::string error;  // empty: parsed
        std::u32string param;
        std::string first, second, out;
        int baudSelection;
    };
    // Among the rows: --out may come before or after the number and in the --out=FILE form; "--"
    // ends the options, so "--odd.fpt" is a file; a near miss of an option or command gets a
    // suggestion; the password's UTF-8 bytes become the single code point é; 1200 still parses
    // with no selection.
    const Case cases[] = {
        {{"verify", "3"}, "", U"3", "", "", "", -1},
        {{"verify", " 7 "}, "", U"7", "", "", "", -1},
        {{"verify"}, "", U"", "", "", "", -1},  // the checks refuse it later, with the dialog's text
        {{"verify", "3", "4"}, "unexpected argument '4' after verify", U"3", "", "", "", -1},
        {{"get-fw-version", "x"}, "unexpected argument 'x' after get-fw-version", U"", "", "", "", -1},
        {{"get-fw-version", "--out", "x"}, "unknown option --out", U"", "", "", "", -1},
        {{"read-template", "5", "--out", "t.fpt"}, "", U"5", "", "", "t.fpt", -1},
        {{"read-template", "--out=t.fpt", "5"}, "", U"5", "", "", "t.fpt", -1},
        {{"read-template", "5", "--out", "-"}, "", U"5", "", "", "-", -1},
        {{"read-template", "5", "--oot", "t.fpt"}, "unknown option --oot; did you mean --out?", U"", "", "", "", -1},
        {{"read-template", "--out"}, "--out needs FILE|-", U"", "", "", "", -1},
        {{"read-template", "5", "--out", ""}, "--out needs a file name, or - for standard output", U"", "", "", "", -1},
        {{"read-template", "5"},
         "read-template keeps what it receives only where --out says: a file, or - for standard output",
         U"",
         "",
         "",
         "",
         -1},
        {{"write-template", "6", "t.fpt"}, "", U"6", "t.fpt", "", "", -1},
        {{"write-template", "6", "--", "--odd.fpt"}, "", U"6", "--odd.fpt", "", "", -1},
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
        {{"get-fw-verison"}, "unknown command 'get-fw-verison'; did you mean 'get-fw-version'?", U"", "", "", "", -1},
    };
    for (const Case& c : cases) {
        const Result<CtlRequest> parsed = ParseCtlRequest(c.words);
        // The reason is compared for every row, so a successful parse must give an empty reason,
        // which the empty error of the passing rows expects.
        EXPECT_EQ(parsed.Reason(), c.error) << c.words[0];
        // A refused parse has no request to read, so its fields are not compared.
        if (!parsed) {
            continue;
        }
        const CtlRequest& request = *parsed;
        EXPECT_EQ(request.input.param, c.param) << c.words[0];
        EXPECT_EQ(request.firstFile, c.first) << c.words[0];
        EXPECT_EQ(request.secondFile, c.second) << c.words[0];
        EXPECT_EQ(request.outFile, c.out) << c.words[0];
        // 57600 gives selection 3, while verify and the others leave it at -1.
        EXPECT_EQ(request.input.baudSelection, c.baudSelection) << c.words[0];
    }
}

// A number the dialog would read from its front ("3abc" as 3, "abc" as 0) is refused with the dialog's text
// for that parameter; the dialog's own refusals come first.
TEST(CtlCommands, NumbersAreWhollyNumbers) {
    // A refusal of nullopt means InputRefusal lets the request through.
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> refusal;
    };
    // "0003" passes though "+2", "3abc" and "-5" do not: only digits count, leading zeros allowed.
    // A missing time-out parses but is refused here, while a missing verify number is refused here
    // too, and "3001" gets the range text instead.
    const Case cases[] = {
        {{"verify", "3"}, std::nullopt},
        {{"verify", "0003"}, std::nullopt},
        {{"verify", "3abc"}, "Please input a template number!(1~3000)"},
        {{"verify", "abc"}, "Please input a template number!(1~3000)"},
        {{"verify", "3001"}, "Please input a template number again!(1~3000)"},
        {{"get-template-status", "+2"}, "Please input a template number!(1~3000)"},
        {{"set-finger-time-out", "0"}, std::nullopt},
        {{"set-finger-time-out", "abc"}, "Invalid Value. \nPlease input TImeOut(0-60)!"},
        {{"set-finger-time-out"}, "Invalid Value. \nPlease input TImeOut(0-60)!"},
        {{"set-finger-time-out", "20s"}, "Invalid Value. \nPlease input TImeOut(0-60)!"},
        {{"set-device-id", "5x"}, "Invalid Device ID. \nPlease input device ID(1-254)!"},
        {{"set-device-id", "-5"}, "Invalid Device ID. \nPlease input device ID(1-254)!"},
        {{"set-security-level", "3"}, std::nullopt},
        {{"set-duplication-check", "1"}, std::nullopt},
        {{"set-device-password", ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<CtlRequest> request = ParseCtlRequest(c.words);
        // Every row must parse first; only then is its refusal checked, so a row whose words fail
        // to parse stops the test here.
        ASSERT_TRUE(request) << request.Reason();
        // enrollStored is passed to InputRefusal by reference; its value after the call is not
        // checked.
        bool enrollStored = false;
        const std::optional<Refusal> refusal = InputRefusal(*request, enrollStored);
        // Comparing through optional text keeps a refusal that is present but unexpected, or
        // absent but wanted, visible in the failure message.
        EXPECT_EQ(refusal ? std::optional<std::string>(refusal->text) : std::nullopt, c.refusal) << c.words[0];
    }
}

TEST(CtlCommands, ExtraCommandsAndTheirMistakes) {
    // raw reads hex, as every display shows the codes: 0112 is Get F/W Version.
    for (const char* code : {"0112", "112", "0x0112", "0X112"}) {
        // All four spellings give 0x0112: the prefix 0x or 0X and a leading zero are optional, and
        // a bare "112" is still read as hex, not decimal.
        const Result<CtlRequest> request = ParseCtlRequest(std::vector<std::string>{"raw", code});
        ASSERT_TRUE(request) << code;
        EXPECT_EQ(request->rawCode, 0x0112) << code;
    }
    const Result<CtlRequest> raw = ParseCtlRequest(std::vector<std::string>{"raw", "0124", "1", "ffff"});
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->rawCode, 0x0124);
    // The words after the code are hex too: "ffff" is 0xFFFF and "1" is 1.
    EXPECT_EQ(raw->rawWords, (std::vector<std::uint16_t>{1, 0xFFFF}));
    const Result<CtlRequest> led = ParseCtlRequest(std::vector<std::string>{"led", "on"});
    ASSERT_TRUE(led);
    EXPECT_TRUE(led->ledOn);
    // Refused: no code, a code above 16 bits ("10000"), a prefix with no digits, a word that is
    // not hex or is negative, nine words after the code, led with no state or an unknown one, and
    // cancel with any word.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"raw"},
                                                {"raw", "10000"},
                                                {"raw", "0x"},
                                                {"raw", "1", "x"},
                                                {"raw", "1", "-1"},
                                                {"raw", "1", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
                                                {"led"},
                                                {"led", "maybe"},
                                                {"cancel", "now"}}) {
        EXPECT_FALSE(ParseCtlRequest(bad)) << bad[0] << " " << bad.size();
    }
}

TEST(CtlCommands, SynopsisSaysWhatEachNeeds) {
    struct Case {
        const char* name;
        const char* synopsis;
    };
    // Options show with their value ("--out FILE|-"), an optional argument in brackets, and a
    // command with no arguments has an empty synopsis.
    const Case cases[] = {
        {"verify", "NUMBER"},
        {"get-fw-version", ""},
        {"read-template", "NUMBER --out FILE|-"},
        {"write-template", "NUMBER FILE"},
        {"get-enroll-data", "--out FILE|-"},
        {"verify-downloaded-feature-with-captured-fp", "FILE"},
        {"identify-downloaded-feature-with-captured-fp", "FILE FILE"},
        {"set-baudrate", "RATE"},
        {"set-finger-time-out", "SECONDS"},
        {"set-device-password", "[PASSWORD]"},
        {"authorize-device-password", "PASSWORD"},
        {"led", "on|off"},
        {"raw", "CODE [WORD...]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CtlSynopsis(*FindCtlCommand(c.name)), c.synopsis) << c.name;
    }
    // By default the usage line names the program before the command and its synopsis.
    EXPECT_EQ(CtlUsageLine(*FindCtlCommand("verify")), "Usage: quillonctl verify NUMBER");
    // Given an empty program name, neither it nor a stray space appears; cancel has no synopsis,
    // so nothing follows it.
    EXPECT_EQ(CtlUsageLine(*FindCtlCommand("cancel"), ""), "Usage: cancel");
}

TEST(RunFile, LinesSplitIntoWordsAsAShellWould) {
    struct Case {
        const char* line;
        std::optional<std::vector<std::string>> words;
    };
    // A blank line gives an empty list of words, while an unclosed quote gives nullopt, so a
    // caller can tell a line to skip from a line in error. Single quotes keep double quotes
    // inside, a backslash keeps a space in a word, and '' is one empty word.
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

}  // namespace
