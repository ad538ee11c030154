/*
 * Exercises how the simulated module takes in bytes and how injected faults change its answers.
 * Packets split anywhere are reassembled, and broken or foreign bytes get no answer and change
 * nothing. A header left unfinished is abandoned after the inter-byte timeout. Injected faults
 * silence, cut, corrupt, delay or rewrite the next matching answer before answers return to
 * normal. Most checks go through EngineDriver; the fault tests call Receive and TakeOutput
 * directly to see raw bytes, including partial frames that Parse would drop.
 */
#include <gtest/gtest.h>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "tests/simulator/EngineDriver.h"

namespace {

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> bytes;
    for (const auto& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

TEST(EngineInput, PacketsAreReassembledFromAnySplit) {
    EngineDriver driver;
    const auto packet = EngineDriver::CommandBytes(CMD_GET_FW_VERSION, {});
    // Splits at every point from 1 to size-1. The same driver is reused, so bytes left buffered by
    // one round would spoil the count in the next.
    for (std::size_t split = 1; split < packet.size(); ++split) {
        EXPECT_TRUE(driver.Feed({packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(split)}).empty());
        EXPECT_EQ(driver.Feed({packet.begin() + static_cast<std::ptrdiff_t>(split), packet.end()}).size(), 1u) << split;
    }
    // Byte by byte.
    std::size_t replies = 0;
    // Fed one byte at a time, the packet must still yield exactly one reply in total.
    for (std::uint8_t byte : packet) {
        replies += driver.Feed({byte}).size();
    }
    EXPECT_EQ(replies, 1u);
}

TEST(EngineInput, BrokenInputGetsNoAnswerAndTheNextValidPacketDoes) {
    auto badChecksum = EngineDriver::CommandBytes(CMD_GET_ENROLL_COUNT, {});
    // Flips the lowest bit of byte 22, where the checksum word starts.
    badChecksum[22] ^= 1;
    auto truncated = EngineDriver::CommandBytes(CMD_CLEAR_ALL_TEMPLATE, {});
    truncated.resize(10);
    std::vector<std::uint8_t> oversizeHeader = {0x5A, 0xA5, 0x0B, 0x01, 0x03, 0x02};  // LEN 515
    std::vector<std::uint8_t> responsePrefix = EngineDriver::CommandBytes(CMD_CLEAR_ALL_TEMPLATE, {});
    // Gives the packet the prefix that module answers start with, which a command must not carry.
    responsePrefix[0] = 0xAA;
    responsePrefix[1] = 0x55;
    std::vector<std::uint8_t> garbage(3000);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> junk;
    };
    const Case cases[] = {
        {"bad checksum", badChecksum},
        {"truncated packet", truncated},
        {"LEN that does not fit", oversizeHeader},
        {"unknown prefix", responsePrefix},
        {"flood of garbage", garbage},
        {"prefix bytes alone", {0x55, 0xAA, 0x55, 0x5A, 0xA5, 0x5A}},
    };
    for (const Case& c : cases) {
        sim::ModuleConfig config = EngineDriver::FastConfig();
        config.preEnrolled = 2;
        EngineDriver driver(config);
        // Each kind of junk is followed directly by a valid enroll-count request. With two
        // templates stored, the only acceptable series is {2}, and a single received packet shows
        // none of the junk was taken as a command.
        const auto replies = driver.Feed(Concat({c.junk, EngineDriver::CommandBytes(CMD_GET_ENROLL_COUNT, {})}));
        // The module's state is untouched: a CLEAR ALL hidden in junk was never carried out.
        EXPECT_EQ(Series(replies), std::vector<std::uint32_t>{2}) << c.what;
        EXPECT_EQ(driver.Engine().ReceivedPackets().size(), 1u) << c.what;
    }
}

TEST(EngineInput, FalseHeaderInNoiseIsGivenUpAfterAPause) {
    EngineDriver driver;
    // The header promises a 100-byte body, so the valid packet right behind it is swallowed as
    // that body and gets no answer.
    const std::vector<std::uint8_t> falseHeader = {0x5A, 0xA5, 0x0B, 0x01, 0x64, 0x00};  // LEN 100
    EXPECT_TRUE(driver.Feed(Concat({falseHeader, EngineDriver::CommandBytes(CMD_GET_FW_VERSION, {})})).empty());
    // One tick short of the timeout brings nothing. The final tick drops the false header, and the
    // packet buffered behind it is then answered.
    EXPECT_TRUE(driver.Run(sim::PacketAssembler::kInterByteTimeout - 1).empty());
    EXPECT_EQ(Series(driver.Run(1)), std::vector<std::uint32_t>{0x0201});
}

TEST(EngineInput, DataPacketNobodyAskedForIsRefusedNotIgnored) {
    EngineDriver driver;
    // An unrequested data packet is answered with a data-prefixed refusal carrying
    // ERR_INVALID_PARAMETER, not with silence.
    const auto replies = driver.SendData(CMD_WRITE_TEMPLATE, std::vector<std::uint8_t>(500, 0));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].isData);
    EXPECT_EQ(replies[0].value, ERR_INVALID_PARAMETER);
}

