/*
 * Parses long options against a table of OptionEntry rows. Take finds a word's row by the name
 * before any '=', takes the value from after the '=' or from the next word, and hands it to the
 * row's apply. ParseLeading and ParseAll both call Take in a loop; ParseLeading stops at the first
 * non-option word, while ParseAll collects such words as positional. Help formats the rows that
 * have help text into an aligned column.
 */
#include "cli/OptionTable.h"

#include <algorithm>

#include "base/DidYouMean.h"

// Returns taken unchanged and sets error only when it is false, so an apply can write "return
// Taken(ok, error, "a number");".
bool Taken(bool taken, std::string& error, std::string wanted) {
    if (!taken) {
        error = std::move(wanted);
    }
    return taken;
}

bool OptionTable::Take(std::span<const std::string> args, std::size_t& at, std::string& error) const {
    const std::string& word = args[at];
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const auto entry =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const OptionEntry& s) { return s.name == name; });
    if (entry == m_entries.end()) {
        // Every row's name is offered to ClosestName, including rows with no help line.
        std::vector<std::string> names;
        names.reserve(m_entries.size());
        for (const OptionEntry& s : m_entries) {
            names.push_back(s.name);
        }
        error = "unknown option " + name;
        if (const std::optional<std::string> meant = ClosestName(name, names)) {
            error += "; did you mean " + *meant + "?";
        }
        return false;
    }
    std::string value;
    if (entry->valueOptional) {
        // Such a row never takes the next word: "--simulate" gives "" and "--simulate=4" gives
        // "4".
        value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
    } else if (entry->value.empty()) {
        if (equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
    } else if (equals != std::string::npos) {
        value = word.substr(equals + 1);
    } else if (at + 1 < args.size()) {
        // The next word is taken even if it starts with "--", so "--port --json" gives --port the
        // value "--json".
        value = args[++at];
    } else {
        error = name + " needs " + entry->value;
        return false;
    }
    // at ends past the option and its value, so "--port COM2" read at 1 leaves at on 3; this
    // happens before apply, so at has already moved when apply refuses.
    ++at;
    return entry->apply(value, error);
}

bool OptionTable::ParseLeading(std::span<const std::string> args, std::size_t& at, std::string& error) const {
    // IsOption needs more than two characters, so a lone "--" ends the leading options here.
    while (at < args.size() && IsOption(args[at])) {
        if (!Take(args, at, error)) {
            return false;
        }
    }
    return true;
}

bool OptionTable::ParseAll(std::span<const std::string> args, std::vector<std::string>& positional,
                           std::string& error) const {
    std::size_t at = 0;
    while (at < args.size()) {
        if (args[at] == "--") {
            // Every word after "--" is positional, including words that look like options.
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
            return true;
        }
        if (!IsOption(args[at])) {
            positional.push_back(args[at++]);
        } else if (!Take(args, at, error)) {
            return false;
        }
    }
    return true;
}

std::string OptionTable::Help() const {
    std::vector<std::pair<std::string, const std::string*>> rows;
    std::size_t width = 0;
    for (const OptionEntry& entry : m_entries) {
        if (!entry.help.empty()) {
            const std::string value = entry.valueOptional ? "[=" + entry.value + "]" : " " + entry.value;
            rows.emplace_back(entry.name + (entry.value.empty() ? "" : value), &entry.help);
            width = std::max(width, rows.back().first.size());
        }
    }
    std::string help;
    // A help text of several lines goes on under its first.
    const std::string indent = "\n" + std::string(width + 4, ' ');
    for (const auto& [usage, text] : rows) {
        std::string line = *text;
        // The search resumes past the indent just inserted, so the newline inside the indent is
        // not found again.
        for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + indent.size())) {
            line.replace(at, 1, indent);
        }
        // Pads each usage to width + 2 after the two leading spaces, so every help text starts at
        // column width + 4, the same column the indent gives continuation lines.
        help.append("  ").append(usage).append(width - usage.size() + 2, ' ').append(line).append("\n");
    }
    return help;
}
