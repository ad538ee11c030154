/*
 * Builds a complete packet in a byte area. The kind picks the prefix and whether the packet is
 * fixed. The data is copied up to the room the kind allows, and the byte-sum checksum is written
 * straight after the bytes it covers. MakePacket runs the same builder into a vector cut to the
 * packet's length, and Words packs 16-bit values as little-endian data bytes.
 */
#include "protocol/PacketBuilder.h"

#include <algorithm>

#include "protocol/PacketFrame.h"

namespace {

std::uint16_t PrefixOf(PacketKind kind) {
    switch (kind) {
        case PacketKind::Command:
            return PREFIX_COMMAND;
        case PacketKind::CommandData:
            return PREFIX_COMMAND_DATA;
        case PacketKind::Response:
            return PREFIX_RESPONSE;
        case PacketKind::ResponseData:
            return PREFIX_RESPONSE_DATA;
    }
    // Reached only for a value outside the four enumerators, which gets prefix 0.
    return 0;
}

bool IsFixed(PacketKind kind) {
    return kind == PacketKind::Command || kind == PacketKind::Response;
}

}  // namespace

std::size_t BuildPacket(std::span<std::uint8_t> area, PacketKind kind, std::uint16_t code,
                        std::span<const std::uint8_t> data, std::optional<std::uint16_t> fixedLen) {
    const bool fixed = IsFixed(kind);
    // A fixed packet has 16 data bytes, offsets 6 to 21, before its checksum at 22; a data packet
    // has up to 514.
    const std::size_t room = fixed ? OFFSET_FIXED_CKS - OFFSET_DATA : MAX_DATA_LEN;
    const std::size_t count = std::min(data.size(), room);
    // fixedLen is used only by the fixed kinds; a data kind's LEN is always the count actually
    // copied, so 600 bytes given yields LEN 514.
    const std::uint16_t len = fixed && fixedLen ? *fixedLen : static_cast<std::uint16_t>(count);
    // Zeroing the whole area first leaves the fixed-packet padding and every byte past the packet
    // at 0.
    std::fill(area.begin(), area.end(), std::uint8_t{0});
    WriteWord(area.data(), OFFSET_PREFIX, PrefixOf(kind));
    WriteWord(area.data(), OFFSET_CODE, code);
    WriteWord(area.data(), OFFSET_LEN, len);
    std::copy_n(data.begin(), count, area.begin() + OFFSET_DATA);
    // Coverage is 22 for a fixed kind whatever LEN holds, and 6 + LEN for a data kind: 4 data
    // bytes cover 10 and make a 12-byte packet.
    const std::size_t coverage = ChecksumCoverage(fixed, len);
    WriteWord(area.data(), coverage, ByteSum(area.data(), coverage));
    return coverage + CHECKSUM_SIZE;
}

std::vector<std::uint8_t> MakePacket(PacketKind kind, std::uint16_t code, std::span<const std::uint8_t> data,
                                     std::optional<std::uint16_t> fixedLen) {
    // The vector starts at 522 bytes, the largest packet, then shrinks to the size BuildPacket
    // returns.
    std::vector<std::uint8_t> packet(PACKET_BUFFER_SIZE);
    packet.resize(BuildPacket(packet, kind, code, data, fixedLen));
    return packet;
}

std::vector<std::uint8_t> Words(std::initializer_list<std::uint16_t> words) {
    return Words(std::span<const std::uint16_t>(words.begin(), words.size()));
}

std::vector<std::uint8_t> Words(std::span<const std::uint16_t> words) {
    // Two bytes per word, low byte first.
    std::vector<std::uint8_t> bytes(words.size() * 2);
    for (std::size_t i = 0; i < words.size(); ++i) {
        WriteWord(bytes.data(), i * 2, words[i]);
    }
    return bytes;
}
