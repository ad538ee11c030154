#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "serial/Serial.h"

// A serial line that notes when bytes come and go, for a run that judges a module's timing: when each
// write ended, when each read's first and last byte arrived, and the longest silence between two bytes of
// one read.
//
// A silence is measured from a moment the line was seen empty, so it is never longer than it was: a host
// that is slow to run (a loaded machine) can only make it look shorter. And a read waits out a silence far
// longer than the host's 30 ms (up to kPacketEndMs), so that a module's pause inside an answer is measured
// and the answer still read whole; a read that gets nothing for that long ends as the host's would, with
// what came.
class TimedLine : public CSerial {
public:
    using Clock = std::chrono::steady_clock;

    struct ReadTiming {
        SerialResult result = ERROR_SUCCESS;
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

    SerialResult Write(const void* pData, std::int32_t iLen, std::uint32_t* pdwWritten, SerialOverlapped* lpOverlapped,
                       std::uint32_t dwTimeout) override;
    SerialResult Read(void* pData, std::int32_t iLen, std::uint32_t* pdwRead, SerialOverlapped* lpOverlapped,
                      std::uint32_t dwTimeout) override;

    // What the line did since the last call, oldest first.
    Activity TakeActivity();

private:
    std::mutex m_mutex;  // a cancel may be written from another thread
    Activity m_activity;
};
