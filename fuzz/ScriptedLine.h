#pragma once

#include <cstddef>
#include <cstdint>

#include "serial/Serial.h"

// A serial line that plays a fuzzer's input: each Write and Read takes its outcome from the next
// control byte, and a Read its bytes from what follows (see CommandRunFuzzer.cpp for the format).
class ScriptedLine : public CSerial {
public:
    ScriptedLine(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    SerialResult Write(const void* data, std::int32_t size, std::uint32_t* written, SerialOverlapped* overlapped,
                       std::uint32_t timeout) override;
    SerialResult Read(void* data, std::int32_t size, std::uint32_t* read, SerialOverlapped* overlapped,
                      std::uint32_t timeout) override;
    SerialResult DiscardInput(std::uint32_t* discarded) override;
    // The input is what comes next, never what came late: nothing is dropped.
    SerialResult SettleInput(std::uint32_t quiet, std::uint32_t bound, std::uint32_t* discarded) override;

private:
    static constexpr std::uint8_t kFails = 0xFE;
    static constexpr std::uint8_t kTimesOut = 0xFF;

    bool TakeControl(std::uint8_t& control);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};
