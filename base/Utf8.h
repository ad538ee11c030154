#pragma once

#include <string>
#include <string_view>

// Text typed on a command line or in a script arrives as UTF-8; the checks look at characters. A byte
// that does not belong to a well-formed sequence becomes U+FFFD, which no check accepts as a digit or
// as a password character.
std::u32string FromUtf8(std::string_view text);
// The length of the well-formed sequence at `at` (`at` inside the text), with the character it encodes
// in `value`; 0 when the byte there begins none.
std::size_t WellFormedSequence(std::string_view text, std::size_t at, char32_t& value);
std::string ToUtf8(std::u32string_view text);
// The text with every byte outside a well-formed sequence made U+FFFD: what a module's name becomes in a
// file that holds text.
std::string WellFormedUtf8(std::string_view text);
