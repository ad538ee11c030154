/*
 * Drives the dialog's finger commands against the simulated module, whose sensor stays in Manual
 * mode so that a capture happens only when a test places or lifts a finger or a Script of capture
 * steps says so. Each test sends a command through the fixture, waits for the Result text the
 * dialog shows at each stage, and checks which buttons are open while the exchange runs and after
 * it ends. Cancelling is tested both through the FP CANCEL button and by calling the handler
 * directly when the button is disabled, since Click asserts that the control is enabled.
 */
#include <chrono>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "tests/console/DialogFixture.h"

namespace {

using Kind = sim::CaptureStep::Kind;

// A module whose sensor moves only when the test moves it.
class Finger : public DialogTest {
protected:
    // Every test starts connected and ready, with a sensor that moves only on PlaceFinger,
    // LiftFinger or a Script.
    void SetUp() override {
        DialogTest::SetUp();
        OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
        Connect();
    }
    void Script(const std::vector<sim::CaptureStep>& steps) {
        OnModule([&](sim::ModuleEngine& engine) { engine.FingerSensor().Script(steps); });
    }
};

TEST_F(Finger, EnrollShowsEachPromptInTurnAndEndsWithTheSlot) {
    Send(CMD_ENROLL, "7");
    EXPECT_FALSE(Enabled(IDC_DISCONNECT));
    EXPECT_TRUE(Enabled(IDC_FP_CANCEL));
    ASSERT_TRUE(WaitForResult("Input your finger"));
    // Three placements are needed: after the first two lifts the dialog asks for two more and then
    // one more, and after the third no prompt is awaited, so the loop goes straight on to the
    // final result.
    for (const char* next : std::initializer_list<const char*>{"Two More", "One More", nullptr}) {
        PlaceFinger(7);
        ASSERT_TRUE(WaitForResult("Release your finger"));
        EXPECT_FALSE(Enabled(IDC_SEND));
        EXPECT_FALSE(Enabled(IDC_COMMAND));
        LiftFinger();
        if (next != nullptr) {
            ASSERT_TRUE(WaitForResult(next));
        }
    }
    ASSERT_TRUE(WaitForResult("Result : Success\r\nTemplate No : 7"));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_prompts.beeps, std::vector<Beep>{Beep::Success}) << "prompts are silent";
    EXPECT_TRUE(Enabled(IDC_SEND));
    EXPECT_TRUE(Enabled(IDC_DISCONNECT));
    EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
    // The four packets the module received are the three queries Connect sends (test connection,
    // security level and finger time-out, the replies the scripted-line test queues) plus the one
    // Enroll.
    EXPECT_EQ(ModulePackets().size(), 4u) << "one command, seven responses received";
}

TEST_F(Finger, VerifyReleasesThenShowsItsResult) {
    Send(CMD_VERIFY, "2");
    EXPECT_EQ(Text(IDC_RESULT), "Input your finger");
    PlaceFinger(2);
    ASSERT_TRUE(WaitForResult("Release your finger"));
    LiftFinger();
    ASSERT_TRUE(WaitForResult("Result : Success\r\nTemplate No : 2"));
    ASSERT_TRUE(WaitForEnd());
}

TEST_F(Finger, BadImageEndsVerifyButEnrollTriesAgain) {
    // The scripted step makes the next capture a bad-quality image; Verify ends on it with a
    // failure beep, while Enroll shows the same failure text but keeps running and waits for
    // another capture.
    Script({{Kind::BadQuality, 1, 5}});
    Send(CMD_VERIFY, "1");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : Fail\r\nBad Quality Image\r\nAgain... !");
    EXPECT_EQ(m_prompts.beeps, std::vector<Beep>{Beep::Failure});

    Script({{Kind::BadQuality, 1, 5}});
    Send(CMD_ENROLL, "8");
    ASSERT_TRUE(WaitForResult("Result : Fail\r\nBad Quality Image\r\nAgain... !"));
    // The command goes on, and Disconnect is open while it waits.
    EXPECT_TRUE(m_dialog->ExchangeRunning());
    EXPECT_TRUE(Enabled(IDC_DISCONNECT));
    EXPECT_FALSE(Enabled(IDC_SEND));
}

TEST_F(Finger, DuplicatedIdShowsTheSlotAfterTwoBlanks) {
    Script({{Kind::Finger, 1, 5}});
    Send(CMD_ENROLL_ONE_TIME, "9");  // Enroll One Time of finger 1, enrolled in slot 1
    ASSERT_TRUE(WaitForResult("Release your finger"));
    LiftFinger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : Fail\r\nDuplicated ID :  1.");
}

