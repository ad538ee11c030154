/*
 * Thin helpers that turn a command or response code and its 16-bit words into packets through the
 * protocol's MakePacket and BuildPacket. InPacketArea copies a finished frame into a fixed-size
 * array shaped like a received buffer.
 */
#include "tests/support/Frames.h"

#include <algorithm>

std::vector<std::uint8_t> CommandFrame(std::uint16_t code, std::optional<std::uint16_t> word) {
    // The optional word decides between a command with one data word and one with none.
    return word ? MakePacket(PacketKind::Command, code, Words({*word})) : MakePacket(PacketKind::Command, code);
}

void LoadCommand(PacketBuffer& buffer, std::uint16_t code, std::optional<std::uint16_t> word) {
    if (word) {
        BuildPacket(buffer, PacketKind::Command, code, Words({*word}));
    } else {
        BuildPacket(buffer, PacketKind::Command, code);
    }
}

void LoadCommandData(PacketBuffer& buffer, std::uint16_t code, const std::vector<std::uint8_t>& data) {
    BuildPacket(buffer, PacketKind::CommandData, code, data);
}

std::vector<std::uint8_t> ResponseFrame(std::uint16_t code, std::uint16_t ret, std::uint16_t value,
                                        std::optional<std::uint16_t> value2, std::optional<std::uint16_t> len) {
    // A second value adds one more word to the data, and `len`, when given, is passed through to
    // MakePacket unchanged.
    const std::vector<std::uint8_t> data = value2 ? Words({ret, value, *value2}) : Words({ret, value});
    return MakePacket(PacketKind::Response, code, data, len);
}

std::vector<std::uint8_t> DataResponseFrame(std::uint16_t code, std::uint16_t ret, std::uint16_t value,
                                            std::uint16_t len) {
    std::vector<std::uint8_t> data = Words({ret, value});
    // With RET and the value taking four bytes, resize pads with zeros up to `len`, so len 10
    // gives them plus six zeros. A len below 4 cuts off the value.
    data.resize(len);
    return MakePacket(PacketKind::ResponseData, code, data);
}

std::vector<std::uint8_t> DataResponseFrame(std::uint16_t code, std::uint16_t ret,
                                            const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> data = Words({ret});
    data.insert(data.end(), payload.begin(), payload.end());
    return MakePacket(PacketKind::ResponseData, code, data);
}

PacketArea InPacketArea(const std::vector<std::uint8_t>& frame) {
    PacketArea area{};
    // A frame longer than the area is cut to fit, and a shorter one leaves the rest of the area
    // zero.
    std::copy_n(frame.begin(), std::min(frame.size(), area.size()), area.begin());
    return area;
}
