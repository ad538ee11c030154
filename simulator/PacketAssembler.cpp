/*
 * Scans the held bytes from m_start for one packet at a time: Examine judges the candidate there,
 * and Scan delivers it or gives up its first byte, then drops what it has passed so m_start is
 * back at 0 between calls. Feed adds bytes and stamps when they came; Expire uses that stamp to
 * give up a stalled candidate.
 */
#include "simulator/PacketAssembler.h"

#include "protocol/PacketFrame.h"

namespace sim {

PacketAssembler::Verdict PacketAssembler::Examine(std::size_t& size) const {
    const std::uint8_t* head = m_pending.data() + m_start;
    const std::size_t available = m_pending.size() - m_start;
    if (available < 2) {
        // A lone first byte can only stay if it may begin a prefix.
        return available == 1 && head[0] != 0x55 && head[0] != 0x5A ? Verdict::NotAPacket : Verdict::NeedMore;
    }
    const std::uint16_t prefix = ReadWord(head, OFFSET_PREFIX);
    if (prefix == PREFIX_COMMAND) {
        size = FIXED_PACKET_SIZE;
        if (available < size) {
            return Verdict::NeedMore;
        }
        return ByteSum(head, OFFSET_FIXED_CKS) == ReadWord(head, OFFSET_FIXED_CKS) ? Verdict::Packet
                                                                                   : Verdict::NotAPacket;
    }
    if (prefix == PREFIX_COMMAND_DATA) {
        if (available < DATA_HEADER_SIZE) {
            return Verdict::NeedMore;
        }
        const std::uint16_t len = ReadWord(head, OFFSET_LEN);
        // A LEN too large rejects the header at once, without waiting for bytes that could never
        // make a packet.
        if (len > MAX_DATA_LEN) {
            return Verdict::NotAPacket;
        }
        // The checksum word follows the data, and ByteSum covers the header and the data before
        // it.
        size = DATA_HEADER_SIZE + len + CHECKSUM_SIZE;
        if (available < size) {
            return Verdict::NeedMore;
        }
        const std::size_t coverage = DATA_HEADER_SIZE + len;
        return ByteSum(head, coverage) == ReadWord(head, coverage) ? Verdict::Packet : Verdict::NotAPacket;
    }
    return Verdict::NotAPacket;
}

void PacketAssembler::Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now, const Deliver& deliver) {
    m_pending.insert(m_pending.end(), bytes, bytes + count);
    m_lastByteAt = now;
    Scan(deliver);
}

void PacketAssembler::Expire(std::int64_t now, const Deliver& deliver) {
    const auto expiry = ExpiryTime();
    // m_lastByteAt is not moved here, so if the bytes after the dropped one still need more, the
    // next call at the same time drops one more.
    if (expiry && now >= *expiry) {
        ++m_start;
        Scan(deliver);
    }
}

std::optional<std::int64_t> PacketAssembler::ExpiryTime() const {
    if (PendingBytes() == 0) {
        return std::nullopt;
    }
    return m_lastByteAt + kInterByteTimeout;
}

void PacketAssembler::Scan(const Deliver& deliver) {
    for (;;) {
        std::size_t size = 0;
        const Verdict verdict = Examine(size);
        if (verdict == Verdict::NeedMore) {
            break;
        }
        if (verdict == Verdict::NotAPacket) {
            ++m_start;
            continue;
        }
        const std::uint8_t* head = m_pending.data() + m_start;
        HostPacket packet;
        packet.isData = ReadWord(head, OFFSET_PREFIX) == PREFIX_COMMAND_DATA;
        packet.code = ReadWord(head, OFFSET_CODE);
        packet.bytes.assign(head, head + size);
        m_start += size;
        // m_start has already moved past the packet before deliver runs.
        deliver(packet);
    }
    // What is left is at most one partial packet.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
}

}  // namespace sim
