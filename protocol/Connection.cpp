/*
 * Writes FP CANCEL from a packet kept apart from the connection's buffer, so a cancel can go out
 * while an exchange is still using that buffer, and chooses each code's receive time-out.
 */
#include "protocol/Connection.h"

#include "protocol/CommandSet.h"
#include "protocol/Exchange.h"
#include "protocol/Line.h"
#include "protocol/PacketBuilder.h"

const std::array<std::uint8_t, FIXED_PACKET_SIZE>& Connection::CancelPacket() {
    // A function-local static, built once on first use: a 24-byte Command packet with no data.
    static const std::array<std::uint8_t, FIXED_PACKET_SIZE> packet = [] {
        std::array<std::uint8_t, FIXED_PACKET_SIZE> bytes{};
        BuildPacket(bytes, PacketKind::Command, CMD_FP_CANCEL);
        return bytes;
    }();
    return packet;
}

bool Connection::WriteCancel(std::uint32_t timeoutMs, TransportReport& report) {
    const auto& packet = CancelPacket();
    // A failed write returns false without reporting the packet as sent; the line's outcome is not
    // passed on.
    if (!m_line.Write(packet, timeoutMs).Ok()) {
        return false;
    }
    report.PacketSent(packet);
    return true;
}

std::uint32_t Connection::ReceiveTimeoutFor(std::uint16_t code) const {
    // Finger-capture codes always wait the fixed 61000 ms, whatever SetNormalTimeout set.
    return UsesFingerCaptureTimeout(code) ? FINGER_CAPTURE_TIMEOUT_MS : m_normalTimeoutMs;
}
