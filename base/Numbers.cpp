/*
 * Parses command-line words into numbers only when the whole word is the number, and gives nullopt
 * otherwise. The characters are checked before from_chars, which on its own would stop at the
 * first bad byte and, for signed types, accept a minus.
 */
#include "base/Numbers.h"

#include <algorithm>
#include <charconv>

namespace {

// Empty is not digits, so "" is refused wherever this is used.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::uint64_t> WholeNumber(std::string_view text, std::uint64_t low, std::uint64_t high) {
    std::uint64_t value = 0;
    // With a sign ruled out, from_chars can still fail on too many digits: "18446744073709551616"
    // is out of range.
    if (!AllDigits(text) || std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc() ||
        value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

bool IsWholeNumber(std::u32string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

std::optional<std::int64_t> NumberOrHex(std::string_view text, std::int64_t low, std::int64_t high) {
    // The prefix needs a digit after it: "0x" alone is read as decimal and refused at the 'x'. A
    // decimal may carry a minus, as from_chars allows for int64.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        text.remove_prefix(2);
    }
    std::int64_t value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value, hex ? 16 : 10);
    if (error != std::errc() || last != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint16_t> HexWord(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    // Checking first lets the result of from_chars go unread: at most four hex digits always fit
    // in 16 bits.
    if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        })) {
        return std::nullopt;
    }
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return static_cast<std::uint16_t>(value);
}

std::optional<std::chrono::milliseconds> Seconds(std::string_view text, std::chrono::seconds most) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (!AllDigits(whole) || (point != std::string_view::npos && !AllDigits(fraction))) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> seconds = WholeNumber(whole, 0, static_cast<std::uint64_t>(most.count()));
    if (!seconds) {
        return std::nullopt;
    }
    // Three places are milliseconds; any beyond them are below what is kept.
    std::uint64_t millis = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // "2.5" gives 5, 50 and then 500 ms; "0.1239" gives 123, and its fourth place is dropped.
        millis = millis * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
    }
    const std::chrono::milliseconds total(*seconds * 1000 + millis);
    // "0.0004" comes to 0 and is refused; with most at 3 s, "3.5" passes WholeNumber, but 3500 ms
    // is over 3000.
    if (total.count() == 0 || total > most) {
        return std::nullopt;
    }
    return total;
}
