#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "protocol/CommandSet.h"
#include "simulator/SimulatedLine.h"

namespace {

using namespace std::chrono_literals;
using sim::LineConfig;
using sim::LineTime;

// n bytes on the line at 9600 and at 115200 baud, as the line counts them (10 bits each, whole ns).
LineTime At9600(std::int64_t n) {
    return LineTime(n * 1041666);
}
LineTime At115200(std::int64_t n) {
    return LineTime(n * 86805);
}

LineConfig Paced(sim::Millis latency, sim::Millis processing = 0) {
    LineConfig config;
    config.paced = true;
    config.latency = latency;
    config.processing = processing;
    return config;
}

LineConfig With(LineConfig config, sim::LinePause pause) {
    config.pauses.push_back(pause);
    return config;
}

// An answer whose code the pauses can see.
std::vector<std::uint8_t> Answer(std::size_t size, std::uint16_t code = CMD_READ_TEMPLATE) {
    std::vector<std::uint8_t> bytes(size, 0x33);
    bytes[0] = 0xAA;
    bytes[1] = 0x55;
    bytes[2] = static_cast<std::uint8_t>(code & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(code >> 8);
    return bytes;
}

struct Burst {
    LineTime at;
    std::size_t count;
    bool operator==(const Burst&) const = default;
};

void PrintTo(const Burst& burst, std::ostream* out) {
    *out << burst.count << " bytes at " << burst.at.count() << " ns";
}

struct AnswerMade {
    LineTime at;
    std::size_t size;
};

struct DeliveryCase {
    const char* name;
    LineConfig config;
    std::uint32_t baud;
    std::vector<AnswerMade> answers;
    std::vector<Burst> bursts;
};

class AnswerDelivery : public ::testing::TestWithParam<DeliveryCase> {};

// What the host can read, and when: every moment the line hands over bytes, with how many.
TEST_P(AnswerDelivery, ReachesTheHostInTheAdaptersBursts) {
    const DeliveryCase& c = GetParam();
    sim::SimulatedLine line(c.config);
    for (const AnswerMade& answer : c.answers) {
        line.FromModule(Answer(answer.size), answer.at, c.baud);
    }
    std::vector<Burst> bursts;
    while (const auto next = line.NextEvent()) {
        bursts.push_back({*next, line.TakeDelivered(*next).size()});
    }
    EXPECT_EQ(bursts, c.bursts);
}

const DeliveryCase kDeliveryCases[] = {
    {"UnpacedAtOnce", {}, 9600, {{5ms, 24}}, {{5ms, 24}}},
    {"UnpacedPauseSplitsTheAnswer", With({}, {CMD_READ_TEMPLATE, 10, 40}), 9600, {{5ms, 24}}, {{5ms, 10}, {45ms, 14}}},
    {"PauseOfAnotherCommandIsNotMade", With({}, {CMD_VERIFY, 10, 40}), 9600, {{5ms, 24}}, {{5ms, 24}}},
    {"PauseAtTheEndIsNotInside", With({}, {CMD_READ_TEMPLATE, 24, 40}), 9600, {{5ms, 24}}, {{5ms, 24}}},
    // The latency timer starts with the first byte the adapter holds; at 9600 it fills with 16 bytes.
    {"At9600InLatencyBursts", Paced(16), 9600, {{0ms, 24}}, {{At9600(1) + 16ms, 16}, {At9600(17) + 16ms, 8}}},
    {"ProcessingComesFirst",
     Paced(16, 5),
     9600,
     {{0ms, 24}},
     {{5ms + At9600(1) + 16ms, 16}, {5ms + At9600(17) + 16ms, 8}}},
    // At 115200 a USB packet fills before the timer runs out, and goes at once.
    {"FullUsbPacketsGoAtOnce",
     Paced(16),
     115200,
     {{0ms, 130}},
     {{At115200(62), 62}, {At115200(124), 62}, {At115200(125) + 16ms, 6}}},
    {"PausedLineEndsABurst",
     With(Paced(1), {CMD_READ_TEMPLATE, 10, 40}),
     115200,
     {{0ms, 24}},
     {{At115200(1) + 1ms, 10}, {40ms + At115200(11) + 1ms, 12}, {40ms + At115200(23) + 1ms, 2}}},
    // An answer made while the line still carries the one before follows it, byte for byte.
    {"NextAnswerWaitsForTheLine",
     Paced(16),
     9600,
     {{0ms, 24}, {1ms, 24}},
     {{At9600(1) + 16ms, 16}, {At9600(17) + 16ms, 16}, {At9600(33) + 16ms, 16}}},
};

INSTANTIATE_TEST_SUITE_P(Line, AnswerDelivery, ::testing::ValuesIn(kDeliveryCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SimulatedLine, HostBytesArriveAtTheLinesPaceOneWriteAfterAnother) {
    sim::SimulatedLine line(Paced(16));
    const std::vector<std::uint8_t> command(24, 0x55);
    line.FromHost(command, 0ms, 9600);
    line.FromHost(command, At9600(10), 9600);  // written while the first is still on the line

    EXPECT_EQ(line.TakeArrived(At9600(24) - 1ns).bytes.size(), 23u);
    const sim::SimulatedLine::Arrived first = line.TakeArrived(At9600(24));
    EXPECT_EQ(first.bytes.size(), 1u);
    EXPECT_EQ(first.at, At9600(24));
    EXPECT_EQ(line.NextEvent(), At9600(25));
    const sim::SimulatedLine::Arrived second = line.TakeArrived(1s);
    EXPECT_EQ(second.bytes.size(), 24u);
    EXPECT_EQ(second.at, At9600(48));
    EXPECT_FALSE(line.NextEvent());

    // The line went idle: the next write starts when it is made.
    line.FromHost(command, 2s, 115200);
    EXPECT_EQ(line.NextEvent(), 2s + At115200(1));
}

TEST(SimulatedLine, UnpacedHostBytesArriveAtOnce) {
    sim::SimulatedLine line;
    line.FromHost(std::vector<std::uint8_t>(24, 0x55), 7ms, 9600);
    const sim::SimulatedLine::Arrived arrived = line.TakeArrived(7ms);
    EXPECT_EQ(arrived.bytes.size(), 24u);
    EXPECT_EQ(arrived.at, 7ms);
}

}  // namespace
