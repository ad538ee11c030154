#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "protocol/PacketFrame.h"
#include "protocol/SerialLine.h"
#include "protocol/TemplateRecord.h"
#include "serial/Serial.h"
#include "tests/support/Frames.h"
#include "tests/support/Hex.h"
#include "tests/support/PtyPair.h"
#include "tests/support/QueuedLine.h"
#include "tests/support/RecordingReport.h"
#include "tests/support/TraceCapture.h"

namespace {

using namespace std::chrono_literals;

// A 24-byte response of RET and these data bytes.
std::vector<std::uint8_t> Response(std::uint16_t code, std::uint16_t ret, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = Words({ret});
    bytes.insert(bytes.end(), data.begin(), data.end());
    return MakePacket(PacketKind::Response, code, bytes);
}

// The host's end on a real pseudo-terminal; the test writes the module's answers by hand.
class ExchangeOverPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_serial.Open(m_pty.DevicePath().c_str(), 2048, 2048, true), 0); }

    PtyPair m_pty;
    CSerial m_serial;
    SerialLine m_line{m_serial};
    Connection m_connection{m_line};
    PacketBuffer& m_buffer = m_connection.Buffer();
    RecordingReport m_report;
    PacketExchange m_exchange{m_connection, m_report};
};

TEST_F(ExchangeOverPty, CommandIsWrittenAndAValidResponseAccepted) {
    std::vector<std::uint8_t> command;
    std::thread module([&] {
        command = m_pty.Read(24, 5s);
        m_pty.Write(Response(CMD_GET_FW_VERSION, 0, {0x01, 0x02}));
    });
    LoadCommand(m_buffer, CMD_GET_FW_VERSION);
    EXPECT_TRUE(m_exchange.SendCommandPacket(CMD_GET_FW_VERSION));
    module.join();
    EXPECT_EQ(HexText(command), HexText(HexBytes("55 AA 12 01 00 00 00*16 12 01")));
    EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), 0x0201);
    EXPECT_TRUE(m_report.Messages().empty());
}

TEST_F(ExchangeOverPty, BrokenResponsesFailWithoutAMessage) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> offByOne = Response(CMD_GET_DEVICE_ID, 0, {1, 0});
    offByOne[22] = static_cast<std::uint8_t>(offByOne[22] + 1);
    std::vector<std::uint8_t> cutShort = Response(CMD_GET_DEVICE_ID, 0, {1, 0});
    cutShort.resize(10);
    const Case cases[] = {
        {"cut short", cutShort},
        {"wrong prefix", DataResponseFrame(CMD_GET_DEVICE_ID, 0, {1, 0})},
        {"wrong RCM", Response(CMD_GET_DEVICE_NAME, 0, {1, 0})},
        {"checksum off by one", offByOne},
    };
    for (const Case& c : cases) {
        m_pty.Write(c.bytes);
        EXPECT_FALSE(m_exchange.ReceiveResponse(CMD_GET_DEVICE_ID)) << c.what;
    }
    EXPECT_TRUE(m_report.Messages().empty());
}

TEST_F(ExchangeOverPty, ResponseCutShortLeavesTheFillerInTheMissingBytes) {
    std::vector<std::uint8_t> partial = Response(CMD_GET_DEVICE_ID, 0, {1, 0});
    partial.resize(10);
    m_pty.Write(partial);
    EXPECT_FALSE(m_exchange.ReceiveResponse(CMD_GET_DEVICE_ID));
    for (std::size_t i = 10; i < 24; ++i) {
        EXPECT_EQ(m_buffer[i], 0xDC) << i;
    }
}

