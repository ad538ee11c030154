#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

// The one way a whole packet is made from its fields: prefix, code, LEN, the data and the checksum over
// everything in front of it. Whoever speaks to the module (the host, the simulated module, the tests, the
// benchmark) builds its packets here.

enum class PacketKind { Command, CommandData, Response, ResponseData };

// Writes the packet at the start of `area`, zero-fills the rest of the area, and returns the packet's size
// on the line: 24 for the fixed kinds, 8 + LEN for the data kinds. `data` is the DAT of a command, or RET
// and what follows it in a response; a fixed packet keeps at most sixteen data bytes and zero-pads the
// rest. LEN is the number of data bytes, except where a fixed packet is given one of its own (a fixed
// packet's LEN is not part of its size or its checksum). `area` must hold the packet.
std::size_t BuildPacket(std::span<std::uint8_t> area, PacketKind kind, std::uint16_t code,
                        std::span<const std::uint8_t> data = {}, std::optional<std::uint16_t> fixedLen = {});

// The same packet as bytes of its own, exactly as long as it is on the line.
std::vector<std::uint8_t> MakePacket(PacketKind kind, std::uint16_t code, std::span<const std::uint8_t> data = {},
                                     std::optional<std::uint16_t> fixedLen = {});

// Little-endian 16-bit words as data bytes: Words({ret, value}).
std::vector<std::uint8_t> Words(std::initializer_list<std::uint16_t> words);
std::vector<std::uint8_t> Words(std::span<const std::uint16_t> words);
