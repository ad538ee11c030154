#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Utf8.h"
#include "command/CommandRun.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/SerialLine.h"
#include "serial/Serial.h"
#include "session/ConnectSequence.h"
#include "session/ExchangeListener.h"
#include "session/StepExchange.h"
#include "simulator/ModuleHost.h"
#include "simulator/Templates.h"
#include "tests/support/FastModule.h"

namespace {

// One module on its own connection, driven by a thread of its own: its packets and results only.
class Module : public ExchangeListener {
public:
    // Slots 1..enrolled hold fingers 1..enrolled; the finger that comes is the last of them.
    explicit Module(int enrolled) {
        sim::ModuleConfig config = FastModule();
        config.preEnrolled = enrolled;
        config.autoFinger = static_cast<sim::FingerId>(enrolled);
        m_host = std::make_unique<sim::ModuleHost>(config);
    }
    bool Open() {
        std::string error;
        return m_host->Start(&error) && OpenModulePort(m_connection, m_host->DevicePath(), 115200).Ok();
    }

    void TransportFailure(const std::string& text, const std::string&) override { results.push_back("line: " + text); }
    void Packet(const LoggedPacket& packet) override { packets.push_back(packet); }

    // A command of the list, run to its end on the calling thread; its last result.
    std::string Run(std::uint16_t code, const std::string& param = {}) {
        CommandInput input;
        input.param = FromUtf8(param);
        input.templatePath = "the template read last";
        CommandRun run(*CommandRowOf(code), input, m_enrollMark);
        RunAdvance advance = run.Begin(m_template);
        std::string result;
        while (advance.next) {
            advance = run.Exchanged(RunExchangeStep(m_connection, *advance.next, *this), m_connection.Buffer());
            if (advance.shown) {
                result = advance.shown->result;
            }
            if (advance.received) {
                m_template = *advance.received;
            }
        }
        results.push_back(result);
        return result;
    }

    const TemplateRecord& Template() const { return m_template; }
    std::vector<std::string> results;
    std::vector<LoggedPacket> packets;

private:
    std::unique_ptr<sim::ModuleHost> m_host;
    CSerial m_serial;
    SerialLine m_line{m_serial};
    Connection m_connection{m_line};
    bool m_enrollMark = false;
    TemplateRecord m_template{};
};

// Two modules driven at once from two threads of one process, each with a series of its own: nothing
// one does shows in the other's buffer, packets or results.
TEST(TwoConnections, EachModuleRunsItsOwnSeriesAtTheSameTime) {
    Module first(3);
    Module second(5);
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    const auto series = [](Module& module, int slot) {
        for (int round = 0; round < 5; ++round) {
            module.Run(CMD_GET_ENROLL_COUNT);
            module.Run(CMD_VERIFY, std::to_string(slot));
            module.Run(CMD_READ_TEMPLATE, std::to_string(slot));
            module.Run(CMD_CLEAR_TEMPLATE, "100");
            module.Run(CMD_WRITE_TEMPLATE, "100");
        }
    };
    std::thread one([&] { series(first, 3); });
    std::thread two([&] { series(second, 5); });
    one.join();
    two.join();

    const std::vector<std::string> firstRound = {
        "Result : Success\r\nEnroll Count : 3", "Result : Success\r\nTemplate No : 3",
        "Result : Success\r\nTemplate No : 3", "Result : Fail\r\nThis Template is Already Empty",
        "Result : Success\r\nTemplate No : 100"};
    ASSERT_EQ(first.results.size(), 25u);
    EXPECT_EQ(std::vector<std::string>(first.results.begin(), first.results.begin() + 5), firstRound);
    EXPECT_EQ(second.results[0], "Result : Success\r\nEnroll Count : 5");
    EXPECT_EQ(second.results[1], "Result : Success\r\nTemplate No : 5");
    // From the second round on each module holds one template more, slot 100: its own finger's.
    EXPECT_EQ(first.results[5], "Result : Success\r\nEnroll Count : 4");
    EXPECT_EQ(first.results[8], "Result : Success\r\nTemplate No : 100");
    EXPECT_EQ(second.results[5], "Result : Success\r\nEnroll Count : 6");
    EXPECT_EQ(first.Template(), sim::MakeTemplate(3));
    EXPECT_EQ(second.Template(), sim::MakeTemplate(5));
    // Five rounds of 2 + 3 + 3 + 2 + 4 packets: each packet sent and answered, the verify's prompt, and
    // the data packets of the read and the write.
    EXPECT_EQ(first.packets.size(), second.packets.size());
    EXPECT_EQ(first.packets.size(), 5u * 14);
}

}  // namespace
