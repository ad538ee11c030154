/*
 * Drives an ExchangeWorker against a simulated module on a serial device and checks each kind of
 * exchange it runs: a command packet with its answer, receive-only steps, and a data packet. The
 * fixture starts the module with two templates enrolled and the finger under the test's control,
 * then opens the port. The line, connection and worker are built in member order, so each wraps
 * the one declared before it. Run starts one step, waits on the worker's mailbox, takes the single
 * completion and joins, so each exchange ends before the next begins. Stop, mailbox order and
 * failure reporting are checked with call sequences of their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "base/Deadline.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "protocol/SerialLine.h"
#include "serial/Serial.h"
#include "session/ExchangeWorker.h"
#include "simulator/ModuleHost.h"
#include "simulator/Templates.h"
#include "tests/support/Frames.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Worker : public ::testing::Test {
protected:
    // In manual finger mode nothing touches the sensor until Finger is called, so commands that
    // wait for a finger block until the test acts.
    void SetUp() override {
        sim::ModuleConfig config;
        config.preEnrolled = 2;
        config.fingerMode = sim::FingerMode::Manual;
        m_module = std::make_unique<sim::ModuleHost>(config);
        std::string error;
        ASSERT_TRUE(m_module->Start(&error)) << error;
        ASSERT_EQ(m_serial.Open(m_module->DevicePath().c_str(), 2048, 2048, true), 0);
    }
    void TearDown() override {
        // The worker is stopped before the port closes, so no exchange thread is left reading a
        // line that has gone.
        m_worker.Stop();
        m_serial.Close();
    }

    // With a word, the command carries it as its one parameter; without one, the command goes out
    // with no parameter.
    static ExchangeStep Command(std::uint16_t code, std::optional<std::uint16_t> word = {}) {
        return word ? CommandPacketStep(code, Words({*word})) : CommandPacketStep(code);
    }
    // Builds a step with a code and no packet, so the worker only waits for what the module sends:
    // the response form by default, or the data form when asked.
    static ExchangeStep Receive(std::uint16_t code, ExchangeOp op = ExchangeOp::ReceiveResponse) {
        ExchangeStep step;
        step.code = code;
        step.op = op;
        return step;
    }
    static ExchangeStep Data(std::uint16_t code, const std::vector<std::uint8_t>& data) {
        ExchangeStep step;
        step.code = code;
        step.op = ExchangeOp::SendData;
        // The packet is built once here; packetSize records how many bytes of step.packet the
        // worker sends.
        step.packetSize = BuildPacket(step.packet, PacketKind::CommandData, code, data);
        return step;
    }
    // Starts a worker and takes its completion as the dialog would, from the mailbox.
    ExchangeCompletion Run(const ExchangeStep& step) {
        const std::uint64_t ticket = m_worker.Start(step);
        EXPECT_NE(ticket, 0u);
        // The limit is ten seconds. If the wait returns false, TakeCompletions still runs, finds
        // nothing, and the size check below reports the failure.
        EXPECT_TRUE(m_worker.WaitForCompletion(Deadline::After(10000)));
        std::vector<ExchangeCompletion> completions = m_worker.TakeCompletions();
        m_worker.Join();
        EXPECT_EQ(completions.size(), 1u);
        // A default completion is returned so the test can report the failure instead of indexing
        // an empty vector.
        if (completions.empty()) {
            return {};
        }
        EXPECT_EQ(completions[0].ticket, ticket);
        return completions[0];
    }
    void Finger(bool place) {
        m_module->WithEngine([&](sim::ModuleEngine& engine) {
            if (place) {
                // Finger 1 is the finger placed; the verify of slot 1 below expects it to match.
                engine.FingerSensor().Place(1, m_module->Now());
            } else {
                engine.FingerSensor().Lift(m_module->Now());
            }
        });
    }
    // Counts the packets the simulated module has received from the host; the receive-only checks
    // rely on this count not growing.
    std::size_t PacketsFromHost() {
        return m_module->WithEngine([](sim::ModuleEngine& engine) { return engine.ReceivedPackets().size(); });
    }

    const PacketBuffer& Buffer() const { return m_connection.Buffer(); }

    std::unique_ptr<sim::ModuleHost> m_module;
    CSerial m_serial;
    SerialLine m_line{m_serial};
    Connection m_connection{m_line};
    ExchangeWorker m_worker{m_connection};
};

TEST_F(Worker, CommandPacketIsSentAndItsResponseReceived) {
    const ExchangeCompletion done = Run(Command(CMD_GET_ENROLL_COUNT));
    EXPECT_TRUE(done.success);
    EXPECT_TRUE(done.messages.empty());
    EXPECT_EQ(Buffer().Prefix(), PREFIX_RESPONSE);
    // The value 2 is the preEnrolled count set in SetUp.
    EXPECT_EQ(Buffer().Word(OFFSET_VALUE), 2);
}

TEST_F(Worker, ReceiveStepsSendNothing) {
    Finger(true);
    ASSERT_TRUE(Run(Command(CMD_VERIFY, 1)).success);
    // With the finger down, verify first answers with the release-finger prompt; the match result
    // only comes as a later packet.
    EXPECT_EQ(Buffer().Word(OFFSET_VALUE), PROGRESS_RELEASE_FINGER);
    Finger(false);
    ASSERT_TRUE(Run(Receive(CMD_VERIFY)).success);
    EXPECT_EQ(Buffer().Word(OFFSET_VALUE), 1);
    // Only the verify command reached the module; the receive step after it sent nothing.
    EXPECT_EQ(PacketsFromHost(), 1u);

    ASSERT_TRUE(Run(Command(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP)).success);
    Finger(true);
    // The capture waits for a finger, so placing one now lets its data packet follow, 500 long.
    ASSERT_TRUE(Run(Receive(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, ExchangeOp::ReceiveData)).success);
    EXPECT_EQ(Buffer().Prefix(), PREFIX_RESPONSE_DATA);
    EXPECT_EQ(Buffer().Len(), 500);
    // The count is two: the verify command and the feature-data command, with neither receive step
    // adding one.
    EXPECT_EQ(PacketsFromHost(), 2u);
}

TEST_F(Worker, DataPacketIsSentAndAnsweredByADataPacket) {
    // The command packet first announces the template size. The data packet then carries slot 9
    // followed by the record.
    ASSERT_TRUE(Run(Command(CMD_WRITE_TEMPLATE, TEMPLATE_SIZE)).success);
    const TemplateRecord record = sim::MakeTemplate(9);
    std::vector<std::uint8_t> data = Words({9});
    data.insert(data.end(), record.begin(), record.end());
    ASSERT_TRUE(Run(Data(CMD_WRITE_TEMPLATE, data)).success);
    EXPECT_EQ(Buffer().Prefix(), PREFIX_RESPONSE_DATA);
    EXPECT_EQ(Buffer().Word(OFFSET_VALUE), 9);
}

TEST_F(Worker, StopEndsAFingerWaitAtOnceAndItsCompletionIsStale) {
    const std::uint64_t ticket = m_worker.Start(Command(CMD_IDENTIFY));
    // Waiting until the module holds a pending finger job makes Stop interrupt a real finger wait,
    // rather than race with the command's start.
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    const auto start = Clock::now();
    m_worker.Stop();
    // Without Stop, identify would wait out its finger time-out; the bound shows Stop cut that
    // wait short.
    EXPECT_LT(Clock::now() - start, 10s) << "not the 61 s time-out";
    EXPECT_FALSE(m_worker.Busy());
    EXPECT_FALSE(m_worker.IsCurrent(ticket));
    // The stopped worker still left its completion on its way out, and it is recognisably old.
    const std::vector<ExchangeCompletion> late = m_worker.TakeCompletions();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].ticket, ticket);
    EXPECT_FALSE(late[0].success);
    // IsCurrent is false for the completion's own ticket, which is how a receiver can tell to drop
    // it.
    EXPECT_FALSE(m_worker.IsCurrent(late[0].ticket));

    // The next exchange is not stopped by the earlier abort.
    m_serial.Purge();
    EXPECT_TRUE(Run(Command(CMD_GET_ENROLL_COUNT)).success);
}

TEST_F(Worker, CompletionsAreTakenInTheOrderTheWorkersFinished) {
    const std::uint64_t first = m_worker.Start(Command(CMD_GET_ENROLL_COUNT));
    // Joining without taking the completion leaves it queued, so the second one lands behind it.
    m_worker.Join();  // its completion stays in the mailbox
    const std::uint64_t second = m_worker.Start(Command(CMD_GET_FW_VERSION));
    m_worker.Join();
    const std::vector<ExchangeCompletion> completions = m_worker.TakeCompletions();
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0].ticket, first);
    EXPECT_EQ(completions[1].ticket, second);
    // A zero deadline only checks the mailbox; taking both completions left it empty.
    EXPECT_FALSE(m_worker.WaitForCompletion(Deadline::After(0))) << "the mailbox is empty again";
}

TEST_F(Worker, TransportFailureTravelsWithTheCompletion) {
    m_module->WithEngine(
        [](sim::ModuleEngine& engine) { engine.InjectFault(sim::Fault::Of(sim::FaultKind::CloseMidPacket, 0)); });
    const ExchangeCompletion done = Run(Command(CMD_GET_FW_VERSION));
    EXPECT_FALSE(done.success);
    ASSERT_EQ(done.messages.size(), 1u);
    EXPECT_EQ(done.messages[0].text, "Please check connection with the device !");
    EXPECT_EQ(done.messages[0].caption, "Communication Error");
}

TEST_F(Worker, FrameFailureHasNoMessage) {
    m_module->WithEngine(
        [](sim::ModuleEngine& engine) { engine.InjectFault(sim::Fault::Of(sim::FaultKind::CorruptChecksum)); });
    const ExchangeCompletion done = Run(Command(CMD_GET_FW_VERSION));
    EXPECT_FALSE(done.success);
    EXPECT_TRUE(done.messages.empty());
}

}  // namespace
