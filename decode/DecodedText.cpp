/*
 * Turns decoded stream packets into text a person reads. DescribeStreamPacket writes a heading,
 * one line for each decoded field, then the packet's bytes through Bytes. DescribeStream joins the
 * packets with blank lines and ends with a tally. A hidden byte prints as "**" and never as its
 * value.
 */
#include "decode/DecodedText.h"

#include "base/StringFormat.h"
#include "command/PacketText.h"

namespace {

// Sixteen bytes to a line: the first opens with "    bytes " and later ones with ten blanks, so
// every row starts in the same column; 20 bytes give a row of 16 and a row of 4, and a packet with
// no bytes gives "\n" alone.
std::string Bytes(const StreamPacket& packet) {
    constexpr std::size_t kPerLine = 16;
    std::string text;
    for (std::size_t i = 0; i < packet.bytes.size(); ++i) {
        if (i % kPerLine == 0) {
            text += i == 0 ? "    bytes " : "\n          ";
        } else {
            text += ' ';
        }
        if (packet.hidden[i]) {
            text += "**";
        } else {
            AppendHexByte(text, packet.bytes[i]);
        }
    }
    return text + "\n";
}

}  // namespace

std::string DescribeStreamPacket(const StreamPacket& packet, std::size_t number) {
    std::string heading = Format("#%zu at %zu: %s", number, packet.offset, StreamPartName(packet.part));
    if (packet.part != StreamPart::Stray) {
        heading += packet.Sent() ? ", sent" : ", received";
    }
    if (!packet.label.empty()) {
        heading += ": " + packet.label;
    }
    if (!packet.problem.empty()) {
        heading += "  [" + packet.problem + "]";
    }
    std::string text = heading + "\n";
    for (const DecodedField& field : packet.fields) {
        // The name with " :" is padded to five columns, so "CMD :" and "LEN :" line up their
        // values.
        text += Format("    %-5s %s\n", (field.name + " :").c_str(), field.value.c_str());
    }
    return text + Bytes(packet);
}

std::string DescribeStream(const std::vector<StreamPacket>& packets) {
    std::string text;
    std::size_t whole = 0;
    std::size_t broken = 0;
    std::size_t stray = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // Each description already ends with "\n", so the extra "\n" leaves one blank line between
        // packets.
        text += (i == 0 ? "" : "\n") + DescribeStreamPacket(packets[i], i + 1);
        if (packets[i].part == StreamPart::Stray) {
            stray += packets[i].bytes.size();
        } else {
            ++whole;
            broken += packets[i].problem.empty() ? 0 : 1;
        }
    }
    // Stray runs are counted by their bytes, not as packets; broken counts only real packets that
    // have a problem.
    text += Format("%s%zu packets, %zu broken", packets.empty() ? "" : "\n", whole, broken);
    return text + (stray > 0 ? Format(", %zu bytes outside any packet\n", stray) : std::string("\n"));
}
