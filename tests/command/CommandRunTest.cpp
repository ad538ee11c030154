/*
 * Tests CommandRun, which drives one command to its end. Begin gives the first RunAdvance, and
 * each Exchanged call passes whether the exchange succeeded along with the received buffer. The
 * run answers with the next ExchangeStep, any text to show, any template it received, and finally
 * its end. Trace plays scripted Feeds through that loop and writes each event as a line of text,
 * so each Series row compares the whole dialogue with a list of strings. Separate tests follow the
 * enrollment mark, a bool every CommandRun takes by reference, across consecutive commands, and
 * check the standalone CancelAnswer runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Utf8.h"
#include "command/CommandRun.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/ResultCodes.h"
#include "tests/support/Frames.h"
#include "tests/support/Hex.h"
#include "tests/support/NamedRows.h"

namespace {

// What the module (or the line) does next, as the run is told of it.
struct Feed {
    // Broken: the exchange failed its check, with what came in the buffer.
    enum Kind { Answer, Broken, LineFails, CancelThenAnswer } kind = Answer;
    // Bytes copied to the start of the buffer handed to Exchanged; empty for kLineFails, so that
    // buffer holds only filler.
    std::vector<std::uint8_t> packet;
};

// Answer and CancelThen make Trace report a successful exchange; Broken and kLineFails report a
// failed one, Broken still leaving its bytes in the buffer for the run to look at.
Feed Answer(std::vector<std::uint8_t> packet) {
    return {Feed::Answer, std::move(packet)};
}
Feed Broken(std::vector<std::uint8_t> packet) {
    return {Feed::Broken, std::move(packet)};
}
Feed CancelThen(std::vector<std::uint8_t> packet) {
    return {Feed::CancelThenAnswer, std::move(packet)};
}
const Feed kLineFails{Feed::LineFails, {}};

// Ok puts 0 after the code and Refused puts 1 with the error as the value; the expected traces
// read the first as "Success" and the second as "Fail".
std::vector<std::uint8_t> Ok(std::uint16_t code, std::uint16_t value = 0) {
    return ResponseFrame(code, 0, value);
}
std::vector<std::uint8_t> Refused(std::uint16_t code, std::uint16_t error) {
    return ResponseFrame(code, 1, error);
}
// Data-packet counterparts of Ok and Refused; a refused data answer carries only the error word as
// its payload.
std::vector<std::uint8_t> DataOk(std::uint16_t code, const std::vector<std::uint8_t>& payload) {
    return DataResponseFrame(code, 0, payload);
}
std::vector<std::uint8_t> DataRefused(std::uint16_t code, std::uint16_t error) {
    return DataResponseFrame(code, 1, Words({error}));
}

// A record with every byte set to one value, so a trace line such as "template 33 33" or a packet
// starting "11 11" shows which record travelled.
TemplateRecord Filled(std::uint8_t value) {
    TemplateRecord record{};
    record.fill(value);
    return record;
}

// Folds line breaks into " / " so a multi-line result fits in one trace string, e.g. "A\r\nB" and
// "A\nB" both become "A / B".
std::string OneLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            line += " / ";
            // Skips the LF of a CRLF pair so the pair yields one separator, not two.
            ++i;
        } else {
            line += text[i] == '\n' ? std::string(" / ") : std::string(1, text[i]);
        }
    }
    return line;
}

// The op name is looked up by the enum's numeric value, so kOps must stay in the order of
// ExchangeOp; the code is written as the bytes Words gives, CMD_VERIFY showing as "01 01" in the
// rows.
std::string Describe(const ExchangeStep& step) {
    static const char* const kOps[] = {"send", "send-data", "receive", "receive-data"};
    std::string text = std::string(kOps[static_cast<int>(step.op)]) + " " + HexText(Words({step.code}));
    if (step.packetSize > 0) {
        // Only the first 8 bytes are shown, so a row pins down the start of a packet without
        // spelling out a whole template.
        text += " [" + HexText(std::span(step.packet.data(), 8)) + "]";
    }
    if (step.prompt != nullptr) {
        text += " prompt";
    }
    if (step.armCancel) {
        // A step that arms the cancel shows the delay's count, e.g. "arm+0" when armed at once;
        // "cancellable" is printed only for steps that do not arm.
        text += " arm+" + std::to_string(step.armCancel->count());
    } else if (step.cancellable) {
        text += " cancellable";
    }
    return text;
}

// Indexed by RunEnd's numeric value, so kEnds must follow the enum's order.
std::string Describe(RunEnd end) {
    static const char* const kEnds[] = {"running", "succeeded", "module failed", "line failed", "cancelled"};
    return std::string("end: ") + kEnds[static_cast<int>(end)];
}

// Runs a command to its end on what the feeds say, and writes down every step the run asked for.
std::vector<std::string> Trace(CommandRun& run, const std::vector<Feed>& feeds, const TemplateRecord& first = {},
                               const TemplateRecord& second = {}) {
    // Each pass logs what the last advance showed or received before its next step or end, so a
    // final result line always comes right before "end: ...".
    std::vector<std::string> trace;
    // Both records go to Begin; only commands that send templates use them, and the rest ignore
    // them.
    RunAdvance advance = run.Begin(first, second);
    std::size_t fed = 0;
    PacketBuffer buffer{};
    for (;;) {
        if (advance.shown) {
            trace.push_back("show: " + OneLine(advance.shown->result));
        }
        if (advance.received) {
            trace.push_back("template " + HexText(std::span(advance.received->data(), 2)));
        }
        // An advance with no next step means the run is over, and its end is the last trace line.
        if (!advance.next) {
            trace.push_back(Describe(advance.end));
            return trace;
        }
        trace.push_back(Describe(*advance.next));
        // A row with too few feeds stops here with a marker line instead of reading past the
        // vector, and the mismatch shows in the comparison.
        if (fed == feeds.size()) {
            trace.push_back("(no more feeds)");
            return trace;
        }
        const Feed& feed = feeds[fed++];
        // The run is told of the cancel before the answer arrives, as if the cancel had gone out
        // while it waited; the fed answer then belongs to the command that was running.
        if (feed.kind == Feed::CancelThenAnswer) {
            run.CancelWritten();
            trace.push_back("cancel written");
        }
        // The buffer is refilled with 0xDC each time, so bytes past the fed packet never carry
        // over from an earlier feed.
        buffer.fill(0xDC);
        std::copy(feed.packet.begin(), feed.packet.end(), buffer.begin());
        // Answer and CancelThenAnswer count as good exchanges; Broken and LineFails count as
        // failed ones.
        advance = run.Exchanged(feed.kind == Feed::Answer || feed.kind == Feed::CancelThenAnswer, buffer);
    }
}

// One table-driven case: the command code, its parameter text, what the module answers in order,
// and the exact trace expected.
struct Series {
    const char* name;
    std::uint16_t code;
    std::string param;
    std::vector<Feed> feeds;
    std::vector<std::string> trace;
};

// Makes gtest print a row by its name instead of dumping the vectors.
void PrintTo(const Series& series, std::ostream* out) {
    *out << series.name;
}

class RunOf : public ::testing::TestWithParam<Series> {};

TEST_P(RunOf, AsksForEachStepAndEndsAsTheModuleSays) {
    const Series& series = GetParam();
    bool mark = true;
    CommandInput input;
    input.param = FromUtf8(series.param);
    input.templatePath = "t.fpt";
    // The run reads and may update mark through its reference, so mark must outlive it.
    CommandRun run(*CommandRowOf(series.code), input, mark);
    // Every row's parameter must pass the input checks; if it does not, the refusal text is
    // printed.
    ASSERT_FALSE(run.Refused()) << run.Refused()->text;
    // First record all 0x11 and second all 0x22, which is why the Verify Downloaded data packet
    // starts "11 11".
    EXPECT_EQ(Trace(run, series.feeds, Filled(0x11), Filled(0x22)), series.trace);
    // After an end, the run must report itself over.
    EXPECT_TRUE(run.Over());
}

// In each trace, "send" and "send-data" are packets the run asks to write, "receive" lines are
// answers it waits for, and "show:" lines are texts it reports. After "cancel written", answers to
// the command's own code are taken without being shown until the FP CANCEL answer (code 30 01)
// arrives, as the cancel rows trace.
const Series kSeries[] = {
    // Finger commands: the prompt, FP CANCEL armed at once, a series followed to its end.
    {"VerifyReleaseThenMatch",
     CMD_VERIFY,
     "3",
     {Answer(Ok(CMD_VERIFY, PROGRESS_RELEASE_FINGER)), Answer(Ok(CMD_VERIFY, 3))},
     {"send 01 01 [55 AA 01 01 02 00 03 00] prompt arm+0", "show: Release your finger", "receive 01 01 cancellable",
      "show: Result : Success / Template No : 3", "end: succeeded"}},
    {"VerifyBadQualityEndsIt",
     CMD_VERIFY,
     "3",
     {Answer(Refused(CMD_VERIFY, ERR_BAD_QUALITY_IMAGE))},
     {"send 01 01 [55 AA 01 01 02 00 03 00] prompt arm+0", "show: Result : Fail / Bad Quality Image / Again... !",
      "end: module failed"}},
    {"EnrollPromptsThenSlot",
     CMD_ENROLL,
     "5",
     {Answer(Ok(CMD_ENROLL, PROGRESS_INPUT_FINGER)), Answer(Ok(CMD_ENROLL, PROGRESS_RELEASE_FINGER)),
      Answer(Ok(CMD_ENROLL, PROGRESS_TWO_MORE)), Answer(Refused(CMD_ENROLL, ERR_BAD_QUALITY_IMAGE)),
      Answer(Ok(CMD_ENROLL, PROGRESS_ONE_MORE)), Answer(Ok(CMD_ENROLL, 5))},
     {"send 03 01 [55 AA 03 01 02 00 05 00] arm+0", "show: Input your finger", "receive 03 01 cancellable",
      "show: Release your finger", "receive 03 01 cancellable", "show: Two More", "receive 03 01 cancellable",
      "show: Result : Fail / Bad Quality Image / Again... !", "receive 03 01 cancellable", "show: One More",
      "receive 03 01 cancellable", "show: Result : Success / Template No : 5", "end: succeeded"}},
    {"IdentifyFreeUntilCancelled",
     CMD_IDENTIFY_FREE,
     "",
     {Answer(Ok(CMD_IDENTIFY_FREE, 1)), Answer(Refused(CMD_IDENTIFY_FREE, ERR_IDENTIFY_NG)),
      Answer(Refused(CMD_IDENTIFY_FREE, ERR_CANCELED))},
     {"send 25 01 [55 AA 25 01 00 00 00 00] prompt arm+0", "show: Result : Success / Template No : 1",
      "receive 25 01 cancellable", "show: Result : Fail / Identify NG", "receive 25 01 cancellable",
      "show: Result : Fail / Canceled.", "end: module failed"}},
    // Data phases: a refused command ends there; an accepted one goes on phase by phase.
    {"ReadTemplate",
     CMD_READ_TEMPLATE,
     "7",
     {Answer(Ok(CMD_READ_TEMPLATE)), Answer(DataOk(CMD_READ_TEMPLATE,
                                                   [] {
                                                       // Payload of the template read: the word 7, then a
                                                       // record of 0x33 bytes, which the run hands back as
                                                       // the received template.
                                                       std::vector<std::uint8_t> payload = Words({7});
                                                       const TemplateRecord record = Filled(0x33);
                                                       payload.insert(payload.end(), record.begin(), record.end());
                                                       return payload;
                                                   }()))},
     {"send 0A 01 [55 AA 0A 01 02 00 07 00]", "receive-data 0A 01", "show: Result : Success / Template No : 7",
      "template 33 33", "end: succeeded"}},
    {"ReadTemplateRefusedReadsNoData",
     CMD_READ_TEMPLATE,
     "7",
     {Answer(Refused(CMD_READ_TEMPLATE, ERR_TEMPLATE_ALREADY_EMPTY))},
     {"send 0A 01 [55 AA 0A 01 02 00 07 00]", "show: Result : Fail / This Template is Already Empty",
      "end: module failed"}},
    {"WriteTemplate",
     CMD_WRITE_TEMPLATE,
     "10",
     {Answer(Ok(CMD_WRITE_TEMPLATE)), Answer(DataResponseFrame(CMD_WRITE_TEMPLATE, 0, Words({10})))},
     {"send 0B 01 [55 AA 0B 01 02 00 F2 01]", "send-data 0B 01 [5A A5 0B 01 F4 01 0A 00]",
      "show: Result : Success / Template No : 10", "end: succeeded"}},
    {"GetFeatureData",
     CMD_GET_FEATURE_DATA_OF_CAPTURED_FP,
     "",
     {Answer(Ok(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP)),
      Answer(DataOk(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, std::vector<std::uint8_t>(TEMPLATE_SIZE, 0x44)))},
     {"send 1A 01 [55 AA 1A 01 00 00 00 00] prompt arm+0", "receive-data 1A 01 cancellable", "show: Result : Success",
      "template 44 44", "end: succeeded"}},
    {"VerifyDownloadedArmsTheCancelAfterItsTemplate",
     CMD_VERIFY_DOWNLOADED_FEATURE,
     "",
     {Answer(Ok(CMD_VERIFY_DOWNLOADED_FEATURE)), Answer(DataOk(CMD_VERIFY_DOWNLOADED_FEATURE, Words({0})))},
     {"send 1B 01 [55 AA 1B 01 02 00 F2 01]", "send-data 1B 01 [5A A5 1B 01 F2 01 11 11] prompt arm+200",
      "show: Result : Verify OK", "end: succeeded"}},
    {"IdentifyDownloadedSendsBothTemplatesThenWaits",
     CMD_IDENTIFY_DOWNLOADED_FEATURE,
     "",
     {Answer(Ok(CMD_IDENTIFY_DOWNLOADED_FEATURE)), Answer(DataOk(CMD_IDENTIFY_DOWNLOADED_FEATURE, Words({0}))),
      Answer(DataOk(CMD_IDENTIFY_DOWNLOADED_FEATURE, Words({STATUS_DOWNLOAD_SUCCESS}))),
      Answer(Ok(CMD_IDENTIFY_DOWNLOADED_FEATURE, 2))},
     {"send 1C 01 [55 AA 1C 01 02 00 F2 01]", "send-data 1C 01 [5A A5 1C 01 F4 01 01 00] prompt",
      "send-data 1C 01 [5A A5 1C 01 F4 01 02 00] arm+500", "show: Result : Download Success / Input your finger",
      "receive 1C 01 cancellable", "show: Result : Identify OK.", "end: succeeded"}},
    {"IdentifyDownloadedFirstTemplateRefused",
     CMD_IDENTIFY_DOWNLOADED_FEATURE,
     "",
     {Answer(Ok(CMD_IDENTIFY_DOWNLOADED_FEATURE)),
      Answer(DataRefused(CMD_IDENTIFY_DOWNLOADED_FEATURE, ERR_INVALID_TEMPLATE_DATA))},
     {"send 1C 01 [55 AA 1C 01 02 00 F2 01]", "send-data 1C 01 [5A A5 1C 01 F4 01 01 00] prompt",
      "show: Result : Fail / Invalid Template Data", "end: module failed"}},
    // A failed exchange ends the command wherever it comes.
    {"LineFailsOnTheFirstAnswer",
     CMD_GET_FW_VERSION,
     "",
     {kLineFails},
     {"send 12 01 [55 AA 12 01 00 00 00 00]", "end: line failed"}},
    {"LineFailsInTheMiddleOfASeries",
     CMD_ENROLL,
     "5",
     {Answer(Ok(CMD_ENROLL, PROGRESS_INPUT_FINGER)), kLineFails},
     {"send 03 01 [55 AA 03 01 02 00 05 00] arm+0", "show: Input your finger", "receive 03 01 cancellable",
      "end: line failed"}},
    {"LineFailsOnTheDataPhase",
     CMD_READ_TEMPLATE,
     "7",
     {Answer(Ok(CMD_READ_TEMPLATE)), kLineFails},
     {"send 0A 01 [55 AA 0A 01 02 00 07 00]", "receive-data 0A 01", "end: line failed"}},
    // FP CANCEL at each point: the command's own answers are followed unseen, then the cancel's is shown.
    {"CancelWhileVerifyWaits",
     CMD_VERIFY,
     "3",
     {CancelThen(Refused(CMD_VERIFY, ERR_CANCELED)), Answer(Ok(CMD_FP_CANCEL))},
     {"send 01 01 [55 AA 01 01 02 00 03 00] prompt arm+0", "cancel written", "receive 30 01",
      "show: Result : FP Cancel Success.", "end: cancelled"}},
    {"CancelAfterAPromptTheModuleSentFirst",
     CMD_VERIFY,
     "3",
     {CancelThen(Ok(CMD_VERIFY, PROGRESS_RELEASE_FINGER)), Answer(Refused(CMD_VERIFY, ERR_CANCELED)),
      Answer(Ok(CMD_FP_CANCEL))},
     {"send 01 01 [55 AA 01 01 02 00 03 00] prompt arm+0", "cancel written", "receive 01 01", "receive 30 01",
      "show: Result : FP Cancel Success.", "end: cancelled"}},
    {"CancelDuringASeries",
     CMD_ENROLL,
     "5",
     {Answer(Ok(CMD_ENROLL, PROGRESS_INPUT_FINGER)), CancelThen(Refused(CMD_ENROLL, ERR_CANCELED)),
      Answer(Ok(CMD_FP_CANCEL))},
     {"send 03 01 [55 AA 03 01 02 00 05 00] arm+0", "show: Input your finger", "receive 03 01 cancellable",
      "cancel written", "receive 30 01", "show: Result : FP Cancel Success.", "end: cancelled"}},
    {"CancelBeforeFeatureDataCame",
     CMD_GET_FEATURE_DATA_OF_CAPTURED_FP,
     "",
     {CancelThen(Ok(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP)),
      Answer(DataRefused(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, ERR_CANCELED)), Answer(Ok(CMD_FP_CANCEL))},
     {"send 1A 01 [55 AA 1A 01 00 00 00 00] prompt arm+0", "cancel written", "receive-data 1A 01", "receive 30 01",
      "show: Result : FP Cancel Success.", "end: cancelled"}},
    {"CancelWhileIdentifyDownloadedWaitsForAFinger",
     CMD_IDENTIFY_DOWNLOADED_FEATURE,
     "",
     {Answer(Ok(CMD_IDENTIFY_DOWNLOADED_FEATURE)), Answer(DataOk(CMD_IDENTIFY_DOWNLOADED_FEATURE, Words({0}))),
      Answer(DataOk(CMD_IDENTIFY_DOWNLOADED_FEATURE, Words({STATUS_DOWNLOAD_SUCCESS}))),
      CancelThen(Refused(CMD_IDENTIFY_DOWNLOADED_FEATURE, ERR_CANCELED)), Answer(Ok(CMD_FP_CANCEL))},
     {"send 1C 01 [55 AA 1C 01 02 00 F2 01]", "send-data 1C 01 [5A A5 1C 01 F4 01 01 00] prompt",
      "send-data 1C 01 [5A A5 1C 01 F4 01 02 00] arm+500", "show: Result : Download Success / Input your finger",
      "receive 1C 01 cancellable", "cancel written", "receive 30 01", "show: Result : FP Cancel Success.",
      "end: cancelled"}},
    {"CancelWhoseAnswerNeverComes",
     CMD_IDENTIFY,
     "",
     {CancelThen(Refused(CMD_IDENTIFY, ERR_CANCELED)), kLineFails},
     {"send 02 01 [55 AA 02 01 00 00 00 00] prompt arm+0", "cancel written", "receive 30 01", "end: line failed"}},
};

// Each instance is named through RowName from the support header, using the row's name field.
INSTANTIATE_TEST_SUITE_P(CommandRun, RunOf, ::testing::ValuesIn(kSeries), RowName());

// Commands as an operator sends them, one after another on one connection, with the mark that "Enroll And
// Store in RAM" leaves for "Get Enroll Data".
TEST(CommandRun, EnrollmentMarkFollowsTheCommandsSentInBetween) {
    // Builds and runs one command on a shared mark; it returns whether the input checks accepted
    // it. A refused command is never traced, and mark is still passed so the refusal can affect
    // it.
    const auto send = [](bool& mark, std::uint16_t code, const std::string& param, const std::vector<Feed>& feeds) {
        CommandInput input;
        input.param = FromUtf8(param);
        CommandRun run(*CommandRowOf(code), input, mark);
        if (!run.Refused()) {
            Trace(run, feeds);
        }
        return !run.Refused();
    };
    // Enroll And Store in RAM answered with a progress prompt and then success on slot 0.
    const auto inRam = [&](bool& mark) {
        return send(mark, CMD_ENROLL_AND_STORE_IN_RAM, "",
                    {Answer(Ok(CMD_ENROLL_AND_STORE_IN_RAM, PROGRESS_INPUT_FINGER)),
                     Answer(Ok(CMD_ENROLL_AND_STORE_IN_RAM, 0))});
    };
    // Get Enroll Data answered with a refusal; only whether the run was accepted matters here, and
    // that depends on the mark, not on the module's answer.
    const auto enrollData = [&](bool& mark) {
        return send(mark, CMD_GET_ENROLL_DATA, "", {Answer(Refused(CMD_GET_ENROLL_DATA, ERR_INTERNAL))});
    };

    // The mark starts clear, so the first Get Enroll Data must be refused before any run.
    bool mark = false;
    EXPECT_FALSE(enrollData(mark)) << "nothing enrolled in RAM yet";
    ASSERT_TRUE(inRam(mark));
    EXPECT_TRUE(enrollData(mark));
    EXPECT_TRUE(enrollData(mark)) << "Get Enroll Data keeps the mark";

    ASSERT_TRUE(send(mark, CMD_ENROLL, "4", {Answer(Ok(CMD_ENROLL, 4))}));
    EXPECT_FALSE(enrollData(mark)) << "a plain Enroll sets no mark and clears it";

    ASSERT_TRUE(inRam(mark));
    // "abc" fails the Verify input check, so no feeds are needed and no exchange happens.
    EXPECT_FALSE(send(mark, CMD_VERIFY, "abc", {}));
    EXPECT_FALSE(enrollData(mark)) << "a refused command still clears the mark";

    ASSERT_TRUE(inRam(mark));
    // Single builds a run from a code and payload without CommandInput or mark, so it cannot touch
    // the mark.
    CommandRun led = CommandRun::Single(CMD_SLED_CONTROL, Words({1}));
    Trace(led, {Answer(Ok(CMD_SLED_CONTROL))});
    EXPECT_TRUE(enrollData(mark)) << "the LED leaves it as it is";

    // A progress response marks it, even if the command then fails.
    ASSERT_TRUE(send(mark, CMD_ENROLL_AND_STORE_IN_RAM, "",
                     {Answer(Ok(CMD_ENROLL_AND_STORE_IN_RAM, PROGRESS_INPUT_FINGER)),
                      Answer(Refused(CMD_ENROLL_AND_STORE_IN_RAM, ERR_FAIL_TO_GENERALIZE))}));
    // The progress answer before the failure is enough to leave the mark set.
    EXPECT_TRUE(enrollData(mark));
}

// A standalone FP CANCEL run waits for the cancel answer. In tolerant mode, a first failed
// exchange makes it wait once more, and a second failure ends it as a line failure; strict mode
// ends at the first failure.
TEST(CommandRun, CancelOnItsOwnMayFirstTakeTheAnswerOfACommandLeftWaiting) {
    // Tolerant: the stray Verify answer is skipped, and the cancel's own answer then succeeds.
    CommandRun tolerant = CommandRun::CancelAnswer(true);
    EXPECT_EQ(Trace(tolerant, {Broken(Refused(CMD_VERIFY, ERR_CANCELED)), Answer(Ok(CMD_FP_CANCEL))}),
              (std::vector<std::string>{"receive 30 01", "receive 30 01", "show: Result : FP Cancel Success.",
                                        "end: succeeded"}));
    // Taken as a failed exchange (its code is not the cancel's): only once.
    CommandRun once = CommandRun::CancelAnswer(true);
    // Two failed exchanges in a row exhaust the single retry.
    EXPECT_EQ(Trace(once, {Broken(Refused(CMD_VERIFY, ERR_CANCELED)), Broken(Refused(CMD_VERIFY, ERR_CANCELED))}),
              (std::vector<std::string>{"receive 30 01", "receive 30 01", "end: line failed"}));
    // Without the flag there is no retry: the first failed exchange ends the run.
    CommandRun strict = CommandRun::CancelAnswer();
    EXPECT_EQ(Trace(strict, {Broken(Refused(CMD_VERIFY, ERR_CANCELED))}),
              (std::vector<std::string>{"receive 30 01", "end: line failed"}));
}

}  // namespace
