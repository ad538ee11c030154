#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "protocol/PacketFrame.h"
#include "protocol/SerialLine.h"
#include "serial/Serial.h"
#include "simulator/ModuleHost.h"
#include "tests/support/FastModule.h"
#include "tests/support/Frames.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RecordingReport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadTemplateAnswer = FIXED_PACKET_SIZE + DATA_HEADER_SIZE + 502 + CHECKSUM_SIZE;  // 534

// The time n bytes take on a line of this rate, 10 bits each.
Clock::duration LineTimeOf(std::size_t bytes, std::uint32_t baud) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 * bytes / baud));
}

sim::LineConfig Paced(sim::Millis latency, sim::Millis processing = 0) {
    sim::LineConfig line;
    line.paced = true;
    line.latency = latency;
    line.processing = processing;
    return line;
}

// The host's side as the tool has it (CSerial in its gap mode, the exchange operations) against the
// simulated module on a real pseudo-terminal whose line keeps time as the test says.
class LineOverPty : public ::testing::Test {
protected:
    void Serve(const sim::LineConfig& line) {
        m_host = std::make_unique<sim::ModuleHost>(FastModule(), line);
        std::string error;
        ASSERT_TRUE(m_host->Start(&error)) << error;
    }

    void Connect(std::uint32_t baud) {
        ASSERT_EQ(m_serial.Open(m_host->DevicePath().c_str(), 2048, 2048, true), 0);
        ASSERT_EQ(m_serial.Setup(baud, 8, NOPARITY, ONESTOPBIT), 0);
    }

    void WriteCommand(std::uint16_t code, std::optional<std::uint16_t> word = {}) {
        LoadCommand(m_buffer, code, word);
        ASSERT_EQ(m_serial.Write(m_buffer.data(), FIXED_PACKET_SIZE, nullptr, nullptr, 1000), 0);
    }

    // One Read as the exchange operations make it: it ends at the count, or at 30 ms without a byte.
    std::vector<std::uint8_t> ReadOnce(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        std::uint32_t read = 0;
        EXPECT_EQ(m_serial.Read(bytes.data(), static_cast<std::int32_t>(count), &read, nullptr, 5000), 0);
        bytes.resize(read);
        return bytes;
    }

    void ExpectSilence(const char* what) {
        std::uint8_t reply[FIXED_PACKET_SIZE];
        std::uint32_t read = 0;
        EXPECT_EQ(m_serial.Read(reply, FIXED_PACKET_SIZE, &read, nullptr, 300), ERROR_TIMEOUT) << what;
        EXPECT_EQ(read, 0u) << what;
    }

    std::size_t PacketsReceived() {
        return m_host->WithEngine([](sim::ModuleEngine& engine) { return engine.ReceivedPackets().size(); });
    }

    std::unique_ptr<sim::ModuleHost> m_host;
    CSerial m_serial;
    SerialLine m_line{m_serial};
    Connection m_connection{m_line};
    PacketBuffer& m_buffer = m_connection.Buffer();
    RecordingReport m_report;
    PacketExchange m_exchange{m_connection, m_report};
};

struct GapCase {
    const char* name;
    std::uint32_t baud;
    sim::LineConfig line;
    std::size_t firstRead;  // what one Read of the whole answer brings
};

class GapInsideAnAnswer : public LineOverPty, public ::testing::WithParamInterface<GapCase> {};

TEST_P(GapInsideAnAnswer, EndsTheReadOnlyWhenLongerThan30Ms) {
    const GapCase& c = GetParam();
    Serve(c.line);
    Connect(c.baud);
    WriteCommand(CMD_READ_TEMPLATE, 2);
    std::vector<std::uint8_t> answer = ReadOnce(kReadTemplateAnswer);
    EXPECT_EQ(answer.size(), c.firstRead);
    if (answer.size() < kReadTemplateAnswer) {
        const std::vector<std::uint8_t> rest = ReadOnce(kReadTemplateAnswer - answer.size());
        answer.insert(answer.end(), rest.begin(), rest.end());
    }
    // Both packets whole and in order, whatever the line did between their bytes.
    ASSERT_EQ(answer.size(), kReadTemplateAnswer);
    EXPECT_EQ(std::vector(answer.begin(), answer.begin() + 2), (std::vector<std::uint8_t>{0xAA, 0x55}));
    EXPECT_EQ(std::vector(answer.begin() + 24, answer.begin() + 26), (std::vector<std::uint8_t>{0xA5, 0x5A}));
    EXPECT_EQ(ReadWord(answer.data(), FIXED_PACKET_SIZE + OFFSET_LEN), 502);
}

sim::LineConfig WithPause(sim::LineConfig line, std::size_t afterBytes, sim::Millis length) {
    line.pauses.push_back({CMD_READ_TEMPLATE, afterBytes, length});
    return line;
}

