#include "fuzz/ScriptedLine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

bool ScriptedLine::TakeControl(std::uint8_t& control) {
    if (m_next == m_size) {
        return false;
    }
    control = m_data[m_next++];
    return true;
}

SerialResult ScriptedLine::Write(const void*, std::int32_t size, std::uint32_t* written, SerialOverlapped*,
                                 std::uint32_t) {
    std::uint8_t control = 0;
    if (TakeControl(control) && (control == kFails || control == kTimesOut)) {
        return control == kFails ? EIO : ERROR_TIMEOUT;
    }
    if (written != nullptr) {
        *written = static_cast<std::uint32_t>(std::max(size, 0));
    }
    return ERROR_SUCCESS;
}

SerialResult ScriptedLine::Read(void* data, std::int32_t size, std::uint32_t* read, SerialOverlapped*, std::uint32_t) {
    const std::size_t wanted = static_cast<std::size_t>(std::max(size, 0));
    // As the real line does: every byte asked for holds the filler until it arrives.
    std::memset(data, 0xDC, wanted);
    if (read != nullptr) {
        *read = 0;
    }
    std::uint8_t control = 0;
    if (!TakeControl(control) || control == kTimesOut) {
        return ERROR_TIMEOUT;
    }
    if (control == kFails) {
        return EIO;
    }
    const std::size_t limit = control == 0 ? wanted : std::min<std::size_t>(wanted, control);
    const std::size_t count = std::min(limit, m_size - m_next);
    if (count == 0 && wanted > 0) {
        return ERROR_TIMEOUT;  // a line that brings nothing runs into the time-out
    }
    std::memcpy(data, m_data + m_next, count);
    m_next += count;
    if (read != nullptr) {
        *read = static_cast<std::uint32_t>(count);
    }
    return ERROR_SUCCESS;
}

SerialResult ScriptedLine::DiscardInput(std::uint32_t* discarded) {
    if (discarded != nullptr) {
        *discarded = 0;
    }
    return ERROR_SUCCESS;
}

SerialResult ScriptedLine::SettleInput(std::uint32_t, std::uint32_t, std::uint32_t* discarded) {
    return DiscardInput(discarded);
}
