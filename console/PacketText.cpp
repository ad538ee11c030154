/*
 * Turns bytes and numbers into display text: HexDump writes each byte as two uppercase hex digits
 * and two spaces, ten bytes to a line, and Format first measures and then prints a printf-style
 * string.
 */
#include "console/PacketText.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string HexDump(const std::uint8_t* bytes, int count) {
    std::string text;
    if (count <= 0) {
        return text;
    }
    // Four characters per byte plus nine per line break ("\r\n" and seven spaces): 25 bytes
    // reserve 100 + 18.
    text.reserve(static_cast<std::size_t>(count) * 4 + static_cast<std::size_t>(count / 10) * 9);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        if (i != 0 && i % 10 == 0) {
            text += "\r\n       ";
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += "  ";
    }
    return text;
}

std::string Hex4(unsigned value) {
    return Format("%04X", value);
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses a copy because one va_list serves only one vsnprintf.
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(static_cast<std::size_t>(size > 0 ? size : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    return std::string(text.data(), static_cast<std::size_t>(size > 0 ? size : 0));
}
