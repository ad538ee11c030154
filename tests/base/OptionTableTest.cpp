/*
 * Checks OptionTable, which reads argument words against a list of rows and calls each row's
 * callback with what it takes. It returns the words that are no option, or the reason for a
 * refusal. A row's type decides how its value is read: TextOption passes it on, FlagOption takes
 * none, and NumberOption and ChoiceOption check it against bounds or choices. The cases run
 * ParseAll and ParseLeading on shared tables, then compare the Help and Listing text and a Renamed
 * row's messages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/OptionTable.h"

namespace {

TEST(OptionTable, OptionsAreReadAsAShellUserWritesThem) {
    std::string port;
    bool flag = false;
    std::optional<std::string> many;
    OptionTable table({
        {.name = "--port",
         .value = "PATH",
         .help = "the device",
         .type = TextOption{[&](const std::string& value) -> Status {
             port = value;
             return {};
         }}},
        {.name = "--json", .help = "JSON", .type = FlagOption{[&] { flag = true; }}},
        {.name = "--fussy", .value = "N", .type = TextOption{[](const std::string&) -> Status {
                                              // A callback's Failure becomes ParseAll's reason
                                              // word for word.
                                              return Failure{"--fussy refuses everything"};
                                          }}},
        {.name = "--many",
         .value = "N",
         .help = "how many",
         .type = TextOption{[&](const std::string& value) -> Status {
             many = value;
             return {};
         }},
         .alone = ""},
    });
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string port;
        bool flag;
        std::vector<std::string> positional;
        std::optional<std::string> many;
    };
    // '--port=' gives an empty value, a lone '-' is a word, and every word after '--' is a word
    // even if it names an option. '--jsno' is close enough to --json to get a suggestion;
    // '--verbose' gets none.
    const Case cases[] = {
        {{"--port", "/dev/x", "a"}, "", "/dev/x", false, {"a"}},
        {{"--port=/dev/y", "a", "--json", "b"}, "", "/dev/y", true, {"a", "b"}},
        {{"--port=", "-"}, "", "", false, {"-"}},
        {{"a", "--", "--json"}, "", "", false, {"a", "--json"}},
        {{"--port"}, "--port needs PATH", "", false, {}},
        {{"--json=1"}, "--json takes no value", "", false, {}},
        {{"--jsno"}, "unknown option --jsno; did you mean --json?", "", false, {}},
        {{"--verbose"}, "unknown option --verbose", "", false, {}},
        {{"--fussy", "1"}, "--fussy refuses everything", "", false, {}},
        // A value of its own only after "=": alone it is a flag, and the next word is not its value.
        {{"--many", "3"}, "", "", false, {"3"}, ""},
        {{"--many=3", "a"}, "", "", false, {"a"}, "3"},
    };
    for (const Case& c : cases) {
        // The callbacks hold these locals by reference across every case, so each case resets them
        // before parsing.
        port.clear();
        flag = false;
        many.reset();
        const Result<std::vector<std::string>> positional = table.ParseAll(c.args);
        EXPECT_EQ(positional.Ok(), c.error.empty()) << c.args[0];
        EXPECT_EQ(positional.Reason(), c.error) << c.args[0];
        if (c.error.empty()) {
            EXPECT_EQ(port, c.port) << c.args[0];
            EXPECT_EQ(flag, c.flag) << c.args[0];
            EXPECT_EQ(*positional, c.positional) << c.args[0];
            EXPECT_EQ(many, c.many) << c.args[0];
        }
    }
    // Options in front of the first word only: the rest is the command's.
    std::size_t at = 0;
    const std::vector<std::string> words = {"--json", "verify", "--port", "x"};
    // ParseLeading reads options from `at` and stops on the first word that is not one, leaving
    // `at` there: 'verify' is at index 1, so '--port x' stays unread.
    ASSERT_TRUE(table.ParseLeading(words, at));
    EXPECT_EQ(at, 1u);
    // Names are padded to the widest one shown, '--port PATH' at 11 characters. --fussy has no
    // help and is left out, and --many shows its value as optional because the row has .alone.
    EXPECT_EQ(table.Help(), "  --port PATH  the device\n  --json       JSON\n  --many[=N]   how many\n");
}

// A typed row takes what its type takes and says what it wants otherwise: the words of the refusal are
// made from the row (its name, its bounds, its choices) unless it has its own, and a missing value of a
// number or a choice is refused as a wrong one.
TEST(OptionTable, TypedRowsTakeTheirValuesOrSayWhatTheyWant) {
    std::vector<std::int64_t> numbers;
    std::vector<std::size_t> chosen;
    const auto number = [&numbers](std::int64_t n) { numbers.push_back(n); };
    // Plain NumberOption reads decimal only, so '0x3' and '+3' are refused for --count, while
    // DecimalOrHex lets --code take both forms. .accepts adds a test beyond the bounds, and
    // .refused replaces the message made from them.
    OptionTable table({
        {.name = "--count", .value = "N", .type = NumberOption{1, 8, number}},
        {.name = "--code", .value = "CODE", .type = NumberOption{0, 0xFFFF, number, NumberForm::DecimalOrHex}},
        {.name = "--even",
         .value = "N",
         .type =
             NumberOption{.low = 0, .high = 10, .set = number, .accepts = [](std::int64_t n) { return n % 2 == 0; }},
         .refused = "--even wants an even number"},
        {.name = "--simulate", .value = "N", .type = NumberOption{1, 8, number}, .alone = "1"},
        {.name = "--mode",
         .value = "MODE",
         .type = ChoiceOption{{"auto", "manual"}, [&chosen](std::size_t i) { chosen.push_back(i); }}},
        {.name = "--rate",
         .value = "RATE",
         .type = ChoiceOption{{"9600", "19200", "115200"}, [&chosen](std::size_t i) { chosen.push_back(i); }}},
        {.name = "--help", .type = FlagOption{[&chosen] { chosen.push_back(99); }}, .shortName = "-h"},
    });
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: taken
        std::vector<std::int64_t> numbers;
        std::vector<std::size_t> chosen;
    };
    // .alone = "1" is the value of --simulate both when it stands alone and when nothing follows
    // '='. The --even case keeps the 4 taken before the 3 is refused.
    const Case cases[] = {
        {{"--count", "8", "--code", "0x0112", "--code=274"}, "", {8, 0x0112, 274}, {}},
        {{"--count", "0x3"}, "--count needs a number from 1 to 8", {}, {}},
        {{"--count", "+3"}, "--count needs a number from 1 to 8", {}, {}},
        {{"--count", "9"}, "--count needs a number from 1 to 8", {}, {}},
        {{"--count"}, "--count needs a number from 1 to 8", {}, {}},
        {{"--code", "0x10000"}, "--code needs a number from 0 to 65535", {}, {}},
        {{"--even", "4", "--even", "3"}, "--even wants an even number", {4}, {}},
        {{"--simulate", "--simulate=4", "--simulate="}, "", {1, 4, 1}, {}},
        {{"--simulate", "4"}, "", {1}, {}},  // the 4 is a word of its own
        {{"--mode", "manual", "--rate=115200", "-h"}, "", {}, {1, 2, 99}},
        {{"--mode", "fast"}, "--mode is auto or manual", {}, {}},
        {{"--mode"}, "--mode is auto or manual", {}, {}},
        {{"--rate", "4800"}, "--rate is one of 9600, 19200 and 115200", {}, {}},
        {{"-x"}, "", {}, {}},  // one dash and no row of that name: a word
    };
    for (const Case& c : cases) {
        numbers.clear();
        chosen.clear();
        const Result<std::vector<std::string>> words = table.ParseAll(c.args);
        EXPECT_EQ(words.Reason(), c.error) << c.args[0];
        EXPECT_EQ(numbers, c.numbers) << c.args[0];
        EXPECT_EQ(chosen, c.chosen) << c.args[0];
    }
    // Given is never reset between cases: it lists, in order, every name whose value was taken or
    // refused, with -h listed as --help. '--count' and '--mode' given with no value at all are not
    // listed.
    EXPECT_EQ(table.Given(),
              (std::vector<std::string>{"--count", "--code", "--code", "--count", "--count", "--count", "--code",
                                        "--even", "--even", "--simulate", "--simulate", "--simulate", "--simulate",
                                        "--mode", "--rate", "--help", "--mode", "--rate"}));
}

TEST(OptionTable, HelpAndListingComeFromTheRows) {
    const auto none = [](std::int64_t) {};
    // Help(10) below makes the name column 10 characters wide, so help text starts 14 characters
    // in, after two spaces on each side. A second line of help is indented the same.
    OptionTable table({
        {.name = "--pace", .help = "keep real time", .type = FlagOption{[] {}}},
        {.name = "--fault",
         .value = "KIND[=N]@CODE[#K]",
         .help = "spoil an answer;\nmay be given again",
         .type = TextOption{[](const std::string&) { return Status(); }}},
        {.name = "--enrolled", .value = "N", .type = NumberOption{0, 3000, none}},
        {.name = "--help", .help = "print this", .type = FlagOption{[] {}}, .shortName = "-h"},
    });
    // A row without help is said elsewhere; one wider than the column has its help below.
    EXPECT_EQ(table.Help(10),
              "  --pace      keep real time\n"
              "  --fault KIND[=N]@CODE[#K]\n"
              "              spoil an answer;\n"
              "              may be given again\n"
              "  -h, --help  print this\n");
    // Listing joins the names with commas into lines of at most 30 characters. '--fault
    // KIND[=N]@CODE[#K],' would not fit after '--pace,', so it starts a line of its own.
    EXPECT_EQ(table.Listing("  ", 30),
              "  --pace,\n"
              "  --fault KIND[=N]@CODE[#K],\n"
              "  --enrolled N, -h, --help\n");
}

// Under another name a row's own refusals name the new one: quillonctl's --module-baud is the simulated
// module's --baud.
TEST(OptionTable, ARenamedRowSpeaksOfItsNewName) {
    // --baud is kept only in the text the row refuses with, and there it is rewritten; the table
    // knows the row by --module-baud alone.
    OptionTable table({Renamed({.name = "--baud",
                                .value = "RATE",
                                .type = NumberOption{9600, 115200, [](std::int64_t) {}},
                                .refused = "--baud is one of 9600 and 115200"},
                               "--module-baud")});
    const std::vector<std::string> wrong = {"--module-baud", "300"};
    // 300 is below the low bound 9600, so the row's own .refused words are given.
    EXPECT_EQ(table.ParseAll(wrong).Reason(), "--module-baud is one of 9600 and 115200");
    const std::vector<std::string> old = {"--baud", "9600"};
    EXPECT_EQ(table.ParseAll(old).Reason(), "unknown option --baud");
}

}  // namespace
