#include "simulator/VerboseLog.h"

#include <cstdio>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"

namespace sim {

std::string FormatLinePacket(const LinePacket& packet) {
    std::string line = packet.fromHost ? "host   -> " : "module -> ";
    if (packet.bytes.size() >= DATA_HEADER_SIZE) {
        const std::uint16_t code = ReadWord(packet.bytes.data(), OFFSET_CODE);
        char head[64];
        std::snprintf(head, sizeof head, "%04X %-10s ", code, CommandName(code));
        line += head;
    }
    char byte[4];
    for (std::size_t i = 0; i < packet.bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", packet.bytes[i]);
        line += byte;
    }
    return line;
}

}  // namespace sim
