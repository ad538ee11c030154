#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

// Numbers as a command line gives them: the whole word is the number, or it is refused. A script that
// writes "3abc" or "abc" has made a mistake, and a number read from its front would hide it.

// Decimal digits only, from low to high.
std::optional<std::uint64_t> WholeNumber(std::string_view text, std::uint64_t low, std::uint64_t high);
bool IsWholeNumber(std::u32string_view text);
// Decimal, or hexadecimal after "0x" as command codes are written ("0x0112"), from low to high.
std::optional<std::int64_t> NumberOrHex(std::string_view text, std::int64_t low, std::int64_t high);
// One to four hexadecimal digits, "0x" in front or not: a 16-bit word as every display shows it.
std::optional<std::uint16_t> HexWord(std::string_view text);
// Seconds, whole or with a decimal fraction ("2", "0.5"), above 0 and at most `most`; to the millisecond.
std::optional<std::chrono::milliseconds> Seconds(std::string_view text, std::chrono::seconds most);