// A late wake of the simulated line (a loaded machine) widens the gaps the host sees, so the gaps meant to
// stay under 30 ms stay well under it.
const GapCase kGapCases[] = {
    // Bursts of the latency timer: two bytes every 2 ms or so, for over half a second.
    {"LatencyBurstsAt9600", 9600, Paced(2), kReadTemplateAnswer},
    // Full USB packets every 5.4 ms, the last bytes when the timer runs out.
    {"UsbPacketsAt115200", 115200, Paced(4), kReadTemplateAnswer},
    {"ShortPauseInsideTheData", 115200, WithPause(Paced(1), 100, 10), kReadTemplateAnswer},
    {"LongPauseInsideTheData", 115200, WithPause(Paced(1), 100, 80), 100},
    // The adapter's timer cannot hide a long pause: what it held goes before the pause is over.
    {"LongPauseBetweenThePackets", 115200, WithPause(Paced(4), 24, 80), 24},
    {"LongPauseOnAnUnpacedLine", 115200, WithPause({}, 300, 80), 300},
};

INSTANTIATE_TEST_SUITE_P(Line, GapInsideAnAnswer, ::testing::ValuesIn(kGapCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Lower bounds only: the line may never be faster than its rate; how much slower is for the benchmark.
TEST_F(LineOverPty, ExchangesTakeTheLineTimeOfTheRateTheHostSet) {
    constexpr sim::Millis kProcessing = 10;
    Serve(Paced(1, kProcessing));
    Connect(115200);
    struct Step {
        std::uint32_t baud;
        std::uint16_t code;
        std::optional<std::uint16_t> word;
        std::size_t answerBytes;
    };
    // One connection; the host changes the rate between steps, as a port scan does.
    const Step steps[] = {
        {115200, CMD_GET_FW_VERSION, {}, FIXED_PACKET_SIZE},
        {9600, CMD_GET_FW_VERSION, {}, FIXED_PACKET_SIZE},
        {9600, CMD_READ_TEMPLATE, 3, kReadTemplateAnswer},
        {19200, CMD_READ_TEMPLATE, 1, kReadTemplateAnswer},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.baud) + " baud, command " + CommandName(step.code));
        ASSERT_EQ(m_serial.Setup(step.baud, 8, NOPARITY, ONESTOPBIT), 0);
        const std::size_t before = PacketsReceived();
        const auto start = Clock::now();
        WriteCommand(step.code, step.word);
        // The module acts on a command only once its last byte would have come over the line.
        ASSERT_TRUE(
            m_host->WaitUntil([&](sim::ModuleEngine& engine) { return engine.ReceivedPackets().size() > before; }, 5s));
        EXPECT_GE(Clock::now() - start, LineTimeOf(FIXED_PACKET_SIZE, step.baud));
        ASSERT_TRUE(m_exchange.ReceiveResponse(step.code));
        if (step.answerBytes > FIXED_PACKET_SIZE) {
            ASSERT_TRUE(m_exchange.ReceiveDataPacket(step.code));
        }
        EXPECT_GE(Clock::now() - start,
                  LineTimeOf(FIXED_PACKET_SIZE + step.answerBytes, step.baud) + std::chrono::milliseconds(kProcessing));
    }
    EXPECT_TRUE(m_report.Messages().empty());
}

class ModuleAtOneRate : public LineOverPty, public ::testing::WithParamInterface<bool> {};

// What a port scan meets: a module that gives no sign of life until the host tries its rate.
TEST_P(ModuleAtOneRate, AnswersOnlyALineAtItsRate) {
    sim::LineConfig line = GetParam() ? Paced(4) : sim::LineConfig{};
    line.moduleBaud = 38400;
    Serve(line);

    Connect(9600);
    WriteCommand(CMD_SET_SECURITY_LEVEL, 5);
    ExpectSilence("at 9600");
    ASSERT_EQ(m_serial.Close(), 0);

    Connect(38400);
    LoadCommand(m_buffer, CMD_GET_SECURITY_LEVEL);
    ASSERT_TRUE(m_exchange.SendCommandPacket(CMD_GET_SECURITY_LEVEL));
    EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), 3) << "the command sent at 9600 was never heard";

    // The same connection at another rate, then back.
    ASSERT_EQ(m_serial.Setup(57600, 8, NOPARITY, ONESTOPBIT), 0);
    WriteCommand(CMD_TEST_CONNECTION);
    ExpectSilence("at 57600");
    ASSERT_EQ(m_serial.Setup(38400, 8, NOPARITY, ONESTOPBIT), 0);
    LoadCommand(m_buffer, CMD_TEST_CONNECTION);
    EXPECT_TRUE(m_exchange.SendCommandPacket(CMD_TEST_CONNECTION));
    EXPECT_EQ(PacketsReceived(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Line, ModuleAtOneRate, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Paced" : "Unpaced"; });

// On a device of its own (a real line), the module runs its port at its own rate, so it hears what comes.
TEST(ModuleOnADevice, HearsAtItsOwnRate) {
    PtyPair line;
    sim::LineConfig config;
    config.moduleBaud = 19200;
    sim::ModuleHost host(FastModule(), config);
    std::string error;
    ASSERT_TRUE(host.Start(&error, line.DevicePath())) << error;
    line.Write(CommandFrame(CMD_TEST_CONNECTION));
    const std::vector<std::uint8_t> answer = line.Read(FIXED_PACKET_SIZE, 5s);
    ASSERT_EQ(answer.size(), FIXED_PACKET_SIZE);
    EXPECT_EQ(ReadWord(answer.data(), OFFSET_CODE), CMD_TEST_CONNECTION);
}

}  // namespace
