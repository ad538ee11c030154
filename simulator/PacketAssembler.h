#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sim {

// One well-formed packet from the host, as it came over the line.
struct HostPacket {
    bool isData = false;  // CommandDataPacket rather than CommandPacket
    std::uint16_t code = 0;
    std::vector<std::uint8_t> bytes;  // the whole packet, prefix to checksum
};

// Reassembles the host's packets from any split of the byte stream. Only a packet with a command
// prefix, a LEN that fits and a correct checksum is delivered. A candidate that fails is given up one
// byte at a time, so a packet that starts inside garbage or inside a broken packet is still found. A
// partial packet that sees no byte for kInterByteTimeout is given up the same way, so a false header
// in noise cannot hold back the packets behind it.
class PacketAssembler {
public:
    using Deliver = std::function<void(const HostPacket&)>;
    static constexpr std::int64_t kInterByteTimeout = 250;  // ms

    void Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now, const Deliver& deliver);
    // Gives up a partial packet that has waited too long, then delivers what follows it.
    void Expire(std::int64_t now, const Deliver& deliver);
    // When Expire has something to do, if ever.
    std::optional<std::int64_t> ExpiryTime() const;
    std::size_t PendingBytes() const { return m_pending.size() - m_start; }

private:
    enum class Verdict { NeedMore, Packet, NotAPacket };
    Verdict Examine(std::size_t& size) const;
    void Scan(const Deliver& deliver);

    std::vector<std::uint8_t> m_pending;
    std::size_t m_start = 0;
    std::int64_t m_lastByteAt = 0;
};

}  // namespace sim
