/*
 * A printf-style formatter that measures the output before writing it, and a hex byte appender
 * that uses a digit table instead of printf.
 */
#include "base/StringFormat.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This first pass gets a null buffer and only counts characters. It uses the copy so that
    // `args` is still unread for the second pass. A negative count gives an empty string.
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(static_cast<std::size_t>(size > 0 ? size : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    return std::string(text.data(), static_cast<std::size_t>(size > 0 ? size : 0));
}

void AppendHexByte(std::string& text, std::uint8_t byte) {
    constexpr const char* kDigits = "0123456789ABCDEF";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}
