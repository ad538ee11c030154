/*
 * Checks the full reply series each finger command produces on the simulated sensor: its progress
 * words, then a final value or failure. Captures are driven either by a sensor script or by manual
 * Place and Lift calls at chosen times. Most tests build a driver with some templates
 * pre-enrolled, script the sensor, send one command and compare the Series output. The final test
 * chains each data-phase command with every finger command on one driver, and bounds how long the
 * second command may take.
 */
#include <gtest/gtest.h>

#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "simulator/Templates.h"
#include "tests/simulator/EngineDriver.h"

namespace {

using Kind = sim::CaptureStep::Kind;

// Short aliases keep the expected series tables readable. Widening them to 32 bits lets them sit
// beside Failed values in one vector.
constexpr std::uint32_t INPUT = PROGRESS_INPUT_FINGER;
constexpr std::uint32_t TWO = PROGRESS_TWO_MORE;
constexpr std::uint32_t ONE = PROGRESS_ONE_MORE;
constexpr std::uint32_t RELEASE = PROGRESS_RELEASE_FINGER;

// Fast delays plus count templates already stored, so verify and identify have something to match
// from the start.
EngineDriver Enrolled(int count) {
    sim::ModuleConfig config = EngineDriver::FastConfig();
    config.preEnrolled = count;
    return EngineDriver(config);
}

// Sends a command, then lets the module run until the series has count replies.
std::vector<std::uint32_t> RunSeries(EngineDriver& driver, std::uint16_t code, std::optional<std::uint16_t> word,
                                     std::size_t count) {
    // Replies that come at once lead the series; a word, when given, goes out as a two-byte DAT.
    auto replies = word ? driver.Send(code, *word) : driver.Send(code);
    // Waits only for the shortfall. The min stops the unsigned subtraction from wrapping when the
    // immediate replies already reach count: count 2 with 3 immediate replies asks RunUntil for 0,
    // which returns at once.
    const auto more = driver.RunUntil(count - std::min(count, replies.size()));
    replies.insert(replies.end(), more.begin(), more.end());
    // Every reply in a finger series carries the command's own code and is never a data frame.
    for (const Reply& reply : replies) {
        EXPECT_EQ(reply.code, code);
        EXPECT_FALSE(reply.isData);
    }
    return Series(replies);
}

TEST(EngineFingerSeries, SeriesOfEachFingerCommand) {
    struct Case {
        const char* what;
        int enrolled;
        std::vector<sim::CaptureStep> script;
        std::uint16_t code;
        std::optional<std::uint16_t> word;
        std::vector<std::uint32_t> series;
    };
    // A row's series is the whole expectation, progress words included, and its length tells
    // RunSeries how many replies to wait for. Rows with an empty script rely on the finger the
    // sensor supplies by itself.
    const Case cases[] = {
        {"enroll", 0, {}, CMD_ENROLL, 5, {INPUT, RELEASE, TWO, RELEASE, ONE, RELEASE, 5}},
        {"enroll with a bad capture",
         0,
         {{Kind::Finger, 1, 10}, {Kind::BadQuality, 1, 10}},
         CMD_ENROLL,
         5,
         {INPUT, RELEASE, TWO, Failed(ERR_BAD_QUALITY_IMAGE), RELEASE, ONE, RELEASE, 5}},
        {"enroll of a finger already enrolled",
         3,
         {{Kind::Finger, 2, 0}, {Kind::Finger, 2, 0}, {Kind::Finger, 2, 0}},
         CMD_ENROLL,
         9,
         {INPUT, RELEASE, TWO, RELEASE, ONE, RELEASE, Failed(ERR_DUPLICATED_ID)}},
        {"enroll with three different fingers",
         0,
         {{Kind::Finger, 1, 0}, {Kind::Finger, 2, 0}, {Kind::Finger, 3, 0}},
         CMD_ENROLL,
         5,
         {INPUT, RELEASE, TWO, RELEASE, ONE, RELEASE, Failed(ERR_FAIL_TO_GENERALIZE)}},
        {"enroll and store in RAM",
         0,
         {},
         CMD_ENROLL_AND_STORE_IN_RAM,
         {},
         {INPUT, RELEASE, TWO, RELEASE, ONE, RELEASE, 0}},
        {"enroll one time", 0, {}, CMD_ENROLL_ONE_TIME, 8, {RELEASE, 8}},
        {"verify, same finger", 1, {}, CMD_VERIFY, 1, {RELEASE, 1}},
        {"verify, other finger", 2, {{Kind::Finger, 2, 0}}, CMD_VERIFY, 1, {RELEASE, Failed(ERR_VERIFY_NG)}},
        {"verify, bad capture", 1, {{Kind::BadQuality, 1, 0}}, CMD_VERIFY, 1, {Failed(ERR_BAD_QUALITY_IMAGE)}},
        {"verify, no finger", 1, {{Kind::NoFinger, 0, 0}}, CMD_VERIFY, 1, {Failed(ERR_TIME_OUT)}},
        {"identify", 3, {{Kind::Finger, 3, 0}}, CMD_IDENTIFY, {}, {RELEASE, 3}},
        {"identify, unknown finger", 3, {{Kind::Finger, 40, 0}}, CMD_IDENTIFY, {}, {RELEASE, Failed(ERR_IDENTIFY_NG)}},
    };
    // A fresh driver for each row keeps enrolled slots and leftover script steps from reaching the
    // next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineDriver driver = Enrolled(c.enrolled);
        driver.Engine().FingerSensor().Script(c.script);
        EXPECT_EQ(RunSeries(driver, c.code, c.word, c.series.size()), c.series);
        // Once the final result is out, no job may still be pending, and five more seconds of
        // clock must bring nothing.
        EXPECT_FALSE(driver.Engine().FingerJobPending());
        EXPECT_TRUE(driver.Run(5000).empty()) << "nothing follows the final result";
    }
}

