/*
 * Turns one packet into a text line: its direction, its code and command name when the packet is
 * long enough to hold them, then every byte in hex with the password bytes masked.
 */
#include "simulator/VerboseLog.h"

#include <cstdio>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"

namespace sim {

namespace {

// A device password is a secret: its fourteen bytes are never printed, nor the checksum that sums them.
bool IsSecretByte(const LinePacket& packet, std::size_t index) {
    // Only the host's fixed-size command packets can carry a password.
    if (!packet.fromHost || packet.bytes.size() != FIXED_PACKET_SIZE ||
        ReadWord(packet.bytes.data(), OFFSET_PREFIX) != PREFIX_COMMAND) {
        return false;
    }
    const std::uint16_t code = ReadWord(packet.bytes.data(), OFFSET_CODE);
    if (code != CMD_SET_DEVICE_PASSWORD && code != CMD_AUTHORIZE_DEVICE_PASSWORD) {
        return false;
    }
    return (index >= OFFSET_DATA && index < OFFSET_DATA + DEVICE_PASSWORD_SIZE) || index >= OFFSET_FIXED_CKS;
}

}  // namespace

std::string FormatLinePacket(const LinePacket& packet) {
    std::string line = packet.fromHost ? "host   -> " : "module -> ";
    // Shorter runs of bytes, such as noise, get no code or name, only their hex.
    if (packet.bytes.size() >= DATA_HEADER_SIZE) {
        const std::uint16_t code = ReadWord(packet.bytes.data(), OFFSET_CODE);
        char head[64];
        std::snprintf(head, sizeof head, "%04X %-10s ", code, CommandName(code));
        line += head;
    }
    // Two hex digits and the terminator.
    char byte[4];
    for (std::size_t i = 0; i < packet.bytes.size(); ++i) {
        if (i != 0) {
            line += ' ';
        }
        if (IsSecretByte(packet, i)) {
            line += "**";
        } else {
            std::snprintf(byte, sizeof byte, "%02X", packet.bytes[i]);
            line += byte;
        }
    }
    return line;
}

}  // namespace sim
