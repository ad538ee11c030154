/*
 * Runs a simulated module engine against a clock of its own, turning test calls into packets and
 * the engine's output back into Reply records. Every Send variant builds a packet and goes through
 * Feed, which hands the bytes to the engine at the current time and parses whatever the engine
 * emitted straight away. Run, RunBytes and RunUntil move m_now forward to each moment the engine
 * asks to wake, so timed events fire in order. Every Receive and Advance is given m_now, so calls
 * take effect in the order the test makes them.
 */
#include "tests/simulator/EngineDriver.h"

#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"

EngineDriver::EngineDriver(const sim::ModuleConfig& config) : m_engine(config) {}

// Shortens only the place and lift delays, to 50 and 20, so scripted captures finish quickly;
// every other setting keeps its default.
sim::ModuleConfig EngineDriver::FastConfig() {
    sim::ModuleConfig config;
    config.placeDelay = 50;
    config.liftDelay = 20;
    return config;
}

std::vector<std::uint8_t> EngineDriver::CommandBytes(std::uint16_t code, const std::vector<std::uint8_t>& dat) {
    return MakePacket(PacketKind::Command, code, dat);
}

std::vector<std::uint8_t> EngineDriver::DataBytes(std::uint16_t code, const std::vector<std::uint8_t>& dat) {
    return MakePacket(PacketKind::CommandData, code, dat);
}

// Walks the buffer one frame at a time: prefix, code and LEN words sit at offsets 0, 2 and 4. A
// data frame spans 8 + LEN bytes, so LEN 500 takes 508; a frame with any other prefix takes a
// fixed 24. A trailing partial frame, or fewer than 6 bytes, is dropped without error, so output
// cut mid-frame yields only its whole replies.
std::vector<Reply> EngineDriver::Parse(const std::vector<std::uint8_t>& bytes) {
    std::vector<Reply> replies;
    std::size_t at = 0;
    while (at + 6 <= bytes.size()) {
        Reply reply;
        // Only the response-data prefix marks a data frame; any other prefix, even one that is not
        // a response prefix, is parsed as a fixed 24-byte frame.
        reply.isData = ReadWord(bytes.data(), at) == PREFIX_RESPONSE_DATA;
        reply.code = ReadWord(bytes.data(), at + 2);
        reply.len = ReadWord(bytes.data(), at + 4);
        const std::size_t size = reply.isData ? 8u + reply.len : 24u;
        if (at + size > bytes.size()) {
            break;
        }
        reply.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        reply.ret = ReadWord(reply.bytes.data(), 6);
        // The value fields are read only when the frame reaches them: a data frame with LEN 0 is 8
        // bytes and leaves both at 0, and LEN 2 fills value alone.
        if (size >= 10)
            reply.value = ReadWord(reply.bytes.data(), 8);
        if (size >= 12)
            reply.value2 = ReadWord(reply.bytes.data(), 10);
        replies.push_back(std::move(reply));
        at += size;
    }
    return replies;
}

std::vector<Reply> EngineDriver::Collect() {
    return Parse(m_engine.TakeOutput());
}

std::vector<Reply> EngineDriver::Feed(const std::vector<std::uint8_t>& bytes) {
    m_engine.Receive(bytes.data(), bytes.size(), m_now);
    return Collect();
}

std::vector<Reply> EngineDriver::Send(std::uint16_t code) {
    return SendBytes(code, {});
}

std::vector<Reply> EngineDriver::Send(std::uint16_t code, std::uint16_t word) {
    // The word goes out low byte first, so 0x0102 becomes the DAT bytes 02 01.
    return SendBytes(code, {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)});
}

std::vector<Reply> EngineDriver::SendBytes(std::uint16_t code, const std::vector<std::uint8_t>& dat) {
    return Feed(CommandBytes(code, dat));
}

std::vector<Reply> EngineDriver::SendData(std::uint16_t code, const std::vector<std::uint8_t>& dat) {
    return Feed(DataBytes(code, dat));
}

std::vector<Reply> EngineDriver::Run(sim::Millis ms) {
    return Parse(RunBytes(ms));
}

std::vector<std::uint8_t> EngineDriver::RunBytes(sim::Millis ms) {
    const sim::Millis end = m_now + ms;
    std::vector<std::uint8_t> output;
    for (;;) {
        const auto wake = m_engine.NextWake();
        // Steps to the next wake if it falls inside the window, otherwise jumps to the end. The
        // max keeps a wake already in the past from moving the clock back. Example: m_now 100, ms
        // 50, one wake at 120: the clock goes to 120, then to 150, and the loop stops.
        m_now = wake && *wake <= end ? std::max(m_now, *wake) : end;
        m_engine.Advance(m_now);
        const auto chunk = m_engine.TakeOutput();
        output.insert(output.end(), chunk.begin(), chunk.end());
        // The loop body runs at least once, so Run(0) still advances the engine at the current
        // time and collects its output.
        if (m_now >= end) {
            break;
        }
    }
    return output;
}

// Can return more than count replies, because a single step may produce several; a count of 0
// returns at once. It also stops early when the engine has nothing scheduled.
std::vector<Reply> EngineDriver::RunUntil(std::size_t count, sim::Millis ms) {
    const sim::Millis end = m_now + ms;
    std::vector<Reply> replies;
    while (replies.size() < count && m_now < end) {
        const auto wake = m_engine.NextWake();
        if (!wake) {
            break;
        }
        // The minimum of 1 makes each pass move the clock when the wake is now or already past, so
        // the loop cannot spin in place.
        const auto more = Run(std::max<sim::Millis>(1, *wake - m_now));
        replies.insert(replies.end(), more.begin(), more.end());
    }
    return replies;
}

// A failed reply keeps only the low byte of its value: a value of 0x0123 with a nonzero ret
// becomes 0x10023.
std::vector<std::uint32_t> Series(const std::vector<Reply>& replies) {
    std::vector<std::uint32_t> series;
    series.reserve(replies.size());
    for (const Reply& reply : replies) {
        series.push_back(reply.Ok() ? reply.value : Failed(static_cast<std::uint8_t>(reply.value & 0xFF)));
    }
    return series;
}