TEST(EngineInput, InjectedFaultsShapeTheNextResponse) {
    // A reference answer from an untouched driver, compared byte for byte with the faulted and
    // recovered answers.
    const auto clean = EngineDriver().Send(CMD_GET_FW_VERSION)[0].bytes;
    // AA 55 12 01, LEN 04 00, RET 00 00, version 01 02: their sum.
    ASSERT_EQ(ReadWord(clean.data(), 22), 0x0119);
    struct Case {
        const char* what;
        sim::Fault fault;
        std::size_t size;
    };
    // The size column is the raw output length: 0 when silent, the cut length, 24 for a whole
    // answer, and 31 for seven noise bytes plus 24.
    const Case cases[] = {
        {"silent", sim::Fault::Of(sim::FaultKind::Silent), 0},
        {"truncated", sim::Fault::Of(sim::FaultKind::Truncate, 10), 10},
        {"checksum", sim::Fault::Of(sim::FaultKind::CorruptChecksum), 24},
        {"wrong code", sim::Fault::AnswerAs(CMD_GET_DEVICE_ID), 24},
        {"oversize LEN", sim::Fault::Of(sim::FaultKind::OversizeLen), 24},
        {"noise", sim::Fault::Of(sim::FaultKind::Noise, 7), 31},
        {"close", sim::Fault::Of(sim::FaultKind::CloseMidPacket, 12), 12},
        {"reject", sim::Fault::Rejecting(ERR_INTERNAL), 24},
        {"reject with a code the module does not know", sim::Fault::Rejecting(0xFF), 24},
        {"value out of range", sim::Fault::WithValue(0xFFFF), 24},
        {"accepted with a value", sim::Fault::Accepting(9), 24},
    };
    for (const Case& c : cases) {
        EngineDriver driver;
        driver.Engine().InjectFault(c.fault);
        const std::vector<std::uint8_t> packet = EngineDriver::CommandBytes(CMD_GET_FW_VERSION, {});
        // Receive and TakeOutput are called directly so partial output is seen as bytes rather
        // than dropped by Parse.
        driver.Engine().Receive(packet.data(), packet.size(), 0);
        const std::vector<std::uint8_t> sent = driver.Engine().TakeOutput();
        ASSERT_EQ(sent.size(), c.size) << c.what;
        switch (c.fault.kind) {
            case sim::FaultKind::Truncate:
            case sim::FaultKind::CloseMidPacket:
                EXPECT_TRUE(std::equal(sent.begin(), sent.end(), clean.begin())) << c.what;
                break;
            case sim::FaultKind::CorruptChecksum:
                // The clean checksum 0x0119 is put off by exactly one.
                EXPECT_EQ(ReadWord(sent.data(), 22), 0x011A);
                break;
            case sim::FaultKind::WrongCode:
                EXPECT_EQ(ReadWord(sent.data(), 2), CMD_GET_DEVICE_ID);
                EXPECT_EQ(ReadWord(sent.data(), 22), 0x0118) << "a valid checksum: code 11 01 instead of 12 01";
                break;
            case sim::FaultKind::OversizeLen:
                EXPECT_EQ(ReadWord(sent.data(), 0), PREFIX_RESPONSE_DATA);
                EXPECT_EQ(ReadWord(sent.data(), 4), sim::kOversizeLen);
                break;
            case sim::FaultKind::Reject:
                EXPECT_EQ(ReadWord(sent.data(), 6), 1);
                EXPECT_EQ(ReadWord(sent.data(), 8), c.fault.word);
                EXPECT_EQ(ByteSum(sent.data(), 22), ReadWord(sent.data(), 22)) << c.what;
                break;
            case sim::FaultKind::Accept:
            case sim::FaultKind::ReplaceValue:
                EXPECT_EQ(ReadWord(sent.data(), 6), 0);
                EXPECT_EQ(ReadWord(sent.data(), 8), c.fault.word);
                EXPECT_EQ(ByteSum(sent.data(), 22), ReadWord(sent.data(), 22)) << c.what;
                break;
            case sim::FaultKind::Noise:
                // Noise comes before the answer, and the clean answer follows untouched from byte
                // 7.
                EXPECT_TRUE(std::equal(clean.begin(), clean.end(), sent.begin() + 7)) << c.what;
                break;
            case sim::FaultKind::Silent:
            case sim::FaultKind::Late:           // its own test: what follows it waits
            case sim::FaultKind::OtherTemplate:  // only a packet with a template counts: read-back tests
                break;
        }
        // Only the close fault asks for the line to be closed.
        EXPECT_EQ(driver.Engine().LineCloseRequested(), c.fault.kind == sim::FaultKind::CloseMidPacket);
        // A one-shot fault is used up: the next answer is clean.
        if (c.fault.kind != sim::FaultKind::CloseMidPacket) {
            EXPECT_EQ(driver.Send(CMD_GET_FW_VERSION)[0].bytes, clean) << c.what;
        }
    }
}

