#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "simulator/ModuleEngine.h"

// One packet the module sent, with its fields taken apart.
struct Reply {
    bool isData = false;
    std::uint16_t code = 0;
    std::uint16_t len = 0;
    std::uint16_t ret = 0;
    std::uint16_t value = 0;   // offset 8
    std::uint16_t value2 = 0;  // offset 10
    std::vector<std::uint8_t> bytes;

    bool Ok() const { return ret == 0; }
};

// Drives a ModuleEngine directly, on a clock of its own: no I/O, no waiting.
class EngineDriver {
public:
    explicit EngineDriver(const sim::ModuleConfig& config = FastConfig());

    // A CommandPacket with LEN 0, a word, or raw DAT bytes; returns what the module answers at once.
    std::vector<Reply> Send(std::uint16_t code);
    std::vector<Reply> Send(std::uint16_t code, std::uint16_t word);
    std::vector<Reply> SendBytes(std::uint16_t code, const std::vector<std::uint8_t>& dat);
    // A CommandDataPacket carrying dat.
    std::vector<Reply> SendData(std::uint16_t code, const std::vector<std::uint8_t>& dat);
    std::vector<Reply> Feed(const std::vector<std::uint8_t>& bytes);
    // Lets the clock run for ms, stopping at every moment the engine asks for.
    std::vector<Reply> Run(sim::Millis ms);
    // The same, for the bytes as they went out, whole packets or not.
    std::vector<std::uint8_t> RunBytes(sim::Millis ms);
    // Runs until the module has answered count packets more (or ms pass).
    std::vector<Reply> RunUntil(std::size_t count, sim::Millis ms = 600000);

    sim::ModuleEngine& Engine() { return m_engine; }
    sim::Millis Now() const { return m_now; }

    static sim::ModuleConfig FastConfig();
    static std::vector<std::uint8_t> CommandBytes(std::uint16_t code, const std::vector<std::uint8_t>& dat);
    static std::vector<std::uint8_t> DataBytes(std::uint16_t code, const std::vector<std::uint8_t>& dat);
    static std::vector<Reply> Parse(const std::vector<std::uint8_t>& bytes);

private:
    std::vector<Reply> Collect();

    sim::ModuleEngine m_engine;
    sim::Millis m_now = 0;
};

// The words of a reply series, for compact expectations: value for a success, 0x10000 | error for a failure.
std::vector<std::uint32_t> Series(const std::vector<Reply>& replies);
inline constexpr std::uint32_t Failed(std::uint8_t error) {
    return 0x10000u | error;
}