TEST(EngineFingerSeries, DuplicatedIdCarriesTheEnrolledSlot) {
    EngineDriver driver = Enrolled(4);
    // The scripted capture clashes with a stored template. The failure reply carries
    // ERR_DUPLICATED_ID in value and the clashing slot, 4, in value2, and the requested slot 10
    // stays empty.
    driver.Engine().FingerSensor().Script({{Kind::Finger, 4, 10}});
    driver.Send(CMD_ENROLL_ONE_TIME, 10);
    const auto replies = driver.RunUntil(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].value, ERR_DUPLICATED_ID);
    EXPECT_EQ(replies[1].value2, 4);
    EXPECT_FALSE(driver.Engine().State().templateSlots[10]);
}

TEST(EngineFingerSeries, VerifyResultWaitsForTheFingerToGo) {
    EngineDriver driver = Enrolled(1);
    sim::Sensor& sensor = driver.Engine().FingerSensor();
    // In manual mode the finger moves only on Place and Lift, so the test fixes exactly when the
    // capture starts and when the finger goes.
    sensor.SetMode(sim::FingerMode::Manual);
    driver.Send(CMD_VERIFY, 1);
    sensor.Place(1, driver.Now());
    EXPECT_EQ(Series(driver.Run(1)), std::vector<std::uint32_t>{RELEASE});
    // The result is held while the finger stays down, however long that lasts.
    EXPECT_TRUE(driver.Run(1000).empty());
    sensor.Lift(driver.Now());
    EXPECT_EQ(Series(driver.Run(1)), std::vector<std::uint32_t>{1});
}

TEST(EngineFingerSeries, FingerLeftOnTheSensorEndsInNoReleaseFinger) {
    EngineDriver driver = Enrolled(1);
    sim::Sensor& sensor = driver.Engine().FingerSensor();
    sensor.SetMode(sim::FingerMode::Manual);
    driver.Send(CMD_SET_FINGER_TIME_OUT, 2);
    driver.Send(CMD_IDENTIFY);
    sensor.Place(1, driver.Now());
    // With the finger never lifted and a time-out of 2, the failure arrives within the next 2000
    // of clock.
    EXPECT_EQ(Series(driver.Run(1)), std::vector<std::uint32_t>{RELEASE});
    EXPECT_EQ(Series(driver.Run(2000)), std::vector<std::uint32_t>{Failed(ERR_NO_RELEASE_FINGER)});
}

