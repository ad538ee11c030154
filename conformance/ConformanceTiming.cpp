// Timing: how long the module takes to answer, in figures, and the silence inside an answer, judged
// against the 30 ms after which the host ends a read.

#include <algorithm>

#include "base/StringFormat.h"
#include "conformance/ConformanceJudge.h"
#include "conformance/ConformanceRunner.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"

namespace {

using enum CheckId;
using Milliseconds = std::chrono::duration<double, std::milli>;

// The host ends a read after 30 ms without a byte: a longer silence loses the rest of the answer. One
// within 10 ms of it leaves no room for a USB adapter that holds bytes back for its latency timer (up to
// 16 ms), or for a host that is slow to read.
constexpr double kGapFailMs = 30.0;
constexpr double kGapWarnMs = 20.0;

constexpr int kBitsPerByte = 10;  // start bit, eight data bits, stop bit

std::array<double, 3> MinMedianMax(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    return {values.front(), median, values.back()};
}

}  // namespace

void ConformanceRunner::CheckLatency() {
    if (!Begin(TimingLatency)) {
        return;
    }
    // The command's last byte leaves the port its line time after the write ends (a pseudo-terminal that carries it
    // at once only makes the figures smaller).
    const double lineMs = FIXED_PACKET_SIZE * kBitsPerByte * 1000.0 / m_options.baud;
    struct Timed {
        std::uint16_t code;
        std::optional<int> slot;
    };
    std::vector<Timed> timed = {{CMD_GET_FW_VERSION, std::nullopt}, {CMD_GET_ENROLL_COUNT, std::nullopt}};
    if (m_enrolledSlot) {
        timed.push_back({CMD_READ_TEMPLATE, m_enrolledSlot});
    }
    for (const Timed& command : timed) {
        std::vector<double> first;
        std::vector<double> last;
        int notTimed = 0;
        for (int run = 0; run < m_options.repetitions && CanSend(); ++run) {
            const Answer answer =
                command.slot ? AskRow(command.code, std::to_string(*command.slot)) : Ask(command.code);
            if (!answer.Judgeable() || !answer.sent || !answer.firstByte || !answer.lastByte) {
                ++notTimed;
                continue;
            }
            first.push_back(std::max(0.0, Milliseconds(*answer.firstByte - *answer.sent).count() - lineMs));
            last.push_back(std::max(0.0, Milliseconds(*answer.lastByte - *answer.sent).count() - lineMs));
        }
        std::string label = CommandLabel(command.code) + (command.slot ? Format(" %d", *command.slot) : "");
        if (first.empty()) {
            Skip(TimingLatency, label + ": no answer could be timed");
            continue;
        }
        LatencyFigures figures;
        figures.command = label;
        figures.code = command.code;
        figures.runs = static_cast<int>(first.size());
        figures.first = MinMedianMax(first);
        figures.last = MinMedianMax(last);
        m_report.latency.push_back(figures);
        Pass(TimingLatency,
             label +
                 Format(", %d runs: first byte %.1f / %.1f / %.1f ms, last byte %.1f / %.1f / %.1f ms", figures.runs,
                        figures.first[0], figures.first[1], figures.first[2], figures.last[0], figures.last[1],
                        figures.last[2]) +
                 (notTimed > 0 ? Format(" (%d answers not timed: see the frame checks)", notTimed) : ""));
    }
    Pass(TimingLatency, Format("min / median / max, from the command's last byte: its write's end and its %zu bytes "
                               "at %u baud (%.1f ms)",
                               FIXED_PACKET_SIZE, m_options.baud, lineMs));
}

void ConformanceRunner::NoteGaps(std::uint16_t code, const TimedLine::Activity& activity) {
    std::uint32_t before = 0;  // bytes of the answer that came in the reads before
    for (const TimedLine::ReadTiming& read : activity.reads) {
        const double gapMs = Milliseconds(read.longestGap).count();
        const std::uint32_t after = before + read.gapAfter;
        before += read.count;
        if (read.longestGap > m_longestGap) {
            m_longestGap = read.longestGap;
            m_longestGapWhere = Format("after byte %u of the answer to ", after) + CommandLabel(code);
        }
        const std::string silence =
            CommandLabel(code) + Format(": at least %.1f ms without a byte after byte %u of its answer", gapMs, after);
        if (gapMs > kGapFailMs) {
            Fail(TimingGap, silence + "; the host ends its read after 30 ms");
        } else if (gapMs > kGapWarnMs) {
            Warn(TimingGap, silence + "; less than 10 ms short of the 30 ms the host allows");
        }
    }
}

void ConformanceRunner::SummariseGaps() {
    if (!Clean(TimingGap)) {
        return;
    }
    if (m_longestGap < std::chrono::milliseconds(TimedLine::kWatchMs)) {
        Pass(TimingGap, Format("no silence inside any answer (watched to within %u ms)", TimedLine::kWatchMs));
    } else {
        Pass(TimingGap,
             Format("the longest silence inside an answer: at least %.1f ms, ", Milliseconds(m_longestGap).count()) +
                 m_longestGapWhere);
    }
}