TEST_F(ExchangeOverPty, DataPacketIsWrittenWholeAndAnsweredByADataResponse) {
    LoadCommandData(m_buffer, CMD_VERIFY_DOWNLOADED_FEATURE, std::vector<std::uint8_t>(TEMPLATE_SIZE, 0x5A));
    const std::vector<std::uint8_t> sent(m_buffer.begin(), m_buffer.begin() + 506);
    m_pty.Write(DataResponseFrame(CMD_VERIFY_DOWNLOADED_FEATURE, 0, 0, 4));
    EXPECT_TRUE(m_exchange.SendDataPacket(CMD_VERIFY_DOWNLOADED_FEATURE));
    EXPECT_EQ(m_pty.Read(507, 200ms), sent);  // exactly 506 bytes, nothing more
}

TEST_F(ExchangeOverPty, ReadTemplateDataPacketOf510BytesIsAccepted) {
    std::vector<std::uint8_t> data(2 + TEMPLATE_SIZE, 0x33);
    m_pty.Write(DataResponseFrame(CMD_READ_TEMPLATE, 0, data));
    EXPECT_TRUE(m_exchange.ReceiveDataPacket(CMD_READ_TEMPLATE));
    EXPECT_EQ(m_buffer.Len(), 502);
}

TEST_F(ExchangeOverPty, DataHeaderWithLenAbove514IsRefusedAndItsBytesAreNotRead) {
    m_buffer.fill(0x99);
    std::vector<std::uint8_t> header = {0xA5, 0x5A, 0x0A, 0x01, 0x03, 0x02};  // LEN 515
    std::vector<std::uint8_t> announced(20, 0x44);
    header.insert(header.end(), announced.begin(), announced.end());
    m_pty.Write(header);
    EXPECT_FALSE(m_exchange.ReceiveDataPacket(CMD_READ_TEMPLATE));
    for (std::size_t i = 6; i < PACKET_BUFFER_SIZE; ++i) {
        ASSERT_EQ(m_buffer[i], 0x99) << i;
    }
    std::uint8_t rest[20];
    std::uint32_t count = 0;
    EXPECT_EQ(m_serial.Read(rest, 20, &count, nullptr, 1000), 0);
    EXPECT_EQ(count, 20u);
    EXPECT_TRUE(m_report.Messages().empty());
}

TEST(Exchange, FailedWriteReportsItAndReadsNothing) {
    SerialLine closed;
    Connection connection(closed);
    RecordingReport report;
    PacketExchange exchange(connection, report);
    LoadCommand(connection.Buffer(), CMD_TEST_CONNECTION);
    EXPECT_FALSE(exchange.SendCommandPacket(CMD_TEST_CONNECTION));
    ASSERT_EQ(report.Messages().size(), 1u);
    EXPECT_EQ(report.Messages()[0].text, "Fail in sending a command packet !");
    EXPECT_EQ(report.Messages()[0].caption, "Communication Error");
}

TEST(Exchange, SilentLineReportsATimeOutAndLeavesTheFiller) {
    QueuedLine silent;
    Connection connection(silent);
    RecordingReport report;
    PacketExchange exchange(connection, report);
    LoadCommand(connection.Buffer(), CMD_IDENTIFY);
    EXPECT_FALSE(exchange.SendCommandPacket(CMD_IDENTIFY));
    ASSERT_EQ(report.Messages().size(), 1u);
    EXPECT_EQ(report.Messages()[0].text, "Please check connection with the device !");
    EXPECT_EQ(report.Messages()[0].caption, "Communication Error");
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(connection.Buffer()[i], 0xDC);
    }
    EXPECT_EQ(silent.Calls().back().timeout, 61000u);
}

