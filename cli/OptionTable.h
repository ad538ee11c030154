#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One option of a command line: how it is written, what its value is (none for a flag), what --help says
// of it, and what it does with the value. apply gives false, with the reason in error, for a value it
// refuses.
struct OptionEntry {
    std::string name;   // "--port"
    std::string value;  // the value as --help names it ("PATH|COMn"); empty for a flag
    std::string help;   // one line for --help; empty: described elsewhere
    std::function<bool(const std::string& value, std::string& error)> apply;
    // A flag that may take a value, written only as "--name=VALUE" ("--simulate=4"); alone it gives "".
    bool valueOptional = false;
};

// For an apply: whether the value is taken; if not, error says what was wanted.
bool Taken(bool taken, std::string& error, std::string wanted);

// Options read as a shell user writes them, from one table: "--name VALUE" or "--name=VALUE", a flag
// alone. A word that starts with "--" and is in no row is a mistake, answered with the closest name.
class OptionTable {
public:
    explicit OptionTable(std::vector<OptionEntry> entries) : m_entries(std::move(entries)) {}

    // Reads options from args[at] on, up to the first word that is not one; at is left on that word.
    bool ParseLeading(std::span<const std::string> args, std::size_t& at, std::string& error) const;
    // Reads options from anywhere among the words; the others, in order, are the positional words. After
    // "--" every word is positional.
    bool ParseAll(std::span<const std::string> args, std::vector<std::string>& positional, std::string& error) const;

    // The rows that have a help line, one line each, aligned.
    std::string Help() const;

private:
    static bool IsOption(const std::string& word) { return word.size() > 2 && word.starts_with("--"); }
    bool Take(std::span<const std::string> args, std::size_t& at, std::string& error) const;

    std::vector<OptionEntry> m_entries;
};
