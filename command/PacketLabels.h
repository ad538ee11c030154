#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "command/CommandRun.h"

// What a packet is in its command, for the packet log: a data packet as data, an accepted phase as an
// acknowledgement, a prompt as its prompt, the answer that ends a command as its result, and an answer
// that fails its check as what is wrong with it.
std::string LabelSent(const ExchangeStep& step, std::span<const std::uint8_t> bytes);
std::string LabelReceived(const ExchangeStep& step, std::span<const std::uint8_t> bytes);

// What keeps bytes from being a whole packet with this prefix (and, where given, this code) and a checksum
// that matches; nothing when they are one.
std::optional<std::string> FrameFlaw(std::span<const std::uint8_t> bytes, std::uint16_t prefix,
                                     std::optional<std::uint16_t> code = std::nullopt);