// A late answer holds the line: an answer due after it goes out after it, as bytes on a wire do.
TEST(EngineInput, LateAnswerComesAfterItsDelayAndWhatFollowsWaitsBehindIt) {
    EngineDriver driver;
    driver.Engine().InjectFault(sim::Fault::Late(500).For(CMD_GET_FW_VERSION));
    EXPECT_TRUE(driver.Send(CMD_GET_FW_VERSION).empty());
    driver.Run(200);
    // Sent at 200, its answer would be ready at once but queues behind the late one due at 500.
    EXPECT_TRUE(driver.Send(CMD_GET_DEVICE_ID).empty()) << "behind the late answer";
    // Run(299) takes the clock to 499 and the final Run(1) to 500, where both answers go out in
    // the order they were asked for.
    EXPECT_TRUE(driver.Run(299).empty());
    const auto both = driver.Run(1);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].code, CMD_GET_FW_VERSION);
    EXPECT_EQ(both[1].code, CMD_GET_DEVICE_ID);
    EXPECT_EQ(driver.Send(CMD_GET_FW_VERSION).size(), 1u) << "a one-shot delay is used up";
}

TEST(EngineInput, LateLineCloseSendsNothingAfterIt) {
    EngineDriver driver;
    sim::ModuleEngine& engine = driver.Engine();
    engine.InjectFault(sim::Fault::Late(100).For(CMD_GET_FW_VERSION));
    // Both faults apply to the same answer: it is held for 100, then cut to 12 bytes with a line
    // close, and the device-id answer queued behind it never goes out.
    engine.InjectFault(sim::Fault::Of(sim::FaultKind::CloseMidPacket, 12).For(CMD_GET_FW_VERSION));
    EXPECT_TRUE(driver.Send(CMD_GET_FW_VERSION).empty());
    EXPECT_TRUE(driver.Send(CMD_GET_DEVICE_ID).empty());
    // RunBytes is used because the 12-byte fragment is not a whole frame, and Parse would drop it.
    EXPECT_TRUE(driver.RunBytes(99).empty());
    EXPECT_FALSE(engine.LineCloseRequested());
    EXPECT_EQ(driver.RunBytes(1).size(), 12u) << "the cut answer, and nothing after it";
    EXPECT_TRUE(engine.LineCloseRequested());
}

// Faults on one answer combine whatever order they were given in: what it says is changed first, then
// its checksum spoiled, then it is cut.
TEST(EngineInput, FaultsOnOneAnswerCombine) {
    EngineDriver driver;
    // Faults are given in mixed order for two commands. Firmware version is cut after its refusal
    // is written, so ret 1 at offset 6 and ERR_INTERNAL at offset 8 survive inside the 10 bytes.
    driver.Engine().InjectFault(sim::Fault::Of(sim::FaultKind::Truncate, 10).For(CMD_GET_FW_VERSION));
    driver.Engine().InjectFault(sim::Fault::Of(sim::FaultKind::CorruptChecksum).For(CMD_GET_ENROLL_COUNT));
    driver.Engine().InjectFault(sim::Fault::Rejecting(0x63).For(CMD_GET_ENROLL_COUNT));
    driver.Engine().InjectFault(sim::Fault::Rejecting(ERR_INTERNAL).For(CMD_GET_FW_VERSION));
    const std::vector<std::uint8_t> packet = EngineDriver::CommandBytes(CMD_GET_FW_VERSION, {});
    driver.Engine().Receive(packet.data(), packet.size(), 0);
    const std::vector<std::uint8_t> cut = driver.Engine().TakeOutput();
    ASSERT_EQ(cut.size(), 10u);
    EXPECT_EQ(ReadWord(cut.data(), 6), 1);
    EXPECT_EQ(ReadWord(cut.data(), 8), ERR_INTERNAL);

    const auto refused = driver.Send(CMD_GET_ENROLL_COUNT);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].value, 0x63);
    EXPECT_EQ(ByteSum(refused[0].bytes.data(), 22) + 1, ReadWord(refused[0].bytes.data(), 22))
        << "refused, then the checksum put off by one";
}

TEST(EngineInput, FaultCanWaitForTheResponseToOneCommand) {
    EngineDriver driver;
    sim::Fault fault = sim::Fault::Of(sim::FaultKind::Silent);
    fault.onlyForCode = CMD_GET_DEVICE_ID;
    // Tied to one code and not used up after one answer, the fault lets firmware version through
    // and silences both device-id answers.
    fault.times = -1;
    driver.Engine().InjectFault(fault);
    EXPECT_EQ(driver.Send(CMD_GET_FW_VERSION).size(), 1u);
    EXPECT_TRUE(driver.Send(CMD_GET_DEVICE_ID).empty());
    EXPECT_TRUE(driver.Send(CMD_GET_DEVICE_ID).empty());
}

}  // namespace
