#pragma once

#include <cstdint>
#include <string>

// How packets are written out for the operator.

// Bytes as "%02X  " each, ten to a line; every later line starts with "\r\n" and seven blanks.
std::string HexDump(const std::uint8_t* bytes, int count);
// "%04X": at least four upper-case hexadecimal digits.
std::string Hex4(unsigned value);
