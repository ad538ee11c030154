/*
 * Builds the detail pane's text for one logged packet: a heading from its row, then, chosen by the
 * packet's prefix, the decoded fields of a command or response, and last the byte dump. The bytes
 * are first copied into a zero-filled packet area, so every field read stays inside it.
 */
#include "packetlog/PacketDetail.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "command/PacketText.h"
#include "command/ResponseView.h"
#include "protocol/PacketFrame.h"

namespace {

// Multi-line texts of the dialog break with "\r\n"; the pane's lines end with "\n".
std::string Lines(std::string text) {
    // Erases only the \r of each \r\n and searches again from the same index, now the \n: "a\r\nb"
    // becomes "a\nb".
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

std::string Field(const char* caption, const std::string& value) {
    return std::string(caption) + " " + Lines(value) + "\n";
}

}  // namespace

std::string DescribePacketDetail(const LoggedPacket& packet, const PacketLogRow& row) {
    if (packet.direction == PacketDirection::Note) {
        return row.direction + "  (" + row.elapsed + " ms)\n" + packet.label + "\n";
    }
    std::string text = row.direction + "  " + row.code + "  " + row.command + "  (" + row.elapsed + " ms)\n";
    const std::vector<std::uint8_t>& bytes = packet.bytes;
    // The packet laid into a packet area, as the dialog reads it: fields past a short packet read as zeros.
    std::array<std::uint8_t, PACKET_BUFFER_SIZE> area{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), area.size()), area.begin());
    const auto size = static_cast<int>(std::min(bytes.size(), area.size()));
    const std::uint16_t prefix = ReadWord(area.data(), OFFSET_PREFIX);
    const std::uint16_t code = ReadWord(area.data(), OFFSET_CODE);
    // LEN is capped by the bytes present past OFFSET_DATA; a packet shorter than OFFSET_DATA makes
    // it negative.
    const int len = std::min<int>(ReadWord(area.data(), OFFSET_LEN), size - static_cast<int>(OFFSET_DATA));
    if (bytes.size() >= DATA_HEADER_SIZE) {
        // A fixed-size command may carry a device password, so its data and checksum go through
        // the masked forms.
        if (prefix == PREFIX_COMMAND && bytes.size() >= FIXED_PACKET_SIZE) {
            text += Field("CMD :", Hex4(code));
            text += Field("DAT :", MaskedHexDump(area.data(), OFFSET_DATA, len));
            text += Field("CKS :", MaskedCommandCks(area.data()));
        } else if (prefix == PREFIX_COMMAND_DATA && len >= 0 &&
                   bytes.size() >= OFFSET_DATA + static_cast<std::size_t>(len) + CHECKSUM_SIZE) {
            // A data command is shown only when its bytes cover the data and the checksum read
            // right after it.
            text += Field("CMD :", Hex4(code));
            text += Field("DAT :", HexDump(area.data() + OFFSET_DATA, len));
            text += Field("CKS :", Hex4(ReadWord(area.data(), OFFSET_DATA + static_cast<std::size_t>(len))));
        } else if (packet.direction == PacketDirection::Received &&
                   (prefix == PREFIX_RESPONSE || prefix == PREFIX_RESPONSE_DATA)) {
            // Only received responses are interpreted, by their code, from the zero-filled area.
            const ResponseView view = InterpretResponse(code, area.data());
            text += Field("RCM :", view.rcm);
            text += Field("RET :", view.ret);
            text += Field("DAT :", view.dat);
            text += Field("CKS :", view.cks);
            if (!view.result.empty()) {
                text += Lines(view.result) + "\n";
            }
        }
    }
    // The count is of every byte logged, while the dump stops at PACKET_BUFFER_SIZE.
    text += "\nBytes (" + std::to_string(bytes.size()) + "):\n";
    return text + Lines(MaskedHexDump(area.data(), 0, size)) + "\n";
}
