/*
 * Runs ExchangeWorker against a simulated module on a real serial device. Each test loads a
 * command into the shared packet buffer with LoadCommand or LoadCommandData, starts the worker,
 * and reads the answer back from that buffer through PacketPrefix, PacketCode and GetPacketWord.
 * Completions wait in a mailbox that TakeCompletions empties, and each carries the ticket Start
 * returned, so IsCurrent can tell a stale one. The finger is placed and lifted by hand, and the
 * module's count of received packets shows when the worker sent nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "host/ExchangeWorker.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "serial/Serial.h"
#include "simulator/ModuleHost.h"
#include "simulator/Templates.h"
#include "tests/support/Frames.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Worker : public ::testing::Test {
protected:
    // With two templates enrolled before start, the enroll count is 2. Manual finger mode keeps a
    // finger wait pending until Finger places one.
    void SetUp() override {
        sim::ModuleConfig config;
        config.preEnrolled = 2;
        config.fingerMode = sim::FingerMode::Manual;
        m_module = std::make_unique<sim::ModuleHost>(config);
        std::string error;
        ASSERT_TRUE(m_module->Start(&error)) << error;
        ASSERT_EQ(m_serial.Open(m_module->DevicePath().c_str(), 2048, 2048, true), 0);
    }
    // Stops the worker before closing the port it was built on.
    void TearDown() override {
        m_worker.Stop();
        m_serial.Close();
    }

    static void Command(std::uint16_t code, std::optional<std::uint16_t> word = {}) { LoadCommand(code, word); }
    // Starts a worker and takes its completion as the dialog would, from the mailbox.
    ExchangeCompletion Run(std::uint16_t code) {
        // A zero ticket would fail this check, so Start must hand out a nonzero one for a run it
        // began.
        const std::uint64_t ticket = m_worker.Start(code);
        EXPECT_NE(ticket, 0u);
        // The ten-second bound makes a hung worker fail the test instead of blocking it.
        // Completions are taken before Join, as the dialog takes them from the mailbox.
        EXPECT_TRUE(m_worker.WaitForCompletion(10s));
        std::vector<ExchangeCompletion> completions = m_worker.TakeCompletions();
        m_worker.Join();
        EXPECT_EQ(completions.size(), 1u);
        // A default completion lets the caller's checks fail instead of indexing an empty vector.
        if (completions.empty()) {
            return {};
        }
        EXPECT_EQ(completions[0].ticket, ticket);
        return completions[0];
    }
    void Finger(bool place) {
        m_module->WithEngine([&](sim::ModuleEngine& engine) {
            if (place) {
                engine.FingerSensor().Place(1, m_module->Now());
            } else {
                engine.FingerSensor().Lift(m_module->Now());
            }
        });
    }
    // Counts the packets the module has received from the host, so a test can prove that a run
    // sent nothing.
    std::size_t PacketsFromHost() {
        return m_module->WithEngine([](sim::ModuleEngine& engine) { return engine.ReceivedPackets().size(); });
    }

    std::unique_ptr<sim::ModuleHost> m_module;
    CSerial m_serial;
    // Declared after m_serial, so it is constructed with a port object that already exists and is
    // destroyed before it.
    ExchangeWorker m_worker{m_serial};
};

// The value 2 is the count of the two pre-enrolled templates; a success carries no messages.
TEST_F(Worker, CommandPacketIsSentAndItsResponseReceived) {
    Command(CMD_GET_ENROLL_COUNT);
    const ExchangeCompletion done = Run(CMD_GET_ENROLL_COUNT);
    EXPECT_TRUE(done.success);
    EXPECT_TRUE(done.messages.empty());
    EXPECT_EQ(PacketPrefix(), PREFIX_RESPONSE);
    EXPECT_EQ(GetPacketWord(OFFSET_VALUE), 2);
}

// The first run sends verify for template 1 and gets only the progress response. After the finger
// is lifted, the second run just receives the final response, which answers template 1, and the
// module still counts the one packet it received.
TEST_F(Worker, ContinuationOnlyReceivesTheNextResponseOfTheSeries) {
    Command(CMD_VERIFY, 1);
    Finger(true);
    ASSERT_TRUE(Run(CMD_VERIFY).success);
    EXPECT_EQ(GetPacketWord(OFFSET_VALUE), PROGRESS_RELEASE_FINGER);
    Finger(false);
    ASSERT_TRUE(Run(CMD_VERIFY).success);  // the buffer holds a response: nothing is sent
    EXPECT_EQ(GetPacketWord(OFFSET_VALUE), 1);
    EXPECT_EQ(PacketsFromHost(), 1u);
}

// The first run sends the command. The second, after the finger is placed, receives a data packet
// whose LEN is 500.
TEST_F(Worker, FeatureDataContinuationReceivesADataPacket) {
    Command(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP);
    ASSERT_TRUE(Run(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP).success);
    Finger(true);
    ASSERT_TRUE(Run(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP).success);
    EXPECT_EQ(PacketPrefix(), PREFIX_RESPONSE_DATA);
    EXPECT_EQ(PacketLen(), 500);
}

// The first run announces a write of TEMPLATE_SIZE bytes. The second sends a data packet holding
// word 9 followed by the record, and the data response echoes 9.
TEST_F(Worker, DataPacketIsSentAndAnsweredByADataPacket) {
    Command(CMD_WRITE_TEMPLATE, TEMPLATE_SIZE);
    ASSERT_TRUE(Run(CMD_WRITE_TEMPLATE).success);
    const TemplateRecord record = sim::MakeTemplate(9);
    std::vector<std::uint8_t> data = Words({9});
    data.insert(data.end(), record.begin(), record.end());
    LoadCommandData(CMD_WRITE_TEMPLATE, data);
    ASSERT_TRUE(Run(CMD_WRITE_TEMPLATE).success);
    EXPECT_EQ(PacketPrefix(), PREFIX_RESPONSE_DATA);
    EXPECT_EQ(GetPacketWord(OFFSET_VALUE), 9);
}

// The test writes the cancel itself, so the worker must only read the answer; the module has seen
// one packet.
TEST_F(Worker, CancelPacketAlreadyWrittenIsOnlyAnswered) {
    Command(CMD_FP_CANCEL);
    ASSERT_EQ(m_serial.Write(PacketBuffer.data(), 24, nullptr, nullptr, 1000), 0);
    ASSERT_TRUE(Run(CMD_FP_CANCEL).success);
    EXPECT_EQ(PacketCode(), CMD_FP_CANCEL);
    EXPECT_EQ(PacketsFromHost(), 1u) << "the worker did not send the cancel a second time";
}

// Identify waits for a finger that manual mode never supplies, so only Stop can end the run. It
// must return well under the ten-second bound, make the worker idle, and leave the ticket no
// longer current.
TEST_F(Worker, StopEndsAFingerWaitAtOnceAndItsCompletionIsStale) {
    Command(CMD_IDENTIFY);
    const std::uint64_t ticket = m_worker.Start(CMD_IDENTIFY);
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    const auto start = Clock::now();
    m_worker.Stop();
    EXPECT_LT(Clock::now() - start, 10s) << "not the 61 s time-out";
    EXPECT_FALSE(m_worker.Busy());
    EXPECT_FALSE(m_worker.IsCurrent(ticket));
    // The stopped worker still left its completion on its way out, and it is recognisably old.
    const std::vector<ExchangeCompletion> late = m_worker.TakeCompletions();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].ticket, ticket);
    EXPECT_FALSE(late[0].success);
    EXPECT_FALSE(m_worker.IsCurrent(late[0].ticket));

    // The next exchange is not stopped by the earlier abort.
    Command(CMD_GET_ENROLL_COUNT);
    // Empties the port before a fresh exchange so it starts on a clean line.
    m_serial.Purge();
    EXPECT_TRUE(Run(CMD_GET_ENROLL_COUNT).success);
}

// Join without TakeCompletions leaves both completions in the mailbox, in finishing order.
// WaitForCompletion with zero time returns at once, false on an empty mailbox.
TEST_F(Worker, CompletionsAreTakenInTheOrderTheWorkersFinished) {
    Command(CMD_GET_ENROLL_COUNT);
    const std::uint64_t first = m_worker.Start(CMD_GET_ENROLL_COUNT);
    m_worker.Join();  // its completion stays in the mailbox
    Command(CMD_GET_FW_VERSION);
    const std::uint64_t second = m_worker.Start(CMD_GET_FW_VERSION);
    m_worker.Join();
    const std::vector<ExchangeCompletion> completions = m_worker.TakeCompletions();
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0].ticket, first);
    EXPECT_EQ(completions[1].ticket, second);
    EXPECT_FALSE(m_worker.WaitForCompletion(0ms)) << "the mailbox is empty again";
}

// A transport failure carries one message with the text and caption the dialog shows.
TEST_F(Worker, TransportFailureTravelsWithTheCompletion) {
    m_module->WithEngine(
        [](sim::ModuleEngine& engine) { engine.InjectFault(sim::Fault::Of(sim::FaultKind::CloseMidPacket, 0)); });
    Command(CMD_GET_FW_VERSION);
    const ExchangeCompletion done = Run(CMD_GET_FW_VERSION);
    EXPECT_FALSE(done.success);
    ASSERT_EQ(done.messages.size(), 1u);
    EXPECT_EQ(done.messages[0].text, "Please check connection with the device !");
    EXPECT_EQ(done.messages[0].caption, "Communication Error");
}

// A frame failure fails the run too but carries no message, unlike a transport failure.
TEST_F(Worker, FrameFailureHasNoMessage) {
    m_module->WithEngine(
        [](sim::ModuleEngine& engine) { engine.InjectFault(sim::Fault::Of(sim::FaultKind::CorruptChecksum)); });
    Command(CMD_GET_FW_VERSION);
    const ExchangeCompletion done = Run(CMD_GET_FW_VERSION);
    EXPECT_FALSE(done.success);
    EXPECT_TRUE(done.messages.empty());
}

}  // namespace
