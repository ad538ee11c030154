/*
 * Matches command-line words against OptionRows, each holding its handler in a variant of four
 * kinds. Take turns a word into an option: it splits "--name=value", finds the row, takes the
 * value from the same word, the next word or the row's alone text, records the name in m_given,
 * and hands the value to Apply to check and set. ParseLeading and ParseAll choose which words
 * reach Take; Help and Listing write rows through Usage.
 */
#include "base/OptionTable.h"

#include <algorithm>

#include "base/DidYouMean.h"
#include "base/Numbers.h"

namespace {

// "--" alone is not a long option, which lets ParseAll treat it as the end of options.
bool IsLongOption(const std::string& word) {
    return word.size() > 2 && word.starts_with("--");
}

// "a or b", "one of a, b and c"
std::string Alternatives(const std::vector<std::string>& choices) {
    // {"a","b"} gives "a or b"; three or more start with "one of" and put " and " before the last;
    // a single choice stands alone.
    std::string text = choices.size() > 2 ? "one of " : "";
    for (std::size_t i = 0; i < choices.size(); ++i) {
        text += (i == 0 ? "" : i + 1 < choices.size() ? ", " : choices.size() > 2 ? " and " : " or ") + choices[i];
    }
    return text;
}

std::string MadeRefusal(const OptionRow& row) {
    if (const auto* number = std::get_if<NumberOption>(&row.type)) {
        return row.name + " needs a number from " + std::to_string(number->low) + " to " + std::to_string(number->high);
    }
    if (const auto* choice = std::get_if<ChoiceOption>(&row.type)) {
        return row.name + " is " + Alternatives(choice->choices);
    }
    return row.name + " needs " + row.value;
}

// WholeNumber takes unsigned bounds, so negative ones are raised to 0: with low -5 the word "-3"
// is still refused, since digits alone have no sign, and a high below 0 refuses every word.
std::optional<std::int64_t> ReadNumber(const NumberOption& number, const std::string& value) {
    if (number.form == NumberForm::DecimalOrHex) {
        return NumberOrHex(value, number.low, number.high);
    }
    // Digits alone have no sign.
    const std::optional<std::uint64_t> read =
        WholeNumber(value, static_cast<std::uint64_t>(std::max<std::int64_t>(number.low, 0)),
                    static_cast<std::uint64_t>(std::max<std::int64_t>(number.high, 0)));
    return read && number.high >= 0 ? std::optional<std::int64_t>(static_cast<std::int64_t>(*read)) : std::nullopt;
}

std::string RefusedText(const OptionRow& row) {
    return row.refused.empty() ? MadeRefusal(row) : row.refused;
}

// A number or a choice says what it wants; text, what it is.
std::string MissingText(const OptionRow& row) {
    if (!row.missing.empty()) {
        return row.missing;
    }
    const bool wantsKnownValues =
        std::holds_alternative<NumberOption>(row.type) || std::holds_alternative<ChoiceOption>(row.type);
    return wantsKnownValues ? RefusedText(row) : row.name + " needs " + row.value;
}

// The value given, put to the row's use; false when its type refuses it.
Status Apply(const OptionRow& row, const std::string& value) {
    // A value the aside takes skips both the type's checks and its setter.
    if (row.aside && row.aside(value)) {
        return {};
    }
    const Failure refused{RefusedText(row)};
    // A flag sets itself whatever value Take passed.
    if (const auto* flag = std::get_if<FlagOption>(&row.type)) {
        flag->set();
        return {};
    }
    if (const auto* number = std::get_if<NumberOption>(&row.type)) {
        const std::optional<std::int64_t> read = ReadNumber(*number, value);
        if (!read || (number->accepts && !number->accepts(*read))) {
            return refused;
        }
        number->set(*read);
        return {};
    }
    if (const auto* choice = std::get_if<ChoiceOption>(&row.type)) {
        const auto chosen = std::find(choice->choices.begin(), choice->choices.end(), value);
        if (chosen == choice->choices.end()) {
            return refused;
        }
        // set gets the position of an exact match: choices {"a","b"} and "b" give 1.
        choice->set(static_cast<std::size_t>(chosen - choice->choices.begin()));
        return {};
    }
    // A refusal with a reason of its own keeps it; one without gets the row's refused text.
    Status taken = std::get<TextOption>(row.type).take(value);
    if (!taken && taken.Reason().empty()) {
        return refused;
    }
    return taken;
}

// "--port PATH|COMn", "--simulate[=N]", "-h, --help"
std::string Usage(const OptionRow& row) {
    const std::string value = row.value.empty() ? "" : row.alone ? "[=" + row.value + "]" : " " + row.value;
    return (row.shortName.empty() ? "" : row.shortName + ", ") + row.name + value;
}

}  // namespace

