#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/Result.h"

// A program's options, each a typed row that carries its own help: one parser for every program, so that
// an option reads the same wherever it is given, and --help says what the parser takes.

// An option that takes no value.
struct FlagOption {
    std::function<void()> set;
};

// How a number may be written.
enum class NumberForm {
    Decimal,       // digits only: "3abc", "+3" and "0x3" are refused
    DecimalOrHex,  // or hexadecimal after "0x", as command codes are written
};

// A whole number within its bounds.
struct NumberOption {
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::function<void(std::int64_t)> set;
    NumberForm form = NumberForm::Decimal;
    // Which numbers within the bounds are taken too; none: all of them.
    std::function<bool(std::int64_t)> accepts;
};

// Text the row checks itself: a refusal's reason is what the user is told (empty: the row's refused).
struct TextOption {
    std::function<Status(const std::string&)> take;
};

// One of a few words; set is given the position of the one chosen.
struct ChoiceOption {
    std::vector<std::string> choices;
    std::function<void(std::size_t)> set;
};

struct OptionRow {
    std::string name;   // "--port"
    std::string value;  // the value as the help names it ("PATH|COMn"); empty for a flag
    std::string help;   // for the help: "\n" begins a line under the first; empty: said elsewhere
    std::variant<FlagOption, NumberOption, TextOption, ChoiceOption> type;
    // What a value the row refuses is told; empty: made from its type ("--x needs a number from 1 to 8",
    // "--x is a or b", "--x needs VALUE").
    std::string refused;
    // What a missing value is told; empty: a number's or a choice's refusal, "--x needs VALUE" for text.
    std::string missing;
    // The option may stand alone, as if it had been given this value; a value of its own then comes only
    // after "=" ("--simulate=4").
    std::optional<std::string> alone;
    std::string shortName;  // "-h"
    // A value this takes before its type is asked (one meant for another use: "COM2=5" for one module of
    // several); true when it took it.
    std::function<bool(const std::string&)> aside;
};

// The row under another name, its refusals that named the old one naming the new.
OptionRow Renamed(OptionRow row, const std::string& name);

// Options read as a shell user writes them: "--name VALUE" or "--name=VALUE", a flag alone, a short name
// alone. A word that starts with "--" and is in no row is a mistake, answered with the closest name; any
// other word (one dash included: "-5", "-") is no option.
class OptionTable {
public:
    explicit OptionTable(std::vector<OptionRow> rows) : m_rows(std::move(rows)) {}

    // Reads options from args[at] on, up to the first word that is not one; at is left on that word.
    Status ParseLeading(std::span<const std::string> args, std::size_t& at);
    // Reads options from anywhere among the words; the others, in order, are what it gives. After "--"
    // every word is one of them.
    Result<std::vector<std::string>> ParseAll(std::span<const std::string> args);
    // The names of the options read so far, in the order given.
    const std::vector<std::string>& Given() const { return m_given; }

    // The rows that have help, one each, their help in a column: two spaces, the option as it is written,
    // then its help at `width` + 4; an option wider than that has its help on the line below. Width 0: as
    // wide as the widest option.
    std::string Help(std::size_t width = 0) const;
    // Every row as it is written ("--enrolled N, --pace, ..."), in lines of at most `lineWidth` columns
    // after `indent`.
    std::string Listing(const std::string& indent, std::size_t lineWidth) const;

private:
    Status Take(std::span<const std::string> args, std::size_t& at);
    const OptionRow* Find(const std::string& word) const;

    std::vector<OptionRow> m_rows;
    std::vector<std::string> m_given;
};