TEST(Exchange, EveryReadWaitsForTheTimeOutOfItsCommandAndEveryWrite15Seconds) {
    struct Case {
        std::uint16_t code;
        std::uint32_t readTimeout;
    };
    // The finger commands may wait for a finger: 61 s. Everything else, and every write: 15 s.
    const Case cases[] = {
        {0x0101, 61000}, {0x0102, 61000}, {0x0103, 61000}, {0x0104, 61000}, {0x0105, 15000}, {0x0106, 15000},
        {0x0107, 15000}, {0x0108, 15000}, {0x0109, 15000}, {0x010A, 15000}, {0x010B, 15000}, {0x010C, 15000},
        {0x010D, 15000}, {0x010E, 15000}, {0x010F, 15000}, {0x0110, 15000}, {0x0111, 15000}, {0x0112, 15000},
        {0x0113, 15000}, {0x0114, 15000}, {0x0115, 15000}, {0x0116, 15000}, {0x0117, 15000}, {0x0118, 61000},
        {0x0119, 15000}, {0x011A, 61000}, {0x011B, 61000}, {0x011C, 61000}, {0x0121, 15000}, {0x0124, 15000},
        {0x0125, 61000}, {0x0126, 15000}, {0x0127, 15000}, {0x0128, 15000}, {0x0130, 15000}, {0x0150, 15000},
        {0x0171, 15000}, {0x0172, 15000},
    };
    // Every command of the list, and the three codes outside it.
    ASSERT_EQ(std::size(cases), 38u);
    for (const CommandRecord& record : CommandTable) {
        if (record.code != 0) {
            EXPECT_TRUE(
                std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.code == record.code; }))
                << std::hex << record.code;
        }
    }
    for (const Case& c : cases) {
        QueuedLine serial;
        Connection connection(serial);
        RecordingReport report;
        PacketExchange exchange(connection, report);
        LoadCommand(connection.Buffer(), c.code);
        exchange.SendCommandPacket(c.code);
        const auto calls = serial.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_FALSE(calls[0].isRead);
        EXPECT_EQ(calls[0].timeout, 15000u) << std::hex << c.code;
        EXPECT_TRUE(calls[1].isRead);
        EXPECT_EQ(calls[1].timeout, c.readTimeout) << std::hex << c.code;
    }
}

TEST(Exchange, DataPacketReceiveReadsHeaderThenRestWithTheSameTimeOut) {
    QueuedLine serial;
    Connection connection(serial);
    RecordingReport report;
    PacketExchange exchange(connection, report);
    serial.QueueReply(
        DataResponseFrame(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, 0, std::vector<std::uint8_t>(TEMPLATE_SIZE, 7)));
    EXPECT_TRUE(exchange.ReceiveDataPacket(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP));
    const auto calls = serial.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].count, 6);
    EXPECT_EQ(calls[1].count, 502);
    EXPECT_EQ(calls[0].timeout, 61000u);
    EXPECT_EQ(calls[1].timeout, 61000u);
}

// What waits on the line before a command is written cannot be its answer: the late answer to an
// earlier command of the same code, or a module's noise. It is dropped, and the trace says how much.
TEST_F(ExchangeOverPty, CommandDropsWhatWaitsAndTakesItsOwnAnswer) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> waiting;
    };
    const std::string banner = "\r\nBOOT 1.0\r\n";
    const Case cases[] = {
        {"a late answer of the same code", Response(CMD_GET_DEVICE_ID, 0, {0x07, 0x00})},
        {"noise from a module that reset", std::vector<std::uint8_t>(banner.begin(), banner.end())},
        {"a late answer and noise",
         [&] {
             std::vector<std::uint8_t> both = Response(CMD_GET_DEVICE_ID, 0, {0x07, 0x00});
             both.insert(both.end(), banner.begin(), banner.end());
             return both;
         }()},
    };
    for (const Case& c : cases) {
        m_pty.Write(c.waiting);
        ASSERT_TRUE(m_pty.WaitForDeviceInput(c.waiting.size(), 5s)) << c.what;
        TraceCapture trace;
        std::thread module([&] {
            if (m_pty.Read(FIXED_PACKET_SIZE, 5s).size() == FIXED_PACKET_SIZE) {
                m_pty.Write(Response(CMD_GET_DEVICE_ID, 0, {0x01, 0x00}));
            }
        });
        LoadCommand(m_buffer, CMD_GET_DEVICE_ID);
        EXPECT_TRUE(m_exchange.SendCommandPacket(CMD_GET_DEVICE_ID)) << c.what;
        module.join();
        EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), 0x0001) << c.what;
        EXPECT_EQ(trace.Messages(), std::vector<std::string>{"CSerial::DiscardInput - Discarded " +
                                                             std::to_string(c.waiting.size()) + " waiting bytes\n"})
            << c.what;
    }
    EXPECT_TRUE(m_report.Messages().empty());
}

