#pragma once

#include <cstdint>
#include <string>

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends a byte as two upper-case hex digits, as "%02X" would: without printf, for a capture's
// millions of bytes.
void AppendHexByte(std::string& text, std::uint8_t byte);
