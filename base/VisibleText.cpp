/*
 * Walks the bytes one UTF-8 sequence at a time, using the shared validator. For each sequence, it
 * either escapes every byte in hex, puts a backslash before it, or copies it as it is.
 */
#include "base/VisibleText.h"

#include <cstdio>

#include "base/Utf8.h"

namespace {

void AppendHex(std::string& text, std::string_view bytes) {
    for (const char byte : bytes) {
        char escaped[5];
        // The buffer holds four characters and the terminator. For example, byte 0x1B becomes
        // \x1B.
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(byte));
        text += escaped;
    }
}

bool IsControl(char32_t character) {
    return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

}  // namespace

std::string VisibleText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        char32_t character = 0;
        const std::size_t length = WellFormedSequence(bytes, at, character);
        // A malformed byte is taken alone, so the byte after it is tried again as a new start. A
        // two-byte C1 control such as C2 85 is escaped byte by byte, as \xC2\x85.
        const std::string_view sequence = bytes.substr(at, length == 0 ? 1 : length);
        if (length == 0 || IsControl(character)) {
            AppendHex(text, sequence);
        } else if (character == '\\' || character == '"') {
            text += '\\';
            text += static_cast<char>(character);
        } else {
            text += sequence;
        }
        at += sequence.size();
    }
    return text;
}
