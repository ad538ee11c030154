#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/TemplateRecord.h"

// How a conformance run judges one packet of the module, whatever command it answers. Each gives what is
// wrong, in a line a reader can hold against the packet's bytes, or nothing when it is right.

// A response as it came, answering `code`: 24 bytes, AA 55, its RCM and checksum.
std::optional<std::string> ResponseFrameProblem(std::uint16_t code, std::span<const std::uint8_t> bytes);
// A data packet as it came (its header, then as many bytes as its LEN asked for): A5 5A, its RCM, a LEN
// that fits and that the bytes match, its checksum, and on success the LEN its command gives.
std::optional<std::string> DataFrameProblem(std::uint16_t code, std::span<const std::uint8_t> bytes);

// A packet whose frame is right: a success's value out of its command's range, or a failure whose error
// code is none of the module's.
std::optional<std::string> ValueProblem(std::uint16_t code, std::span<const std::uint8_t> packet);
std::optional<std::string> ErrorCodeProblem(std::span<const std::uint8_t> packet);

// The template a successful data packet carries, if its command sends one.
std::optional<TemplateRecord> CarriedTemplate(std::uint16_t code, std::span<const std::uint8_t> packet);

// "Get F/W Version (0112)".
std::string CommandLabel(std::uint16_t code);
// The bytes as "AA 55 12 01 ...", the first 24 of a longer packet followed by how many there were.
std::string PacketBytes(std::span<const std::uint8_t> bytes);
// "1 answer", "2 answers".
std::string Counted(int count, const char* one, const char* many);
// "60 Invalid Template No": an error code and its text.
std::string ErrorLabel(unsigned value);
