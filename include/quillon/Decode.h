#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillon/Export.h"

namespace quillon {

enum class PacketKind {
    Command,       // 55 AA, from the host
    CommandData,   // 5A A5, from the host
    Response,      // AA 55, from the module
    ResponseData,  // A5 5A, from the module
    Stray,         // bytes that start no packet
};

// One packet of a captured stream, or a run of bytes between packets.
struct DecodedPacket {
    std::size_t offset = 0;  // of its first byte in the stream
    PacketKind kind = PacketKind::Stray;
    std::vector<std::uint8_t> bytes;                          // a byte the capture hid (a device password) reads as 0
    std::optional<std::uint16_t> code;                        // CMD or RCM
    std::string command;                                      // the command's name
    std::string label;                                        // what it is in its command, as the packet log says it
    std::string problem;                                      // what is wrong with it; empty when it is whole and sound
    std::vector<std::pair<std::string, std::string>> fields;  // name and value, field by field
    std::string text;                                         // all of the above as a person reads it
};

// Splits what went over a line into packets; splitting goes on after stray bytes and broken packets.
QUILLON_API std::vector<DecodedPacket> Decode(std::span<const std::uint8_t> bytes);
// The same from a capture as text: hex pairs, xxd or hexdump -C output, quillonctl's packet log or its JSON
// lines. InputError, naming the line, for text that is none of these.
QUILLON_API std::vector<DecodedPacket> DecodeText(std::string_view text);

}  // namespace quillon