// A module that answers just after the host gave up, when the host's next command of the same code
// follows at once: the late answer must not pass for the next one. The line is let fall quiet first.
TEST_F(ExchangeOverPty, LateAnswerAfterATimeOutIsNotTakenForTheNextCommand) {
    m_connection.SetNormalTimeout(200);
    std::thread module([&] {
        if (m_pty.Read(FIXED_PACKET_SIZE, 5s).size() != FIXED_PACKET_SIZE) {
            return;
        }
        // The behaviour under test: an answer some 30 ms after the host's time-out.
        std::this_thread::sleep_for(230ms);
        m_pty.Write(Response(CMD_GET_DEVICE_ID, 0, {0x0A, 0x00}));
        if (m_pty.Read(FIXED_PACKET_SIZE, 5s).size() == FIXED_PACKET_SIZE) {
            m_pty.Write(Response(CMD_GET_DEVICE_ID, 0, {0x0B, 0x00}));
        }
    });
    LoadCommand(m_buffer, CMD_GET_DEVICE_ID);
    EXPECT_FALSE(m_exchange.SendCommandPacket(CMD_GET_DEVICE_ID));
    LoadCommand(m_buffer, CMD_GET_DEVICE_ID);
    const bool answered = m_exchange.SendCommandPacket(CMD_GET_DEVICE_ID);
    module.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), 0x000B);
}

// A late answer that trickles in (a byte every 5 ms for 200 ms) after the host gave up: the next
// command waits until the line has been quiet a while, however long the trickle goes on within the bound,
// and takes its own answer. A line just opened is treated the same: another program may have given up.
TEST_F(ExchangeOverPty, ALateAnswerTricklingInIsDrainedBeforeTheNextCommand) {
    for (const bool opened : {false, true}) {
        m_connection.SetNormalTimeout(150);
        std::promise<void> gaveUp;
        std::thread module([&, waitForHost = gaveUp.get_future()] {
            if (!opened && m_pty.Read(FIXED_PACKET_SIZE, 5s).size() != FIXED_PACKET_SIZE) {
                return;
            }
            if (waitForHost.wait_for(5s) != std::future_status::ready) {
                return;
            }
            // The behaviour under test: the pace and length of the trickle, past the quiet the line waits for
            // and within its bound.
            const auto trickleEnds = std::chrono::steady_clock::now() + 200ms;
            while (std::chrono::steady_clock::now() < trickleEnds) {
                m_pty.Write({0x55});
                std::this_thread::sleep_for(5ms);
            }
            if (m_pty.Read(FIXED_PACKET_SIZE, 5s).size() == FIXED_PACKET_SIZE) {
                m_pty.Write(Response(CMD_GET_DEVICE_ID, 0, {0x0B, 0x00}));
            }
        });
        if (opened) {
            m_connection.LineOpened();
        } else {
            LoadCommand(m_buffer, CMD_GET_DEVICE_ID);
            EXPECT_FALSE(m_exchange.SendCommandPacket(CMD_GET_DEVICE_ID));
        }
        gaveUp.set_value();
        LoadCommand(m_buffer, CMD_GET_DEVICE_ID);
        const bool answered = m_exchange.SendCommandPacket(CMD_GET_DEVICE_ID);
        module.join();
        EXPECT_TRUE(answered) << (opened ? "opened" : "after a time-out");
        EXPECT_EQ(m_buffer.Word(OFFSET_VALUE), 0x000B) << (opened ? "opened" : "after a time-out");
    }
}

