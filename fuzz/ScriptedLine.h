#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/Line.h"

// A line that plays a fuzzer's input: each Write and Read takes its outcome from the next control byte,
// and a Read its bytes from what follows (see CommandRunFuzzer.cpp for the format). It is open from the
// start and stays so.
class ScriptedLine : public Line {
public:
    ScriptedLine(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    Status Open(const std::string&) override { return {}; }
    Status SetRate(std::uint32_t) override { return {}; }
    void Close() override {}
    bool IsOpen() const override { return true; }

    LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    LineResult Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) override;
    // The input is what comes next, never what came late: nothing is dropped.
    LineResult Discard() override { return {}; }
    LineResult Settle(std::uint32_t, std::uint32_t) override { return {}; }
    // Nobody else is on this line to wake a waiter, and nothing hangs up but by a control byte.
    LineResult WaitHangup(std::uint32_t) override { return {LineOutcome::TimedOut}; }
    void Wake() override {}
    void WithdrawWake() override {}

private:
    static constexpr std::uint8_t kFails = 0xFE;
    static constexpr std::uint8_t kTimesOut = 0xFF;

    bool TakeControl(std::uint8_t& control);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};
