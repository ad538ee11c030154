#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/Exchange.h"
#include "protocol/PacketFrame.h"
#include "protocol/TemplateRecord.h"
#include "serial/Serial.h"
#include "tests/support/Frames.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RecordingReport.h"
#include "tests/support/ScriptedSerial.h"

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
    RecordingReport m_report;
    PacketExchange m_exchange{m_serial, m_report};
};

TEST_F(ExchangeOverPty, CommandIsWrittenAndAValidResponseAccepted) {
    LoadCommand(CMD_GET_FW_VERSION);
    m_pty.Write(Response(CMD_GET_FW_VERSION, 0, {0x01, 0x02}));
    EXPECT_TRUE(m_exchange.SendCommandPacket(CMD_GET_FW_VERSION));
    EXPECT_EQ(m_pty.Read(24, 1s), std::vector<std::uint8_t>({0x55, 0xAA, 0x12, 0x01, 0, 0, 0, 0, 0, 0, 0,    0,
                                                             0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0x12, 0x01}));
    EXPECT_EQ(GetPacketWord(OFFSET_VALUE), 0x0201);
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
        EXPECT_EQ(PacketBuffer[i], 0xDC) << i;
    }
}

TEST_F(ExchangeOverPty, DataPacketIsWrittenWholeAndAnsweredByADataResponse) {
    LoadCommandData(CMD_VERIFY_DOWNLOADED_FEATURE, std::vector<std::uint8_t>(TEMPLATE_SIZE, 0x5A));
    const std::vector<std::uint8_t> sent(PacketBuffer.begin(), PacketBuffer.begin() + 506);
    m_pty.Write(DataResponseFrame(CMD_VERIFY_DOWNLOADED_FEATURE, 0, 0, 4));
    EXPECT_TRUE(m_exchange.SendDataPacket(CMD_VERIFY_DOWNLOADED_FEATURE));
    EXPECT_EQ(m_pty.Read(507, 200ms), sent);  // exactly 506 bytes, nothing more
}

TEST_F(ExchangeOverPty, ReadTemplateDataPacketOf510BytesIsAccepted) {
    std::vector<std::uint8_t> data(2 + TEMPLATE_SIZE, 0x33);
    m_pty.Write(DataResponseFrame(CMD_READ_TEMPLATE, 0, data));
    EXPECT_TRUE(m_exchange.ReceiveDataPacket(CMD_READ_TEMPLATE));
    EXPECT_EQ(PacketLen(), 502);
}

TEST_F(ExchangeOverPty, DataHeaderWithLenAbove514IsRefusedAndItsBytesAreNotRead) {
    PacketBuffer.fill(0x99);
    std::vector<std::uint8_t> header = {0xA5, 0x5A, 0x0A, 0x01, 0x03, 0x02};  // LEN 515
    std::vector<std::uint8_t> announced(20, 0x44);
    header.insert(header.end(), announced.begin(), announced.end());
    m_pty.Write(header);
    EXPECT_FALSE(m_exchange.ReceiveDataPacket(CMD_READ_TEMPLATE));
    for (std::size_t i = 6; i < PACKET_BUFFER_SIZE; ++i) {
        ASSERT_EQ(PacketBuffer[i], 0x99) << i;
    }
    std::uint8_t rest[20];
    std::uint32_t count = 0;
    EXPECT_EQ(m_serial.Read(rest, 20, &count, nullptr, 1000), 0);
    EXPECT_EQ(count, 20u);
    EXPECT_TRUE(m_report.Messages().empty());
}

TEST(Exchange, FailedWriteReportsItAndReadsNothing) {
    CSerial closed;
    RecordingReport report;
    PacketExchange exchange(closed, report);
    LoadCommand(CMD_TEST_CONNECTION);
    EXPECT_FALSE(exchange.SendCommandPacket(CMD_TEST_CONNECTION));
    ASSERT_EQ(report.Messages().size(), 1u);
    EXPECT_EQ(report.Messages()[0].text, "Fail in sending a command packet !");
    EXPECT_EQ(report.Messages()[0].caption, "Communication Error");
}

TEST(Exchange, SilentLineReportsATimeOutAndLeavesTheFiller) {
    ScriptedSerial silent;
    RecordingReport report;
    PacketExchange exchange(silent, report);
    LoadCommand(CMD_IDENTIFY);
    EXPECT_FALSE(exchange.SendCommandPacket(CMD_IDENTIFY));
    ASSERT_EQ(report.Messages().size(), 1u);
    EXPECT_EQ(report.Messages()[0].text, "Please check connection with the device !");
    EXPECT_EQ(report.Messages()[0].caption, "Communication Error");
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(PacketBuffer[i], 0xDC);
    }
    EXPECT_EQ(silent.Calls().back().timeout, 61000u);
}

TEST(Exchange, EveryReadWaitsForTheTimeOutOfItsCommandAndEveryWrite15Seconds) {
    std::vector<std::uint16_t> codes = {CMD_SLED_CONTROL, CMD_FP_CANCEL, CMD_TEST_CONNECTION};
    for (const CommandRecord& record : CommandTable) {
        if (record.code != 0) {
            codes.push_back(record.code);
        }
    }
    for (std::uint16_t code : codes) {
        ScriptedSerial serial;
        RecordingReport report;
        PacketExchange exchange(serial, report);
        LoadCommand(code);
        exchange.SendCommandPacket(code);
        const auto calls = serial.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].timeout, 15000u) << std::hex << code;
        EXPECT_EQ(calls[1].timeout, ReceiveTimeoutFor(code)) << std::hex << code;
    }
}

TEST(Exchange, DataPacketReceiveReadsHeaderThenRestWithTheSameTimeOut) {
    ScriptedSerial serial;
    RecordingReport report;
    PacketExchange exchange(serial, report);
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

}  // namespace
