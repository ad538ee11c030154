/*
 * Checks the engine's commands that carry a data phase: reading and writing stored template
 * records, enrol data, captured feature data, and verifying or identifying against downloaded
 * features. EngineDriver returns each reply with isData set when it comes in data form. RunUntil
 * collects the replies that arrive later, once the scripted or automatic finger has acted. Records
 * come from sim::MakeTemplate for a finger number, so a stored or returned record can be compared
 * with the finger that made it.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "simulator/Templates.h"
#include "tests/simulator/EngineDriver.h"

namespace {

using Kind = sim::CaptureStep::Kind;

// Builds a data payload: the slot or index word in the first two bytes, then the record bytes.
std::vector<std::uint8_t> WordThen(std::uint16_t word, const TemplateRecord& record) {
    std::vector<std::uint8_t> bytes(2 + record.size());
    WriteWord(bytes.data(), 0, word);
    std::copy(record.begin(), record.end(), bytes.begin() + 2);
    return bytes;
}

// Copies a record out of a reply's raw bytes from the given offset: 10 in a read-template reply,
// after its slot word, and 8 where no word comes before the record.
TemplateRecord RecordIn(const Reply& reply, std::size_t offset) {
    TemplateRecord record{};
    std::copy_n(reply.bytes.begin() + static_cast<std::ptrdiff_t>(offset), record.size(), record.begin());
    return record;
}

EngineDriver Enrolled(int count) {
    sim::ModuleConfig config = EngineDriver::FastConfig();
    config.preEnrolled = count;
    return EngineDriver(config);
}

TEST(EngineDataPhases, ReadTemplateAnswersThenSendsTheRecordWithItsNumber) {
    EngineDriver driver = Enrolled(3);
    const auto replies = driver.Send(CMD_READ_TEMPLATE, 3);
    // The reply is the response packet followed by the data packet.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].isData);
    EXPECT_TRUE(replies[0].Ok());
    ASSERT_TRUE(replies[1].isData);
    // The length is two more than the 500 of the enrol-data reply; the extra word is the slot
    // number, read back as value 3.
    EXPECT_EQ(replies[1].len, 502);
    // The packet is 510 bytes in all, and its own checksum sits in the last two.
    EXPECT_EQ(replies[1].bytes.size(), 510u);
    EXPECT_EQ(replies[1].value, 3);
    const TemplateRecord record = RecordIn(replies[1], 10);
    EXPECT_EQ(record, sim::MakeTemplate(3));
    // The record ends in the 16-bit sum of its 496 data bytes.
    const unsigned sum = std::accumulate(record.begin(), record.begin() + 496, 0u);
    // The stored word at offset 496 equals that byte sum kept to 16 bits.
    EXPECT_EQ(ReadWord(record.data(), 496), sum & 0xFFFF);
}

// A module whose memory spoilt a stored template still sends it, in a packet whose own checksum is right;
// only the record's sum fails, so the module refuses the record when it comes back.
TEST(EngineDataPhases, BrokenTemplateIsReadWithTheChecksumItHasNow) {
    sim::ModuleConfig config = EngineDriver::FastConfig();
    config.preEnrolled = 3;
    // Slot 2 is stored already spoilt.
    config.brokenTemplates = {2};
    EngineDriver driver(config);
    const auto replies = driver.Send(CMD_READ_TEMPLATE, 2);
    ASSERT_EQ(replies.size(), 2u);
    const Reply& data = replies[1];
    ASSERT_EQ(data.bytes.size(), 510u);
    // The packet checksum covers the first 508 bytes and is found in the last two.
    EXPECT_EQ(ByteSum(data.bytes.data(), 508), ReadWord(data.bytes.data(), 508)) << "the packet is well formed";
    const TemplateRecord record = RecordIn(data, 10);
    EXPECT_FALSE(HasValidChecksum(record));
    EXPECT_TRUE(sim::SameFinger(record, sim::MakeTemplate(2))) << "the data bytes are the finger's";
    // The record from slot 1, which is not broken, passes its own sum.
    EXPECT_TRUE(HasValidChecksum(RecordIn(driver.Send(CMD_READ_TEMPLATE, 1)[1], 10)));

    // One broken template is reported.
    EXPECT_EQ(Series(driver.Send(CMD_GET_BROKEN_TEMPLATE)), std::vector<std::uint32_t>{1});
    driver.Send(CMD_CLEAR_TEMPLATE, 2);
    // Clearing slot 2 and announcing a write means the spoilt record goes back into a free slot.
    // The refusal below is therefore about the data, not the slot.
    driver.Send(CMD_WRITE_TEMPLATE, 498);
    EXPECT_EQ(Series(driver.SendData(CMD_WRITE_TEMPLATE, WordThen(2, record))),
              std::vector<std::uint32_t>{Failed(ERR_INVALID_TEMPLATE_DATA)});
}

TEST(EngineDataPhases, WriteTemplateStoresARecordThatVerifiesAgainstItsFinger) {
    EngineDriver driver = Enrolled(0);
    ASSERT_TRUE(driver.Send(CMD_WRITE_TEMPLATE, 498)[0].Ok());
    const auto written = driver.SendData(CMD_WRITE_TEMPLATE, WordThen(12, sim::MakeTemplate(6)));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].isData);
    EXPECT_TRUE(written[0].Ok());
    EXPECT_EQ(written[0].value, 12);

    // Finger 6 is the finger whose record was written to slot 12.
    driver.Engine().FingerSensor().Script({{Kind::Finger, 6, 10}});
    driver.Send(CMD_VERIFY, 12);
    // The verify of slot 12 gives the release prompt and then 12, the matched slot.
    EXPECT_EQ(Series(driver.RunUntil(2)), (std::vector<std::uint32_t>{PROGRESS_RELEASE_FINGER, 12}));
}

TEST(EngineDataPhases, WriteTemplateRefusals) {
    TemplateRecord broken = sim::MakeTemplate(1);
    // Flipping one bit of a data byte breaks the record's stored sum.
    broken[7] ^= 1;
    struct Case {
        const char* what;
        std::uint16_t commandWord;
        std::vector<std::uint8_t> data;
        std::uint32_t expected;
    };
    // Each case starts from a driver with one enrolled slot, so slot 1 is taken and slot 5 is
    // free.
    const Case cases[] = {
        {"size word other than 498", 500, {}, Failed(ERR_INVALID_PARAMETER)},
        {"slot out of range", 498, WordThen(3001, sim::MakeTemplate(1)), Failed(ERR_INVALID_TEMPLATE_NO)},
        {"checksum wrong", 498, WordThen(5, broken), Failed(ERR_INVALID_TEMPLATE_DATA)},
        {"not a template of this module", 498, WordThen(5, TemplateRecord{}), Failed(ERR_INVALID_TEMPLATE_DATA)},
        {"slot taken", 498, WordThen(1, sim::MakeTemplate(9)), Failed(ERR_TEMPLATE_ALREADY_EXISTS)},
    };
    for (const Case& c : cases) {
        EngineDriver driver = Enrolled(1);
        const auto command = driver.Send(CMD_WRITE_TEMPLATE, c.commandWord);
        ASSERT_EQ(command.size(), 1u) << c.what;
        // The case with the wrong size word is refused at the command packet, so it sends no data
        // and checks that answer instead.
        const auto replies = c.data.empty() ? command : driver.SendData(CMD_WRITE_TEMPLATE, c.data);
        EXPECT_EQ(Series(replies), std::vector<std::uint32_t>{c.expected}) << c.what;
    }
}

TEST(EngineDataPhases, GetEnrollDataNeedsARecordInRam) {
    EngineDriver driver;
    // Before any enrolment there is no record in RAM, so the command is refused.
    EXPECT_EQ(Series(driver.Send(CMD_GET_ENROLL_DATA)), std::vector<std::uint32_t>{Failed(ERR_TEMPLATE_ALREADY_EMPTY)});
    driver.Engine().FingerSensor().SetAutoFinger(4);
    driver.Send(CMD_ENROLL_AND_STORE_IN_RAM);
    // Collecting six replies lets the enrolment with the automatic finger 4 run to its end.
    driver.RunUntil(6);
    const auto replies = driver.Send(CMD_GET_ENROLL_DATA);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].Ok());
    ASSERT_TRUE(replies[1].isData);
    EXPECT_EQ(replies[1].len, 500);
    // The enrol record is finger 4's and starts at byte 8, with no slot word ahead of it.
    EXPECT_EQ(RecordIn(replies[1], 8), sim::MakeTemplate(4));
}

TEST(EngineDataPhases, FeatureDataComesAfterTheCapture) {
    EngineDriver driver;
    driver.Engine().FingerSensor().Script({{Kind::Finger, 11, 100}});
    // The command answers at once with a plain response; the data packet only follows the capture.
    const auto first = driver.Send(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].Ok());
    EXPECT_FALSE(first[0].isData);
    const auto data = driver.RunUntil(1);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(data[0].isData);
    EXPECT_EQ(data[0].len, 500);
    EXPECT_EQ(RecordIn(data[0], 8), sim::MakeTemplate(11));
}

TEST(EngineDataPhases, VerifyDownloadedFeatureMatchesTheLiveFinger) {
    // Finger 5 matches the downloaded record of finger 5. Finger 6 does not, and gets
    // ERR_VERIFY_NG as its value.
    for (const auto& [finger, ok] : {std::pair{5, true}, std::pair{6, false}}) {
        EngineDriver driver;
        driver.Engine().FingerSensor().Script({{Kind::Finger, static_cast<sim::FingerId>(finger), 10}});
        ASSERT_TRUE(driver.Send(CMD_VERIFY_DOWNLOADED_FEATURE, 498)[0].Ok());
        const TemplateRecord record = sim::MakeTemplate(5);
        // This record has no slot word. Sending it draws no reply at once; the result waits for
        // the finger.
        EXPECT_TRUE(driver.SendData(CMD_VERIFY_DOWNLOADED_FEATURE, {record.begin(), record.end()}).empty());
        const auto result = driver.RunUntil(1);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_TRUE(result[0].isData);
        EXPECT_EQ(result[0].Ok(), ok);
        if (!ok) {
            EXPECT_EQ(result[0].value, ERR_VERIFY_NG);
        }
    }
}

TEST(EngineDataPhases, IdentifyDownloadedFeatureReportsDownloadSuccessThenTheMatch) {
    EngineDriver driver;
    driver.Engine().FingerSensor().Script({{Kind::Finger, 22, 10}});
    ASSERT_TRUE(driver.Send(CMD_IDENTIFY_DOWNLOADED_FEATURE, 498)[0].Ok());
    // The first download is index 1, a record of finger 21. It is accepted in data form, and the
    // second download follows.
    const auto first = driver.SendData(CMD_IDENTIFY_DOWNLOADED_FEATURE, WordThen(1, sim::MakeTemplate(21)));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].isData && first[0].Ok());
    const auto second = driver.SendData(CMD_IDENTIFY_DOWNLOADED_FEATURE, WordThen(2, sim::MakeTemplate(22)));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].isData);
    EXPECT_EQ(second[0].value & 0xFF, STATUS_DOWNLOAD_SUCCESS);
    // After the second download, index 2 with finger 22, reports success in its low byte, the
    // match comes later as a plain response.
    const auto result = driver.RunUntil(1);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_FALSE(result[0].isData);
    EXPECT_TRUE(result[0].Ok());
    // The live finger 22 matches the second download, so the value is 2.
    EXPECT_EQ(result[0].value, 2);
}

TEST(EngineDataPhases, IdentifyDownloadedRefusesAForeignFirstTemplateSoTheSecondIsNotTaken) {
    EngineDriver driver;
    driver.Send(CMD_IDENTIFY_DOWNLOADED_FEATURE, 498);
    const auto first = driver.SendData(CMD_IDENTIFY_DOWNLOADED_FEATURE, WordThen(1, TemplateRecord{}));
    // A zero record is not a template of this module, so the first download is refused.
    EXPECT_EQ(Series(first), std::vector<std::uint32_t>{Failed(ERR_INVALID_TEMPLATE_DATA)});
    const auto second = driver.SendData(CMD_IDENTIFY_DOWNLOADED_FEATURE, WordThen(2, sim::MakeTemplate(1)));
    // After the first download was refused, the second is refused as an invalid parameter, so it
    // is not taken.
    EXPECT_EQ(Series(second), std::vector<std::uint32_t>{Failed(ERR_INVALID_PARAMETER)});
}

TEST(EngineDataPhases, CancelAnswersAPendingDataPhaseCommandInItsDataForm) {
    EngineDriver driver;
    // Manual mode keeps the capture pending until the cancel arrives.
    driver.Engine().FingerSensor().SetMode(sim::FingerMode::Manual);
    driver.Send(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP);
    const auto cancel = driver.Send(CMD_FP_CANCEL);
    // Two replies come back: the pending command answered in data form with ERR_CANCELED, then the
    // cancel's own answer.
    ASSERT_EQ(cancel.size(), 2u);
    EXPECT_TRUE(cancel[0].isData);
    EXPECT_EQ(cancel[0].code, CMD_GET_FEATURE_DATA_OF_CAPTURED_FP);
    EXPECT_EQ(cancel[0].value, ERR_CANCELED);
    EXPECT_EQ(cancel[1].code, CMD_FP_CANCEL);
}

}  // namespace
