/*
 * Drives the tool's own host stack against a ModuleHost serving the simulated module on a
 * pseudo-terminal, so every exchange goes through real reads and writes. That stack is CSerial
 * under SerialLine, Connection and PacketExchange. The fixture starts the host, opens its device
 * at 115200 8N1 and shares one PacketBuffer: commands are loaded into it, and the exchange leaves
 * each answer there for the checks. Faults are armed inside the engine before a command.
 * RecordingReport collects what the user would be told, which separates frame failures (no
 * message) from transport failures.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "protocol/SerialLine.h"
#include "serial/Serial.h"
#include "simulator/ModuleHost.h"
#include "simulator/Templates.h"
#include "tests/support/FastModule.h"
#include "tests/support/Frames.h"
#include "tests/support/RecordingReport.h"

namespace {

using namespace std::chrono_literals;

// The host's side of the line, as the tool has it: CSerial and the exchange operations, against the
// simulated module on a real pseudo-terminal.
class HostOverPty : public ::testing::Test {
protected:
    // DevicePath is opened only after Start has succeeded.
    void SetUp() override {
        m_host = std::make_unique<sim::ModuleHost>(FastModule());
        std::string error;
        ASSERT_TRUE(m_host->Start(&error)) << error;
        ASSERT_EQ(m_serial.Open(m_host->DevicePath().c_str(), 2048, 2048, true), 0);
        ASSERT_EQ(m_serial.Setup(115200, 8, NOPARITY, ONESTOPBIT), 0);
    }

    void Inject(const sim::Fault& fault) {
        // Armed inside the engine via WithEngine, so it is in place before the next command is
        // written.
        m_host->WithEngine([&](sim::ModuleEngine& engine) { engine.InjectFault(fault); });
    }

    // Returns whether the exchange got a valid answer to this code; either way the buffer then
    // holds whatever answer was read.
    bool Command(std::uint16_t code, std::optional<std::uint16_t> word = {}) {
        LoadCommand(m_buffer, code, word);
        return m_exchange.SendCommandPacket(code);
    }

    // Declared in build order: each later member is constructed from the ones above it, so
    // reordering them would hand over members not yet built.
    std::unique_ptr<sim::ModuleHost> m_host;
    CSerial m_serial;
    SerialLine m_line{m_serial};
    Connection m_connection{m_line};
    PacketBuffer& m_buffer = m_connection.Buffer();
    RecordingReport m_report;
    PacketExchange m_exchange{m_connection, m_report};
};

TEST_F(HostOverPty, SettingsAndQueriesAreAnswered) {
    struct Case {
        std::uint16_t code;
        std::optional<std::uint16_t> word;
        std::uint16_t value;
    };
    // Order matters here: Get Finger Time Out reads back the 20 that the Set before it stored.
    const Case cases[] = {
        {CMD_TEST_CONNECTION, {}, 0},      {CMD_GET_SECURITY_LEVEL, {}, 3}, {CMD_SET_FINGER_TIME_OUT, 20, 20},
        {CMD_GET_FINGER_TIME_OUT, {}, 20}, {CMD_GET_ENROLL_COUNT, {}, 3},   {CMD_GET_EMPTY_ID, {}, 4},
        {CMD_SLED_CONTROL, 1, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Command(c.code, c.word)) << std::hex << c.code;
        EXPECT_EQ(m_buffer.Word(OFFSET_DATA), 0);
        EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), c.value) << std::hex << c.code;
    }
    EXPECT_TRUE(m_report.Messages().empty());
}

TEST_F(HostOverPty, VerifySeriesIsReceivedResponseByResponse) {
    // Verify answers twice: first a progress answer, then, read without sending again, its final
    // answer.
    ASSERT_TRUE(Command(CMD_VERIFY, 1));
    EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), PROGRESS_RELEASE_FINGER);
    ASSERT_TRUE(m_exchange.ReceiveResponse(CMD_VERIFY));
    EXPECT_EQ(m_buffer.Word(OFFSET_DATA), 0);
    EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), 1);
}

TEST_F(HostOverPty, CancelAnswersThePendingCommandFirst) {
    m_host->WithEngine([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
    LoadCommand(m_buffer, CMD_IDENTIFY);
    // Written raw rather than through the exchange, so the test does not wait for an identify
    // answer that Manual mode holds back.
    ASSERT_EQ(m_serial.Write(m_buffer.data(), 24, nullptr, nullptr, 1000), 0);
    // Waiting for the pending finger job makes the cancel meet a running identify instead of
    // arriving before it.
    ASSERT_TRUE(m_host->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    ASSERT_TRUE(Command(CMD_FP_CANCEL) == false);  // the first answer is the identify's, not the cancel's
    EXPECT_EQ(m_buffer.Code(), CMD_IDENTIFY);
    EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), ERR_CANCELED);
    // The cancel's own answer follows the identify's on the line.
    ASSERT_TRUE(m_exchange.ReceiveResponse(CMD_FP_CANCEL));
    EXPECT_EQ(m_buffer.Word(OFFSET_DATA), 0);
}

TEST_F(HostOverPty, TemplateTravelsOutAndBackIn) {
    ASSERT_TRUE(Command(CMD_READ_TEMPLATE, 2));
    ASSERT_TRUE(m_exchange.ReceiveDataPacket(CMD_READ_TEMPLATE));
    ASSERT_EQ(m_buffer.Len(), 502);
    TemplateRecord record{};
    // The record sits 10 bytes into the data packet and must equal the template the simulator
    // generates for slot 2.
    std::copy_n(m_buffer.begin() + 10, record.size(), record.begin());
    EXPECT_EQ(record, sim::MakeTemplate(2));

    ASSERT_TRUE(Command(CMD_WRITE_TEMPLATE, TEMPLATE_SIZE));
    // The written data is the target slot word, 77, followed by the record. The answer echoes 77,
    // and the engine's slot 77 must then hold slot 2's template.
    std::vector<std::uint8_t> data = Words({77});
    data.insert(data.end(), record.begin(), record.end());
    LoadCommandData(m_buffer, CMD_WRITE_TEMPLATE, data);
    ASSERT_TRUE(m_exchange.SendDataPacket(CMD_WRITE_TEMPLATE));
    EXPECT_EQ(m_buffer.Word(OFFSET_DATA), 0);
    EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), 77);
    EXPECT_TRUE(m_host->WithEngine(
        [](sim::ModuleEngine& engine) { return engine.State().templateSlots[77] == sim::MakeTemplate(2); }));
}

TEST_F(HostOverPty, EachFaultAsTheHostSeesIt) {
    struct Case {
        const char* what;
        sim::Fault fault;
    };
    const Case cases[] = {
        {"truncated", sim::Fault::Of(sim::FaultKind::Truncate, 10)},
        {"checksum", sim::Fault::Of(sim::FaultKind::CorruptChecksum)},
        {"wrong code", sim::Fault::AnswerAs(CMD_GET_DEVICE_ID)},
        {"noise first", sim::Fault::Of(sim::FaultKind::Noise, 5)},
        {"oversize LEN", sim::Fault::Of(sim::FaultKind::OversizeLen)},
    };
    for (const Case& c : cases) {
        Inject(c.fault);
        EXPECT_FALSE(Command(CMD_GET_FW_VERSION)) << c.what;
        // Drops bytes a fault left unread, such as the answer's tail after noise shifted it, so
        // the next answer is framed from its first byte.
        m_serial.Purge();  // what a fault leaves on the line is not the next test's business
    }
    EXPECT_TRUE(m_report.Messages().empty()) << "frame failures show no message";
    // Each fault spoiled a single answer, so a command after them all succeeds.
    EXPECT_TRUE(Command(CMD_GET_FW_VERSION));
}

TEST_F(HostOverPty, SilentModuleLeavesTheReadToItsTimeOut) {
    Inject(sim::Fault::Of(sim::FaultKind::Silent));
    LoadCommand(m_buffer, CMD_GET_FW_VERSION);
    ASSERT_EQ(m_serial.Write(m_buffer.data(), 24, nullptr, nullptr, 1000), 0);
    std::uint8_t reply[24];
    // A raw read with a 300 ms limit shows that nothing arrives, without waiting out the
    // exchange's own time-out.
    EXPECT_EQ(m_serial.Read(reply, 24, nullptr, nullptr, 300), ERROR_TIMEOUT);
}

TEST_F(HostOverPty, OversizeDataHeaderIsRefusedWithoutReadingIt) {
    sim::Fault fault = sim::Fault::Of(sim::FaultKind::OversizeLen);
    fault.onlyForCode = CMD_READ_TEMPLATE;
    fault.after = 1;  // the command's own response comes through intact; the data packet does not
    Inject(fault);
    ASSERT_TRUE(Command(CMD_READ_TEMPLATE, 1));
    EXPECT_FALSE(m_exchange.ReceiveDataPacket(CMD_READ_TEMPLATE));
    // LEN was refused straight from the header: the buffer keeps the oversize length and its body
    // was never read.
    EXPECT_EQ(m_buffer.Len(), sim::kOversizeLen);
    EXPECT_TRUE(m_report.Messages().empty());
}

TEST_F(HostOverPty, LineClosedMidPacketEndsTheReadAtOnce) {
    Inject(sim::Fault::Of(sim::FaultKind::CloseMidPacket, 12));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Command(CMD_GET_FW_VERSION));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // not the 15 s time-out
    // The host sees the hang-up (a transport failure), or, had the simulator stalled for 30 ms between
    // the bytes and the close, a short packet; either ends the exchange at once.
    std::vector<std::string> texts;
    for (const RecordingReport::Message& message : m_report.Messages()) {
        texts.push_back(message.text);
    }
    EXPECT_TRUE(texts.empty() || texts == std::vector<std::string>{"Please check connection with the device !"})
        << texts.size() << " messages";
}

TEST_F(HostOverPty, LineClosedBeforeTheAnswerIsATransportFailure) {
    Inject(sim::Fault::Of(sim::FaultKind::CloseMidPacket, 0));
    EXPECT_FALSE(Command(CMD_GET_FW_VERSION));
    // A close before any byte is a transport failure, reported exactly once, unlike the silent
    // frame failures.
    ASSERT_EQ(m_report.Messages().size(), 1u);
    EXPECT_EQ(m_report.Messages()[0].text, "Please check connection with the device !");
}

}  // namespace