OptionRow Renamed(OptionRow row, const std::string& name) {
    // Only texts that start with the old name and a space are rewritten: "--x needs N" becomes
    // "--y needs N". Empty ones are built later from the new name.
    for (std::string* text : {&row.refused, &row.missing}) {
        if (text->starts_with(row.name + " ")) {
            text->replace(0, row.name.size(), name);
        }
    }
    row.name = name;
    return row;
}

// Finds the first row whose long name, or non-empty short name, equals the word.
const OptionRow* OptionTable::Find(const std::string& word) const {
    const auto row = std::find_if(m_rows.begin(), m_rows.end(), [&](const OptionRow& r) {
        return r.name == word || (!r.shortName.empty() && r.shortName == word);
    });
    return row == m_rows.end() ? nullptr : &*row;
}

Status OptionTable::Take(std::span<const std::string> args, std::size_t& at) {
    const std::string& word = args[at++];
    // Only a long option splits at '=': "--port=COM3" looks up "--port", while "-h=1" is looked up
    // whole.
    const std::size_t equals = IsLongOption(word) ? word.find('=') : std::string::npos;
    const std::string name = word.substr(0, equals);
    const OptionRow* row = Find(name);
    if (row == nullptr) {
        std::vector<std::string> names;
        names.reserve(m_rows.size());
        for (const OptionRow& r : m_rows) {
            names.push_back(r.name);
        }
        const std::optional<std::string> meant = ClosestName(name, names);
        return Failure{"unknown option " + name + (meant ? "; did you mean " + *meant + "?" : "")};
    }
    const bool given = equals != std::string::npos;
    std::string value;
    if (row->alone) {
        // With alone set, the next word is never taken, and "--simulate=" with nothing after '='
        // takes the alone value.
        value = given && equals + 1 < word.size() ? word.substr(equals + 1) : *row->alone;
    } else if (std::holds_alternative<FlagOption>(row->type)) {
        if (given) {
            return Failure{name + " takes no value"};
        }
    } else if (given) {
        value = word.substr(equals + 1);
    } else if (at < args.size()) {
        // The next word is the value even if it starts with "--".
        value = args[at++];
    } else {
        return Failure{MissingText(*row)};
    }
    // Recorded before Apply, so an option whose value is refused still appears in Given.
    m_given.push_back(row->name);
    return Apply(*row, value);
}

Status OptionTable::ParseLeading(std::span<const std::string> args, std::size_t& at) {
    // Every "--name" word goes to Take, so an unknown one fails here instead of ending the leading
    // options.
    while (at < args.size() && (IsLongOption(args[at]) || Find(args[at]) != nullptr)) {
        if (Status taken = Take(args, at); !taken) {
            return taken;
        }
    }
    return {};
}

Result<std::vector<std::string>> OptionTable::ParseAll(std::span<const std::string> args) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < args.size()) {
        if (args[at] == "--") {
            // Words after "--" are kept as they are, options or not.
            words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
            break;
        }
        if (!IsLongOption(args[at]) && Find(args[at]) == nullptr) {
            words.push_back(args[at++]);
        } else if (Status taken = Take(args, at); !taken) {
            return Failure{taken.Reason()};
        }
    }
    return words;
}

std::string OptionTable::Help(std::size_t width) const {
    if (width == 0) {
        for (const OptionRow& row : m_rows) {
            width = row.help.empty() ? width : std::max(width, Usage(row).size());
        }
    }
    // A help text of several lines goes on under its first.
    const std::string indent = "\n" + std::string(width + 4, ' ');
    std::string help;
    for (const OptionRow& row : m_rows) {
        if (row.help.empty()) {
            continue;
        }
        std::string text = row.help;
        // The search resumes after the inserted indent, whose own '\n' would otherwise be found
        // and replaced again.
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + indent.size())) {
            text.replace(at, 1, indent);
        }
        const std::string usage = Usage(row);
        help.append("  ").append(usage);
        // Width 10 and "--pace" (6 columns): 6 spaces, so the help starts at column 14, which is
        // width + 4. A wider usage moves its help to the next line at that column.
        help.append(usage.size() > width ? indent : std::string(width - usage.size() + 2, ' ')).append(text);
        help.append("\n");
    }
    return help;
}

std::string OptionTable::Listing(const std::string& indent, std::size_t lineWidth) const {
    std::string listing;
    std::size_t lineLength = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const std::string item = Usage(m_rows[i]) + (i + 1 < m_rows.size() ? "," : "");
        // A line breaks only when it already has an item, so an item wider than lineWidth stands
        // alone; lineLength does not count the indent.
        if (lineLength > 0 && lineLength + 1 + item.size() > lineWidth) {
            listing += "\n";
            lineLength = 0;
        }
        listing += lineLength == 0 ? indent + item : " " + item;
        lineLength += (lineLength == 0 ? 0 : 1) + item.size();
    }
    return listing + "\n";
}
