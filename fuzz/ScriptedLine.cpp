/*
 * Plays a fuzzer's input as a serial line. Every Write and Read consumes one control byte from the
 * front of the input, and a Read then copies its bytes from what follows. Writes and reads
 * therefore share a single cursor, m_next, and interleave over the same input in call order.
 */
#include "fuzz/ScriptedLine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Returns false once the input is used up, leaving control untouched.
bool ScriptedLine::TakeControl(std::uint8_t& control) {
    if (m_next == m_size) {
        return false;
    }
    control = m_data[m_next++];
    return true;
}

LineResult ScriptedLine::Write(std::span<const std::uint8_t> bytes, std::uint32_t) {
    std::uint8_t control = 0;
    // With no control byte left, or any value but the two special ones, a Write reports every byte
    // as written.
    if (TakeControl(control) && (control == kFails || control == kTimesOut)) {
        return control == kFails ? LineResult{LineOutcome::HungUp, 0, EIO} : LineResult{LineOutcome::TimedOut};
    }
    return {LineOutcome::Ok, bytes.size()};
}

LineResult ScriptedLine::Read(std::span<std::uint8_t> into, std::uint32_t) {
    // As the real line does: every byte asked for holds the filler until it arrives.
    std::fill(into.begin(), into.end(), kLineFiller);
    std::uint8_t control = 0;
    if (!TakeControl(control) || control == kTimesOut) {
        return {LineOutcome::TimedOut};
    }
    if (control == kFails) {
        return {LineOutcome::HungUp, 0, EIO};
    }
    // Control 0 means as many as asked. For example, control 3 with 10 bytes asked and 20 left
    // copies 3; with only 1 left it copies 1.
    const std::size_t limit = control == 0 ? into.size() : std::min<std::size_t>(into.size(), control);
    const std::size_t count = std::min(limit, m_size - m_next);
    if (count == 0 && !into.empty()) {
        return {LineOutcome::TimedOut};  // a line that brings nothing runs into the time-out
    }
    std::memcpy(into.data(), m_data + m_next, count);
    m_next += count;
    return {LineOutcome::Ok, count};
}
