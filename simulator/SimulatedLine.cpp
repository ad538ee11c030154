#include "simulator/SimulatedLine.h"

#include <algorithm>

#include "protocol/PacketFrame.h"

namespace sim {

namespace {

constexpr std::int64_t kBitsPerByte = 10;  // start bit, eight data bits, stop bit

LineTime FromMillis(Millis ms) {
    return std::chrono::milliseconds(ms);
}

}  // namespace

LineTime SimulatedLine::TakeDue(std::deque<TimedByte>& queue, LineTime now, std::vector<std::uint8_t>& into) {
    LineTime last{};
    while (!queue.empty() && queue.front().at <= now) {
        into.push_back(queue.front().value);
        last = queue.front().at;
        queue.pop_front();
    }
    return last;
}

LineTime SimulatedLine::ByteTime(std::uint32_t baud) const {
    if (!m_config.paced || baud == 0) {
        return LineTime::zero();
    }
    return LineTime(std::chrono::duration_cast<LineTime>(std::chrono::seconds(kBitsPerByte)).count() / baud);
}

LineTime SimulatedLine::PauseBefore(std::uint16_t code, std::size_t index) const {
    LineTime pause{};
    for (const LinePause& p : m_config.pauses) {
        if (p.code == code && p.afterBytes == index) {
            pause += FromMillis(p.length);
        }
    }
    return pause;
}

void SimulatedLine::FromHost(std::span<const std::uint8_t> bytes, LineTime now, std::uint32_t baud) {
    const LineTime byteTime = ByteTime(baud);
    LineTime through = std::max(now, m_inboundFree);
    for (const std::uint8_t byte : bytes) {
        through += byteTime;
        m_inbound.push_back({byte, through});
    }
    m_inboundFree = through;
}

SimulatedLine::Arrived SimulatedLine::TakeArrived(LineTime now) {
    Arrived arrived;
    arrived.at = TakeDue(m_inbound, now, arrived.bytes);
    return arrived;
}

void SimulatedLine::FromModule(std::span<const std::uint8_t> answer, LineTime at, std::uint32_t baud) {
    if (answer.empty()) {
        return;
    }
    // An answer starts with its packet's prefix and code (only a fault's noise does not, and then no
    // pause matches).
    const std::uint16_t code = answer.size() >= OFFSET_LEN ? ReadWord(answer.data(), OFFSET_CODE) : 0;
    const LineTime byteTime = ByteTime(baud);
    const LineTime processing = m_config.paced ? FromMillis(m_config.processing) : LineTime::zero();
    LineTime through = std::max(at + processing, m_outboundFree);
    for (std::size_t i = 0; i < answer.size(); ++i) {
        through += PauseBefore(code, i) + byteTime;
        m_outbound.push_back({answer[i], AdapterDelivery(through)});
    }
    m_outboundFree = through;
}

// The adapter holds what the line brings and hands it over when its latency timer, started by the first
// byte it holds, runs out, or at once when the bytes fill a USB packet. So a long answer comes in bursts
// and the last bytes of one wait up to the latency.
LineTime SimulatedLine::AdapterDelivery(LineTime received) {
    if (!m_config.paced) {
        return received;
    }
    if (!m_burstAt || received >= *m_burstAt) {
        m_burstAt = received + FromMillis(m_config.latency);
        m_burstBytes = 0;
    }
    if (++m_burstBytes < kAdapterPacketBytes) {
        return *m_burstAt;
    }
    // The packet is full: the bytes held with this one go with it.
    for (auto held = m_outbound.rbegin(); held != m_outbound.rend() && held->at == *m_burstAt; ++held) {
        held->at = received;
    }
    m_burstAt.reset();
    return received;
}

std::vector<std::uint8_t> SimulatedLine::TakeDelivered(LineTime now) {
    std::vector<std::uint8_t> delivered;
    TakeDue(m_outbound, now, delivered);
    return delivered;
}

std::optional<LineTime> SimulatedLine::NextEvent() const {
    std::optional<LineTime> next;
    for (const std::deque<TimedByte>* queue : {&m_inbound, &m_outbound}) {
        if (!queue->empty() && (!next || queue->front().at < *next)) {
            next = queue->front().at;
        }
    }
    return next;
}

}  // namespace sim