// Steps that only receive, and a data packet's write, keep what waits: the answer they expect may
// already be there (a prompt of a finger series, the cancelled command's answer, a data response).
TEST_F(ExchangeOverPty, StepsThatAreNotACommandKeepWhatWaits) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> waiting;
        std::function<bool(PacketExchange&)> step;
    };
    const Case cases[] = {
        {"receive a response", Response(CMD_VERIFY, 0, {0x01, 0x00}),
         [](PacketExchange& exchange) { return exchange.ReceiveResponse(CMD_VERIFY); }},
        {"receive a data packet",
         DataResponseFrame(CMD_READ_TEMPLATE, 0, std::vector<std::uint8_t>(TEMPLATE_SIZE + 2, 3)),
         [](PacketExchange& exchange) { return exchange.ReceiveDataPacket(CMD_READ_TEMPLATE); }},
        {"send a data packet", DataResponseFrame(CMD_WRITE_TEMPLATE, 0, 0, 4),
         [this](PacketExchange& exchange) {
             LoadCommandData(m_buffer, CMD_WRITE_TEMPLATE, std::vector<std::uint8_t>(TEMPLATE_SIZE + 2, 0x5A));
             return exchange.SendDataPacket(CMD_WRITE_TEMPLATE);
         }},
    };
    for (const Case& c : cases) {
        m_pty.Write(c.waiting);
        ASSERT_TRUE(m_pty.WaitForDeviceInput(c.waiting.size(), 5s)) << c.what;
        TraceCapture trace;
        EXPECT_TRUE(c.step(m_exchange)) << c.what;
        EXPECT_TRUE(trace.Messages().empty()) << c.what;
    }
    EXPECT_TRUE(m_report.Messages().empty());
}

// A data packet that ends early leaves the filler 0xDC in its missing bytes. Packets made so that the
// filler matches their checksum must still fail: only a packet whose every byte came is accepted.
TEST_F(ExchangeOverPty, DataPacketIsAcceptedOnlyWhenEveryAnnouncedByteCame) {
    // A data response of LEN 490 (498 bytes) whose last `missing` bytes are the filler, with the data
    // chosen so that the checksum holds for those bytes.
    const auto withFillerTail = [](std::size_t missing) {
        std::vector<std::uint8_t> packet = DataResponseFrame(CMD_READ_TEMPLATE, 0, std::vector<std::uint8_t>(488, 0));
        std::fill(packet.end() - static_cast<std::ptrdiff_t>(missing), packet.end(), 0xDC);
        const std::size_t checksumAt = packet.size() - 2;
        int needed = 0xDCDC - std::accumulate(packet.begin(), packet.begin() + checksumAt, 0);
        // Spread what the sum lacks over the data bytes in front of the filler, RET left as it is.
        for (std::size_t i = 8; needed > 0 && i < packet.size() - missing; ++i) {
            const int add = std::min(needed, 0xFF - packet[i]);
            packet[i] = static_cast<std::uint8_t>(packet[i] + add);
            needed -= add;
        }
        return packet;
    };
    struct Case {
        const char* what;
        std::size_t missing;  // bytes not sent
        bool accepted;
    };
    const Case cases[] = {
        {"every byte sent", 0, true},
        {"without its checksum", 2, false},
        {"without its last data byte and checksum", 3, false},
        {"without its last ten bytes", 10, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> packet = withFillerTail(std::max<std::size_t>(c.missing, 2));
        ASSERT_EQ(ByteSum(packet.data(), packet.size() - 2), 0xDCDC) << c.what;
        packet.resize(packet.size() - c.missing);
        m_pty.Write(packet);
        EXPECT_EQ(m_exchange.ReceiveDataPacket(CMD_READ_TEMPLATE), c.accepted) << c.what;
    }
    EXPECT_TRUE(m_report.Messages().empty());
}

}  // namespace
