/*
 * Tests Deadline, which turns a 32-bit millisecond timeout into the value poll() takes for each
 * wait. The cases cover rounding up of partial milliseconds, capping at the largest int poll
 * accepts, and 0xFFFFFFFF meaning no end. Every time point is an offset from a fixed start, so the
 * results do not depend on the real clock.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base/Deadline.h"

namespace {

using namespace std::chrono_literals;

TEST(Deadline, EveryThirtyTwoBitTimeOutGivesPollAWaitThatEndsOnTime) {
    struct Case {
        std::uint32_t timeout;
        std::chrono::microseconds elapsed;  // since the wait began
        int pollTimeout;
    };
    const Case cases[] = {
        {0, 0us, 0},
        {1, 0us, 1},
        {30, 0us, 30},
        {30, 29'500us, 1},  // part of a millisecond left: wait it out, never end early
        {30, 30'000us, 0},
        {30, 31'000us, 0},
        {15000, 0us, 15000},
        {61000, 0us, 61000},
        {0x7FFFFFFE, 0us, 2147483646},
        {0x7FFFFFFF, 0us, 2147483647},
        {0x80000000, 0us, 2147483647},  // longer than poll() can wait at once: it waits again
        {0x80000001, 0us, 2147483647},
        {0xFFFFFFFE, 0us, 2147483647},
        {0xFFFFFFFE, 4294967293'000us, 1},
        {0xFFFFFFFE, 4294967294'000us, 0},
        {0xFFFFFFFF, 0us, -1},  // INFINITE
        {0xFFFFFFFF, 4294967296'000us, -1},
    };
    // The clock's zero time point serves as the fixed origin for every deadline and "now" below.
    const Deadline::Clock::time_point start{};
    for (const Case& c : cases) {
        const Deadline deadline = Deadline::After(c.timeout, start);
        EXPECT_EQ(deadline.PollTimeout(start + c.elapsed), c.pollTimeout)
            << c.timeout << " after " << c.elapsed.count();
        // Passed must agree with a poll timeout of exactly 0. The infinite case gives -1, so it
        // never counts as passed.
        EXPECT_EQ(deadline.Passed(start + c.elapsed), c.pollTimeout == 0) << c.timeout;
    }
}

TEST(Deadline, TheEarlierOfTwoIsTheOneThatComesFirst) {
    const Deadline::Clock::time_point start{};
    const Deadline gap = Deadline::After(30, start);
    const Deadline total = Deadline::After(15000, start);
    const Deadline never = Deadline::Never();
    EXPECT_EQ(Deadline::Earlier(gap, total).PollTimeout(start), 30);
    EXPECT_EQ(Deadline::Earlier(total, gap).PollTimeout(start), 30);
    EXPECT_EQ(Deadline::Earlier(never, total).PollTimeout(start), 15000);
    EXPECT_EQ(Deadline::Earlier(never, never).PollTimeout(start), -1);
    EXPECT_TRUE(gap.Before(total));
    EXPECT_TRUE(gap.Before(never));
    EXPECT_FALSE(never.Before(gap));
    // Before is strict, so a deadline is not before itself, and Never comes before no deadline.
    EXPECT_FALSE(gap.Before(gap));
}

}  // namespace
