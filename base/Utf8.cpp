/*
 * Decodes UTF-8 into code points and encodes them back. WellFormedSequence is the single
 * validator: FromUtf8 and VisibleText use it to decide, at each byte, whether a character starts
 * there. A byte that starts no well-formed sequence becomes U+FFFD, and decoding resumes at the
 * next byte. A decode followed by an encode therefore yields text in which every sequence is well
 * formed.
 */
#include "base/Utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::size_t WellFormedSequence(std::string_view text, std::size_t at, char32_t& value) {
    // The caller keeps `at` below text.size(), because the lead byte is read without a bounds
    // check.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    value = 0;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    }
    // A sequence cut short by the end of the text is rejected here, before the loop reads any
    // continuation bytes.
    bool wellFormed = length != 0 && at + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        wellFormed = (next & 0xC0) == 0x80;
        // Each continuation byte adds six bits. For example, E2 82 AC gives 0x2, then 0x82, then
        // 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not characters.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, which is below 0x800, so it is an overlong form. ED A0 80 decodes to
    // 0xD800, which is a surrogate. Both are rejected.
    if (wellFormed && (value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)) {
        wellFormed = false;
    }
    return wellFormed ? length : 0;
}

std::u32string FromUtf8(std::string_view text) {
    std::u32string decoded;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t value = 0;
        const std::size_t length = WellFormedSequence(text, i, value);
        if (length == 0) {
            decoded += kReplacement;
            // Only one byte is skipped, so the bytes that follow can still start characters. For
            // example, E2 82 41 gives U+FFFD, U+FFFD, 'A'.
            ++i;
            continue;
        }
        decoded += value;
        i += length;
    }
    return decoded;
}

std::string ToUtf8(std::u32string_view text) {
    std::string encoded;
    // Reserves one byte per code point, which is the lower bound on the encoded size.
    encoded.reserve(text.size());
    for (const char32_t c : text) {
        if (c < 0x80) {
            encoded += static_cast<char>(c);
        } else if (c < 0x800) {
            encoded += static_cast<char>(0xC0 | (c >> 6));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            encoded += static_cast<char>(0xE0 | (c >> 12));
            encoded += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            encoded += static_cast<char>(0xF0 | (c >> 18));
            encoded += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            encoded += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return encoded;
}

std::string WellFormedUtf8(std::string_view text) {
    // Each malformed byte comes back as EF BF BD, the encoding of U+FFFD.
    return ToUtf8(FromUtf8(text));
}