TEST(EngineFingerSeries, NoFingerTimesOutAfterTheModulesFingerTimeOut) {
    EngineDriver driver = Enrolled(1);
    driver.Engine().FingerSensor().SetMode(sim::FingerMode::Manual);
    driver.Send(CMD_SET_FINGER_TIME_OUT, 3);
    // Nothing is on the sensor, so verify sends no immediate answer.
    EXPECT_TRUE(driver.Send(CMD_VERIFY, 1).empty());
    // The time-out set to 3 fires at exactly 3000: one tick short brings nothing, and the next
    // tick brings ERR_TIME_OUT.
    EXPECT_TRUE(driver.Run(2999).empty());
    EXPECT_EQ(Series(driver.Run(1)), std::vector<std::uint32_t>{Failed(ERR_TIME_OUT)});
}

TEST(EngineFingerSeries, ManualFingerIsCapturedWhenPlacedAndEnrollWaitsForItToLift) {
    EngineDriver driver;
    sim::Sensor& sensor = driver.Engine().FingerSensor();
    sensor.SetMode(sim::FingerMode::Manual);
    // Enroll answers INPUT at once, then waits with no time limit seen here until a finger is
    // placed.
    EXPECT_EQ(Series(driver.Send(CMD_ENROLL, 1)), std::vector<std::uint32_t>{INPUT});
    EXPECT_TRUE(driver.Run(1000).empty());
    sensor.Place(7, driver.Now());
    EXPECT_EQ(Series(driver.Run(1)), std::vector<std::uint32_t>{RELEASE});
    EXPECT_TRUE(driver.Run(1000).empty()) << "the finger is still down";
    sensor.Lift(driver.Now());
    EXPECT_EQ(Series(driver.Run(1)), std::vector<std::uint32_t>{TWO});
    // Finger detect reports the sensor as it is now: 0 after the lift and 1 once the finger is
    // placed again.
    EXPECT_EQ(Series(driver.Send(CMD_FINGER_DETECT)), std::vector<std::uint32_t>{0});
    sensor.Place(7, driver.Now());
    EXPECT_EQ(Series(driver.Run(1)), std::vector<std::uint32_t>{RELEASE});
    EXPECT_EQ(Series(driver.Send(CMD_FINGER_DETECT)), std::vector<std::uint32_t>{1});
}

TEST(EngineFingerSeries, IdentifyFreeLoopsUntilCancelledAndTheCancelIsAnsweredLast) {
    EngineDriver driver = Enrolled(2);
    // Identify Free repeats captures without being asked. The three scripted steps give a match, a
    // miss and a bad image, and the sensor's own finger follows after them.
    driver.Engine().FingerSensor().Script({{Kind::Finger, 2, 10}, {Kind::Finger, 9, 10}, {Kind::BadQuality, 1, 10}});
    EXPECT_TRUE(driver.Send(CMD_IDENTIFY_FREE).empty());
    EXPECT_EQ(Series(driver.RunUntil(3)),
              (std::vector<std::uint32_t>{2, Failed(ERR_IDENTIFY_NG), Failed(ERR_BAD_QUALITY_IMAGE)}));
    EXPECT_EQ(Series(driver.RunUntil(1)), std::vector<std::uint32_t>{1});  // the auto finger, on and on
    EXPECT_TRUE(driver.Engine().FingerJobPending());

    // Cancelling yields two replies at once: the pending Identify Free's ERR_CANCELED first, then
    // the cancel's own success.
    const auto cancel = driver.Send(CMD_FP_CANCEL);
    ASSERT_EQ(cancel.size(), 2u);
    EXPECT_EQ(cancel[0].code, CMD_IDENTIFY_FREE);
    EXPECT_EQ(cancel[0].value, ERR_CANCELED);
    EXPECT_FALSE(cancel[0].Ok());
    EXPECT_EQ(cancel[1].code, CMD_FP_CANCEL);
    EXPECT_TRUE(cancel[1].Ok());
    EXPECT_TRUE(driver.Run(10000).empty());
}

