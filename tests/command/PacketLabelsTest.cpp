/*
 * Tests LabelReceived and LabelSent, which describe a packet by where it falls in a command's run.
 * Steps drives a real CommandRun through its intermediate phases, acknowledging each one, and
 * collects the steps in order. Each row then picks one step by index and labels either that step's
 * own outgoing packet or the bytes given as its answer. The rows check acknowledgements, results,
 * data packets, answers to another command, and malformed input such as cut-short frames, a wrong
 * checksum or an oversized LEN.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Utf8.h"
#include "command/CommandRun.h"
#include "command/PacketLabels.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/ResultCodes.h"
#include "tests/support/Frames.h"
#include "tests/support/NamedRows.h"

namespace {

// The steps of a command as its run gives them, each accepted phase answered with RET 0.
std::vector<ExchangeStep> Steps(std::uint16_t code, const std::string& param) {
    bool mark = false;
    CommandInput input;
    input.param = FromUtf8(param);
    // A non-empty template path is needed because Write Template refuses an empty one.
    input.templatePath = "t.fpt";
    CommandRun run(*CommandRowOf(code), input, mark);
    std::vector<ExchangeStep> steps;
    RunAdvance advance = run.Begin();
    PacketBuffer accepted{};
    // Intermediate steps are acknowledged with the frame their op expects: a response frame after
    // a command packet, and a data response with word 0 after a data packet.
    while (advance.next && advance.next->intermediate) {
        steps.push_back(*advance.next);
        const std::vector<std::uint8_t> ack = advance.next->op == ExchangeOp::SendCommand
                                                  ? ResponseFrame(code, 0)
                                                  : DataResponseFrame(code, 0, Words({0}));
        // Only the ack's length is overwritten, so any bytes beyond it keep their earlier values.
        std::copy(ack.begin(), ack.end(), accepted.begin());
        advance = run.Exchanged(true, accepted);
    }
    // The first step that is not intermediate closes the list; it is the one waiting for the
    // command's final answer.
    steps.push_back(*advance.next);
    return steps;
}

// One label case: the command and parameter, the index into Steps, whether to label an answer
// (bytes) or the step's sent packet, and the expected label.
struct Labelled {
    const char* name;
    std::uint16_t code;
    std::string param;
    std::size_t step;
    bool received;
    std::vector<std::uint8_t> bytes;  // empty: the step's own packet, as sent
    std::string label;
};

void PrintTo(const Labelled& row, std::ostream* out) {
    *out << row.name;
}

class LabelOf : public ::testing::TestWithParam<Labelled> {};

TEST_P(LabelOf, SaysWhatThePacketIsInItsCommand) {
    const Labelled& row = GetParam();
    const std::vector<ExchangeStep> steps = Steps(row.code, row.param);
    // The row's index must fall within the steps the run produced.
    ASSERT_LT(row.step, steps.size());
    const ExchangeStep& step = steps[row.step];
    if (row.received) {
        EXPECT_EQ(LabelReceived(step, row.bytes), row.label);
    } else {
        // Sent packets are labelled from the step's own packet, which is why bytes stays empty in
        // those rows.
        EXPECT_EQ(LabelSent(step, step.Packet()), row.label);
    }
}

// Truncates a frame to simulate a short read, e.g. 10 bytes of a 24-byte response.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Bumps the last byte by one, which the labeller reports as a checksum mismatch.
std::vector<std::uint8_t> OffByOne(std::vector<std::uint8_t> bytes) {
    bytes.back() = static_cast<std::uint8_t>(bytes.back() + 1);
    return bytes;
}

// A read-template payload: the template number word, then TEMPLATE_SIZE bytes of 0x33, 2 +
// TEMPLATE_SIZE bytes in all.
std::vector<std::uint8_t> TemplateNumbered(std::uint16_t number) {
    std::vector<std::uint8_t> payload = Words({number});
    payload.resize(2 + TEMPLATE_SIZE, 0x33);
    return payload;
}

// Step 0 is the command's first answer and step 1 its data phase. A plain RET 0 there is an
// "Acknowledgement", even when its value is TEMPLATE_SIZE. Answers to another code are named by
// that code. A short or wrong-kind frame reports how many of the expected bytes came (24 for a
// response, 510 for the template data). A LEN field beyond a packet's capacity, here 600, is
// reported before anything else.
const Labelled kLabels[] = {
    {"ReadTemplatesFirstAnswerIsAnAcknowledgement", CMD_READ_TEMPLATE, "7", 0, true,
     ResponseFrame(CMD_READ_TEMPLATE, 0), "Acknowledgement"},
    {"ReadTemplatesRefusalIsItsResult", CMD_READ_TEMPLATE, "7", 0, true,
     ResponseFrame(CMD_READ_TEMPLATE, 1, ERR_TEMPLATE_ALREADY_EMPTY), "Result : Fail / This Template is Already Empty"},
    {"ReadTemplatesDataIsItsResult", CMD_READ_TEMPLATE, "7", 1, true,
     DataResponseFrame(CMD_READ_TEMPLATE, 0, TemplateNumbered(7)), "Result : Success / Template No : 7"},
    {"WriteTemplatesAcknowledgementIsNotATemplateNumber", CMD_WRITE_TEMPLATE, "10", 0, true,
     ResponseFrame(CMD_WRITE_TEMPLATE, 0, TEMPLATE_SIZE), "Acknowledgement"},
    {"WriteTemplatesDataPacket", CMD_WRITE_TEMPLATE, "10", 1, false, {}, "Data: template for No 10"},
    {"WriteTemplatesResult", CMD_WRITE_TEMPLATE, "10", 1, true, DataResponseFrame(CMD_WRITE_TEMPLATE, 0, Words({10})),
     "Result : Success / Template No : 10"},
    {"FeatureDataFirstAnswerIsAnAcknowledgement", CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, "", 0, true,
     ResponseFrame(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, 0), "Acknowledgement"},
    {"SecondTemplateOfAnIdentify", CMD_IDENTIFY_DOWNLOADED_FEATURE, "", 2, false, {}, "Data: template 2 of 2"},
    {"CommandPacketHasNoLabel", CMD_VERIFY, "3", 0, false, {}, ""},
    {"PromptOfASeries", CMD_VERIFY, "3", 0, true, ResponseFrame(CMD_VERIFY, 0, PROGRESS_RELEASE_FINGER),
     "Release your finger"},
    {"AnotherCommandsAnswer", CMD_VERIFY, "3", 0, true, ResponseFrame(CMD_IDENTIFY, 0, 3),
     "Answers another command: RCM 0102"},
    {"ChecksumOffByOne", CMD_GET_FW_VERSION, "", 0, true, OffByOne(ResponseFrame(CMD_GET_FW_VERSION, 0, 0x0201)),
     "Checksum does not match"},
    {"CutShort", CMD_GET_FW_VERSION, "", 0, true, Cut(ResponseFrame(CMD_GET_FW_VERSION, 0, 0x0201), 10),
     "Incomplete: 10 of 24 bytes"},
    {"DataPacketWhereAResponseIsDue", CMD_GET_FW_VERSION, "", 0, true, DataResponseFrame(CMD_GET_FW_VERSION, 0, 0, 4),
     "Incomplete: 12 of 24 bytes"},
    {"DataCutShort", CMD_READ_TEMPLATE, "7", 1, true,
     Cut(DataResponseFrame(CMD_READ_TEMPLATE, 0, TemplateNumbered(7)), 100), "Incomplete: 100 of 510 bytes"},
    {"DataLenBeyondAPacket",
     CMD_READ_TEMPLATE,
     "7",
     1,
     true,
     {0xA5, 0x5A, 0x0A, 0x01, 0x58, 0x02},
     "LEN 600 does not fit in a packet"},
};

INSTANTIATE_TEST_SUITE_P(PacketLabels, LabelOf, ::testing::ValuesIn(kLabels), RowName());

}  // namespace
