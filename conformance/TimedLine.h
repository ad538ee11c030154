#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol/Line.h"

// A line that notes when bytes come and go, for a run that judges a module's timing: when each
// write ended, when each read's first and last byte arrived, and the longest silence between two bytes of
// one read.
//
// A silence is measured from a moment the line was seen empty, so it is never longer than it was: a host
// that is slow to run (a loaded machine) can only make it look shorter. And a read waits out a silence far
// longer than the host's 30 ms (up to kPacketEndMs), so that a module's pause inside an answer is measured
// and the answer still read whole; a read that gets nothing for that long ends as the host's would, with
// what came.
//
// It watches another line, which it takes over: every operation goes through it.
class TimedLine : public Line {
public:
    using Clock = std::chrono::steady_clock;

    struct ReadTiming {
        LineOutcome outcome = LineOutcome::Ok;
        int osError = 0;
        std::uint32_t count = 0;  // bytes read
        Clock::time_point firstByte{};
        Clock::time_point lastByte{};
        Clock::duration longestGap{};  // at least this long, between two bytes of this read
        std::uint32_t gapAfter = 0;    // bytes that came before it
    };
    struct Activity {
        std::vector<Clock::time_point> writesEnded;
        std::vector<ReadTiming> reads;
    };

    static constexpr std::uint32_t kPacketEndMs = 250;
    // How closely a silence inside a read is watched: it is measured to within about this much.
    static constexpr std::uint32_t kWatchMs = 2;

    explicit TimedLine(Line& line) : m_line(line) {}

    Status Open(const std::string& address) override { return m_line.Open(address); }
    Status SetRate(std::uint32_t baud) override { return m_line.SetRate(baud); }
    void Close() override { m_line.Close(); }
    bool IsOpen() const override { return m_line.IsOpen(); }
    LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    LineResult Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) override;
    LineResult Discard() override { return m_line.Discard(); }
    LineResult Settle(std::uint32_t quietMs, std::uint32_t boundMs) override { return m_line.Settle(quietMs, boundMs); }
    LineResult WaitHangup(std::uint32_t timeoutMs) override { return m_line.WaitHangup(timeoutMs); }
    void Wake() override { m_line.Wake(); }
    void WithdrawWake() override { m_line.WithdrawWake(); }

    // What the line did since the last call, oldest first.
    Activity TakeActivity();

private:
    Line& m_line;
    std::mutex m_mutex;  // a cancel may be written from another thread
    Activity m_activity;
};