TEST(EngineFingerSeries, CancelWithNothingPendingIsAnsweredAlone) {
    EngineDriver driver;
    const auto cancel = driver.Send(CMD_FP_CANCEL);
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_EQ(cancel[0].code, CMD_FP_CANCEL);
    EXPECT_TRUE(cancel[0].Ok());
}

TEST(EngineFingerSeries, IdentifyFreeGoesOnAfterATimeOut) {
    EngineDriver driver = Enrolled(1);
    driver.Send(CMD_SET_FINGER_TIME_OUT, 1);
    // The first capture times out after the time-out of 1, yet Identify Free takes the next
    // capture and matches slot 1.
    driver.Engine().FingerSensor().Script({{Kind::NoFinger, 0, 0}, {Kind::Finger, 1, 0}});
    driver.Send(CMD_IDENTIFY_FREE);
    EXPECT_EQ(Series(driver.RunUntil(2)), (std::vector<std::uint32_t>{Failed(ERR_TIME_OUT), 1}));
}

TEST(EngineFingerSeries, ScriptedFingerComesOnceTheLastCapturesFingerHasGone) {
    EngineDriver driver = Enrolled(5);
    sim::Sensor& sensor = driver.Engine().FingerSensor();
    sensor.SetMode(sim::FingerMode::Manual);
    // Even in manual mode the scripted fingers arrive without a Place call: the feature command
    // uses the first step, and the verify that follows gets the second.
    sensor.Script({{Kind::Finger, 5, 0}, {Kind::Finger, 5, 0}});
    ASSERT_EQ(driver.Send(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP).size(), 2u) << "the answer, then the data at once";
    EXPECT_EQ(RunSeries(driver, CMD_VERIFY, 5, 2), (std::vector<std::uint32_t>{RELEASE, 5}));
}

// A finger command as a host runs it: the command, its data packets, and every answer until it ends.
struct FingerCommand {
    const char* name;
    std::uint16_t code;
    std::optional<std::uint16_t> word;
    std::vector<std::vector<std::uint8_t>> data;  // sent one after the other once the command is answered
    // Every reply expected in order: the immediate answers, the answers to each data packet, and
    // the later progress and result words.
    std::vector<std::uint32_t> series;
    // The number of captures the command takes, which bounds its running time in the last test.
    int captures;
    bool cancelAfter = false;  // Identify Free goes on until it is cancelled
};