TEST_F(Finger, IdentifyFreeRunsUntilCancelled) {
    OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Auto); });
    // Auto mode lets the scripted captures run one after another: finger 2 matches its slot and
    // finger 9 does not, and the loop goes on until FP CANCEL.
    Script({{Kind::Finger, 2, 5}, {Kind::Finger, 9, 5}});
    Send(CMD_IDENTIFY_FREE);
    ASSERT_TRUE(WaitForResult("Result : Success\r\nTemplate No : 2"));
    ASSERT_TRUE(WaitForResult("Result : Fail\r\nIdentify NG"));
    EXPECT_FALSE(Enabled(IDC_DISCONNECT)) << "closed while the loop runs";
    EXPECT_TRUE(m_dialog->ExchangeRunning());

    Click(IDC_FP_CANCEL);
    EXPECT_EQ(Text(IDC_CMD), "0130");
    ASSERT_TRUE(WaitForResult("Result : FP Cancel Success."));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(Enabled(IDC_SEND));
    EXPECT_TRUE(Enabled(IDC_COMMAND));
    EXPECT_TRUE(Enabled(IDC_DISCONNECT));
    EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
    EXPECT_EQ(LastModulePacket().code, CMD_FP_CANCEL);
    // The module side is checked too: no finger job may still be pending once the cancel has been
    // answered.
    EXPECT_FALSE(m_module->WithEngine([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }));
    EXPECT_TRUE(m_prompts.messages.empty());
}

TEST_F(Finger, CancelDuringVerifyEndsWithTheCancelsOwnResult) {
    Send(CMD_VERIFY, "1");
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); },
                                    std::chrono::seconds(10)));
    Click(IDC_FP_CANCEL);
    // The form is set up afresh and the cancel packet shown while its answer is awaited.
    EXPECT_EQ(Text(IDC_PARAM), "");
    EXPECT_EQ(Text(IDC_CMD), "0130");
    EXPECT_EQ(Text(IDC_COMMAND_HEX),
              "55  AA  30  01  00  00  00  00  00  00  \r\n"
              "       00  00  00  00  00  00  00  00  00  00  \r\n"
              "       00  00  30  01  ");
    EXPECT_FALSE(Enabled(IDC_COMMAND));
    EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : FP Cancel Success.");
    EXPECT_EQ(Text(IDC_RCM), "0130");
    EXPECT_TRUE(Enabled(IDC_SEND));
    const auto packets = ModulePackets();
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[packets.size() - 2].code, CMD_VERIFY);
    EXPECT_EQ(packets.back().code, CMD_FP_CANCEL);
    EXPECT_TRUE(m_prompts.messages.empty());
}

TEST_F(Finger, CancelWithNoWorkerWaitingStillReceivesTheCancelsResponse) {
    // FP CANCEL is disabled when nothing runs, so the handler is called directly; it still sends
    // the cancel and shows its answer.
    Choose(CMD_VERIFY);
    ASSERT_FALSE(m_dialog->ExchangeRunning());
    m_dialog->OnFpCancel();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : FP Cancel Success.");
    EXPECT_EQ(LastModulePacket().code, CMD_FP_CANCEL);
}

// While a worker owns PacketBuffer the LED button and Connect are disabled; were a later change to let
// their handlers run, they would still find the buffer taken and leave it alone.
TEST_F(Finger, HandlersThatWriteThePacketBufferLeaveItAloneWhileAnExchangeRuns) {
#ifndef QT_NO_DEBUG
    GTEST_SKIP() << "a debug build stops at the assertion beside this guard";
#endif
    Send(CMD_VERIFY, "1");
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); },
                                    std::chrono::seconds(10)));
    const std::size_t sent = ModulePackets().size();
    const QString ledCaption = Caption(IDC_LED);
    ASSERT_FALSE(Enabled(IDC_LED));
    // Both handlers are called directly because their buttons are disabled and Click would fail
    // its assertion; the checks that follow find the LED caption, g_bLedOnNext and the shown
    // packet unchanged.
    m_dialog->OnLedButton();
    m_dialog->OnConnect();
    EXPECT_EQ(Caption(IDC_LED), ledCaption);
    // SetUp resets g_bLedOnNext to 1 for every test, so finding 1 here means the LED handler
    // changed nothing.
    EXPECT_EQ(g_bLedOnNext, 1) << "the next press still switches the LED on";
    EXPECT_TRUE(m_dialog->ExchangeRunning());
    EXPECT_EQ(Text(IDC_CMD), QString::asprintf("%04X", CMD_VERIFY)) << "the Verify's packet is still shown";
    PlaceFinger(1);
    ASSERT_TRUE(WaitForResult("Release your finger"));
    LiftFinger();
    ASSERT_TRUE(WaitForResult("Result : Success\r\nTemplate No : 1"));
    ASSERT_TRUE(WaitForEnd());
    // The count taken while the Verify waited must still hold after it ends, so neither handler
    // put a packet on the line.
    EXPECT_EQ(ModulePackets().size(), sent) << "nothing else went out";
    EXPECT_TRUE(m_prompts.messages.empty());
}

TEST_F(Finger, EnrollAndStoreInRamMarksProgressEvenIfItFails) {
    // The first capture succeeds and the second finds no finger; with the module's finger time-out
    // at one second, that second step ends in a time-out well inside the five seconds WaitForEnd
    // is given.
    Script({{Kind::Finger, 1, 5}, {Kind::NoFinger, 0, 0}});
    OnModule([](sim::ModuleEngine& engine) { engine.State().fingerTimeoutSeconds = 1; });
    Send(CMD_ENROLL_AND_STORE_IN_RAM);
    ASSERT_TRUE(WaitForResult("Release your finger"));
    LiftFinger();
    ASSERT_TRUE(WaitForEnd(5000));
    EXPECT_EQ(Text(IDC_RESULT), "Result : Fail\r\nTime Out");
    EXPECT_TRUE(m_dialog->EnrollStored());
}

}  // namespace
