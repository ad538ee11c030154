/*
 * Converts between bytes and text of space-separated two-digit hex. HexBytes also accepts "XX*N"
 * for N copies, so "AA 00*3" gives AA 00 00 00. HexText writes upper-case digits separated by
 * single spaces.
 */
#include "tests/support/Hex.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

std::vector<std::uint8_t> HexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        std::size_t repeat = 1;
        // A count that is not a number makes stoul throw; a count of 0 adds nothing.
        if (const std::size_t star = word.find('*'); star != std::string::npos) {
            repeat = std::stoul(word.substr(star + 1));
            word.resize(star);
        }
        // Only the part before the star has to be exactly two characters.
        if (word.size() != 2) {
            throw std::invalid_argument("not a byte: " + word);
        }
        bytes.insert(bytes.end(), repeat, static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

std::string HexText(std::span<const std::uint8_t> bytes) {
    std::string text;
    char byte[4];
    for (const std::uint8_t b : bytes) {
        // Four bytes hold two hex digits and the terminator.
        std::snprintf(byte, sizeof byte, "%02X", b);
        text += (text.empty() ? "" : " ") + std::string(byte);
    }
    return text;
}
