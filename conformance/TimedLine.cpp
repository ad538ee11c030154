#include "conformance/TimedLine.h"

#include <algorithm>

#include "base/Deadline.h"

namespace {

std::uint32_t TimeLeft(const Deadline& deadline) {
    const int left = deadline.PollTimeout();
    return left < 0 ? INFINITE_TIMEOUT : static_cast<std::uint32_t>(left);
}

}  // namespace

SerialResult TimedLine::Write(const void* pData, std::int32_t iLen, std::uint32_t* pdwWritten,
                              SerialOverlapped* lpOverlapped, std::uint32_t dwTimeout) {
    const SerialResult result = CSerial::Write(pData, iLen, pdwWritten, lpOverlapped, dwTimeout);
    if (result == ERROR_SUCCESS) {
        std::lock_guard lock(m_mutex);
        m_activity.writesEnded.push_back(Clock::now());
    }
    return result;
}

SerialResult TimedLine::Read(void* pData, std::int32_t iLen, std::uint32_t* pdwRead, SerialOverlapped* lpOverlapped,
                             std::uint32_t dwTimeout) {
    auto* bytes = static_cast<std::uint8_t*>(pData);
    const std::uint32_t size = iLen > 0 ? static_cast<std::uint32_t>(iLen) : 0;
    const Clock::time_point start = Clock::now();
    const Deadline total = Deadline::After(dwTimeout, start);
    const std::chrono::milliseconds packetEnd(kPacketEndMs);
    ReadTiming timing;
    // The line was seen empty at a moment after this; only one after the last byte tells of a silence.
    Clock::time_point seenEmpty{};
    while (timing.count < size) {
        const Clock::time_point attempt = Clock::now();
        std::uint32_t wait = kWatchMs;
        if (timing.count > 0) {
            if (attempt - timing.lastByte >= packetEnd) {
                break;  // what came is all that comes
            }
        } else if (total.Passed(attempt)) {
            timing.result = ERROR_TIMEOUT;
            break;
        } else if (attempt - start >= packetEnd) {
            wait = TimeLeft(total);  // the module takes its time to answer: no silence inside an answer yet
        } else {
            wait = std::min(kWatchMs, TimeLeft(total));
        }
        std::uint32_t got = 0;
        const SerialResult result = CSerial::Read(bytes + timing.count, 1, &got, nullptr, wait);
        if (result == ERROR_TIMEOUT) {
            seenEmpty = attempt;
            continue;
        }
        if (result != ERROR_SUCCESS) {
            timing.result = result;
            break;
        }
        const Clock::time_point now = Clock::now();
        if (timing.count == 0) {
            timing.firstByte = now;
        } else if (seenEmpty > timing.lastByte && seenEmpty - timing.lastByte > timing.longestGap) {
            timing.longestGap = seenEmpty - timing.lastByte;
            timing.gapAfter = timing.count;
        }
        timing.lastByte = now;
        ++timing.count;
    }
    // As the line's own read reports it: nothing read when it failed.
    const std::uint32_t count = timing.result == ERROR_SUCCESS ? timing.count : 0;
    if (pdwRead != nullptr) {
        *pdwRead = count;
    }
    if (lpOverlapped != nullptr) {
        *lpOverlapped = {count, timing.result};
    }
    std::lock_guard lock(m_mutex);
    m_activity.reads.push_back(timing);
    return timing.result;
}

TimedLine::Activity TimedLine::TakeActivity() {
    std::lock_guard lock(m_mutex);
    Activity taken;
    std::swap(taken, m_activity);
    return taken;
}
