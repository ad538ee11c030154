#include "conformance/TimedLine.h"

#include <algorithm>

#include "base/Deadline.h"

namespace {

std::uint32_t TimeLeft(const Deadline& deadline) {
    const int left = deadline.PollTimeout();
    return left < 0 ? INFINITE_TIMEOUT : static_cast<std::uint32_t>(left);
}

}  // namespace

LineResult TimedLine::Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
    const LineResult result = m_line.Write(bytes, timeoutMs);
    if (result.Ok()) {
        std::lock_guard lock(m_mutex);
        m_activity.writesEnded.push_back(Clock::now());
    }
    return result;
}

LineResult TimedLine::Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) {
    const Clock::time_point start = Clock::now();
    const Deadline total = Deadline::After(timeoutMs, start);
    const std::chrono::milliseconds packetEnd(kPacketEndMs);
    ReadTiming timing;
    // The line was seen empty at a moment after this; only one after the last byte tells of a silence.
    Clock::time_point seenEmpty{};
    while (timing.count < into.size()) {
        const Clock::time_point attempt = Clock::now();
        std::uint32_t wait = kWatchMs;
        if (timing.count > 0) {
            if (attempt - timing.lastByte >= packetEnd) {
                break;  // what came is all that comes
            }
        } else if (total.Passed(attempt)) {
            timing.outcome = LineOutcome::TimedOut;
            break;
        } else if (attempt - start >= packetEnd) {
            wait = TimeLeft(total);  // the module takes its time to answer: no silence inside an answer yet
        } else {
            wait = std::min(kWatchMs, TimeLeft(total));
        }
        const LineResult result = m_line.Read(into.subspan(timing.count, 1), wait);
        if (result.outcome == LineOutcome::TimedOut) {
            seenEmpty = attempt;
            continue;
        }
        if (!result.Ok()) {
            timing.outcome = result.outcome;
            timing.osError = result.osError;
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
    const LineResult result{timing.outcome, timing.outcome == LineOutcome::Ok ? timing.count : 0, timing.osError};
    std::lock_guard lock(m_mutex);
    m_activity.reads.push_back(timing);
    return result;
}

TimedLine::Activity TimedLine::TakeActivity() {
    std::lock_guard lock(m_mutex);
    Activity taken;
    std::swap(taken, m_activity);
    return taken;
}
