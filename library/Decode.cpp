/*
 * Decodes captured module traffic into DecodedPacket values. Raw bytes or capture text become
 * CapturedBytes, SplitPackets cuts them into packets, and each packet is copied across with its
 * command name and a text description. Capture text that cannot be read throws InputError.
 */
#include "quillon/Decode.h"

#include "decode/CaptureText.h"
#include "decode/DecodedText.h"
#include "decode/PacketStream.h"
#include "protocol/CommandSet.h"
#include "quillon/Errors.h"

namespace quillon {

namespace {

// Stray, and any value not named, maps to PacketKind::Stray.
PacketKind KindOf(StreamPart part) {
    switch (part) {
        case StreamPart::Command:
            return PacketKind::Command;
        case StreamPart::CommandData:
            return PacketKind::CommandData;
        case StreamPart::Response:
            return PacketKind::Response;
        case StreamPart::ResponseData:
            return PacketKind::ResponseData;
        case StreamPart::Stray:
            break;
    }
    return PacketKind::Stray;
}

std::vector<DecodedPacket> Decoded(const CapturedBytes& capture) {
    const std::vector<StreamPacket> packets = SplitPackets(capture);
    std::vector<DecodedPacket> decoded;
    // There is one output per split packet, in the same order.
    decoded.reserve(packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const StreamPacket& packet = packets[i];
        DecodedPacket& out = decoded.emplace_back();
        out.offset = packet.offset;
        out.kind = KindOf(packet.part);
        out.bytes = packet.bytes;
        out.code = packet.code;
        // A packet without a command code gets an empty command name.
        out.command = packet.code ? CommandName(*packet.code) : "";
        out.label = packet.label;
        out.problem = packet.problem;
        for (const DecodedField& field : packet.fields) {
            out.fields.emplace_back(field.name, field.value);
        }
        // Packets are numbered from 1 for their description: the third packet is passed 3.
        out.text = DescribeStreamPacket(packet, i + 1);
    }
    return decoded;
}

}  // namespace

std::vector<DecodedPacket> Decode(std::span<const std::uint8_t> bytes) {
    return Decoded(RawCapture(bytes));
}

std::vector<DecodedPacket> DecodeText(std::string_view text) {
    const Result<CapturedBytes> capture = ReadCaptureText(text);
    if (!capture) {
        throw InputError(capture.Reason());
    }
    return Decoded(*capture);
}

}  // namespace quillon