// Builds a DAT with an optional leading word followed by a template made for finger.
std::vector<std::uint8_t> TemplateBytes(std::optional<std::uint16_t> number, sim::FingerId finger) {
    const TemplateRecord record = sim::MakeTemplate(finger);
    std::vector<std::uint8_t> bytes = number ? Words({*number}) : std::vector<std::uint8_t>{};
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

std::vector<std::uint32_t> RunFingerCommand(EngineDriver& driver, const FingerCommand& command) {
    auto replies = command.word ? driver.Send(command.code, *command.word) : driver.Send(command.code);
    for (const auto& dat : command.data) {
        const auto answer = driver.SendData(command.code, dat);
        replies.insert(replies.end(), answer.begin(), answer.end());
    }
    // The cancel's two answers (the pending command's, then its own) come at once.
    const std::size_t beforeCancel = command.series.size() - (command.cancelAfter ? 2 : 0);
    // With cancelAfter the last two entries come from Send(CMD_FP_CANCEL), so only the rest is
    // waited for. For the identify free row, three entries minus two leaves one reply to wait for.
    const auto rest = driver.RunUntil(beforeCancel - std::min(beforeCancel, replies.size()));
    replies.insert(replies.end(), rest.begin(), rest.end());
    if (command.cancelAfter) {
        const auto cancel = driver.Send(CMD_FP_CANCEL);
        replies.insert(replies.end(), cancel.begin(), cancel.end());
    }
    return Series(replies);
}

// A data-phase command ends at its capture, with the automatic finger still on the sensor until its lift
// delay has passed. A capture that starts in that moment must still get a finger, as a person lifts and
// places it again; one module runs every pair, as a script runs them.
TEST(EngineFingerSeries, EveryCaptureRightAfterADataPhaseCaptureGetsItsFinger) {
    constexpr std::uint16_t kSlot = 10;
    // A data reply's value is its first DAT word, so the feature data sent back must start with
    // the same word as a template made for finger 1.
    const std::uint32_t featureHead = ReadWord(sim::MakeTemplate(1).data(), 0);
    const std::uint32_t canceled = Failed(ERR_CANCELED);
    // Data-phase commands capture a finger. The verify and identify downloaded rows send their
    // template as a separate data packet after the command is answered.
    const std::vector<FingerCommand> dataPhase = {
        {"get feature data", CMD_GET_FEATURE_DATA_OF_CAPTURED_FP, {}, {}, {0, featureHead}, 1},
        {"verify downloaded",
         CMD_VERIFY_DOWNLOADED_FEATURE,
         TEMPLATE_SIZE,
         {TemplateBytes({}, 1)},
         {TEMPLATE_SIZE, 0},
         1},
        {"identify downloaded",
         CMD_IDENTIFY_DOWNLOADED_FEATURE,
         TEMPLATE_SIZE,
         {TemplateBytes(1, 7), TemplateBytes(2, 1)},
         {TEMPLATE_SIZE, 1, STATUS_DOWNLOAD_SUCCESS, 2},
         1},
    };
    std::vector<FingerCommand> next = {
        {"verify", CMD_VERIFY, 1, {}, {RELEASE, 1}, 1},
        {"identify", CMD_IDENTIFY, {}, {}, {RELEASE, 1}, 1},
        {"identify free", CMD_IDENTIFY_FREE, {}, {}, {1, canceled, 0}, 1, true},
        {"enroll", CMD_ENROLL, kSlot, {}, {INPUT, RELEASE, TWO, RELEASE, ONE, RELEASE, kSlot}, 3},
        {"enroll one time", CMD_ENROLL_ONE_TIME, kSlot, {}, {RELEASE, kSlot}, 1},
        {"enroll and store in RAM",
         CMD_ENROLL_AND_STORE_IN_RAM,
         {},
         {},
         {INPUT, RELEASE, TWO, RELEASE, ONE, RELEASE, 0},
         3},
    };
    next.insert(next.end(), dataPhase.begin(), dataPhase.end());

    sim::ModuleConfig config;  // the auto mode's own delays
    config.preEnrolled = 1;
    // Turning the duplication check off lets the enroll rows store the sensor's own finger, which
    // identify matches to slot 1, without being refused.
    config.duplicationCheck = false;
    EngineDriver driver(config);
    // A command must not wait longer than one place and one lift per capture, even though the
    // previous finger is still down when it starts.
    const sim::Millis perCapture = config.placeDelay + config.liftDelay;
    // One driver serves every pair, so each pair starts right after the first command's capture,
    // with that command's finger still on the sensor.
    for (const FingerCommand& first : dataPhase) {
        for (const FingerCommand& second : next) {
            SCOPED_TRACE(std::string(first.name) + ", then " + second.name);
            ASSERT_EQ(RunFingerCommand(driver, first), first.series);
            ASSERT_TRUE(driver.Engine().FingerSensor().FingerOn(driver.Now())) << "the capture's finger is still down";
            const sim::Millis start = driver.Now();
            EXPECT_EQ(RunFingerCommand(driver, second), second.series);
            EXPECT_LE(driver.Now() - start, second.captures * perCapture);
            EXPECT_FALSE(driver.Engine().FingerJobPending());
            driver.Send(CMD_CLEAR_TEMPLATE, kSlot);  // for the next enrolment, whether this row filled it or not
        }
    }
}

}  // namespace
