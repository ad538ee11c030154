#include <chrono>
#include <functional>

#include "protocol/CommandSet.h"
#include "protocol/Exchange.h"
#include "protocol/PacketFrame.h"
#include "serial/Serial.h"
#include "tests/console/DialogFixture.h"
#include "tests/support/Frames.h"
#include "tests/support/QueuedLine.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Faults = DialogTest;

TEST_F(Faults, BrokenResponsesEndInOneMessageAndTheDisconnectedState) {
    struct Case {
        const char* what;
        sim::Fault fault;
    };
    const Case cases[] = {
        {"checksum", sim::Fault::Of(sim::FaultKind::CorruptChecksum)},
        {"stops mid-packet", sim::Fault::Of(sim::FaultKind::Truncate, 9)},
        {"noise first", sim::Fault::Of(sim::FaultKind::Noise, 6)},
        {"another command's code", sim::Fault::AnswerAs(CMD_GET_DEVICE_ID)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(FastModule());
        Connect();
        OnModule([&](sim::ModuleEngine& engine) { engine.InjectFault(c.fault); });
        Send(CMD_GET_FW_VERSION);
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(m_prompts.Texts(), QStringList{kReceiveFailed});
        EXPECT_EQ(m_prompts.messages[0].caption, "Tolvane");
        ExpectDisconnected();
        EXPECT_FALSE(m_serial.IsOpen());
        m_prompts.Clear();
        Connect();  // the port was released
    }
}

TEST_F(Faults, LineClosedMidExchangeShowsBothMessagesAtOnce) {
    Connect();
    OnModule([](sim::ModuleEngine& engine) { engine.InjectFault(sim::Fault::Of(sim::FaultKind::CloseMidPacket, 0)); });
    const auto start = Clock::now();
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_LT(Clock::now() - start, 10s) << "not the 15 s time-out";
    ASSERT_EQ(m_prompts.Texts(), QStringList({"Please check connection with the device !", kReceiveFailed}));
    EXPECT_EQ(m_prompts.messages[0].caption, "Communication Error");
    ExpectDisconnected();
    // The adapter is gone: connecting again says so.
    m_prompts.Clear();
    Click(IDC_CONNECT);
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].text, "Failed to open COM1 port!");
    EXPECT_TRUE(m_prompts.messages[0].detail.contains("does not exist"));
}

TEST_F(Faults, SilentModuleIsGivenUpAfterTheCommandsTimeOut) {
    QueuedLine& scripted = RestartScripted();
    for (std::uint16_t code : {CMD_TEST_CONNECTION, CMD_GET_SECURITY_LEVEL, CMD_GET_FINGER_TIME_OUT}) {
        scripted.QueueReply(ResponseFrame(code, 0));
    }
    Connect();
    Send(CMD_IDENTIFY);  // the module never answers
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_prompts.Texts(), QStringList({"Please check connection with the device !", kReceiveFailed}));
    EXPECT_EQ(scripted.Calls().back().timeout, 61000u);
    ExpectDisconnected();
}

TEST_F(Faults, DisconnectDuringAFingerSeriesEndsItAtOnce) {
    OnModule([](sim::ModuleEngine& engine) {
        engine.FingerSensor().SetMode(sim::FingerMode::Manual);
        engine.FingerSensor().Script({{sim::CaptureStep::Kind::BadQuality, 1, 5}});
    });
    Connect();
    Send(CMD_ENROLL, "9");  // a bad image opens Disconnect while the next capture is awaited
    ASSERT_TRUE(WaitFor([this] { return Enabled(IDC_DISCONNECT) && m_dialog->ExchangeRunning(); }));
    const int delivered = DeliveredCompletions();
    const auto start = Clock::now();
    Click(IDC_DISCONNECT);
    EXPECT_LT(Clock::now() - start, 10s);
    ExpectDisconnected();
    EXPECT_EQ(Text(IDC_PARAM), "");
    // The stopped worker left its completion on its way out; once it has reached the dialog, it is
    // dropped: no message, no response shown, still disconnected.
    ASSERT_TRUE(WaitFor([&] { return DeliveredCompletions() == delivered + 1; }));
    EXPECT_TRUE(m_prompts.messages.empty());
    ExpectDisconnected();
    Connect();
}

// The window ends at once, whatever waits; a finger capture that waits is cancelled first, once, so that
// the module stops waiting and the next program on the port does not meet its late answer.
TEST_F(Faults, ClosingTheWindowCancelsAWaitingCaptureAndFreesThePort) {
    struct Case {
        const char* what;
        std::function<void()> before;  // what runs when the window is closed
        int cancelsSent;
    };
    auto verifyWaiting = [this] {
        Send(CMD_VERIFY, "1");
        ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    };
    const Case cases[] = {
        {"nothing waits", [] {}, 0},
        {"a finger capture waits", verifyWaiting, 1},
        {"FP CANCEL already pressed",
         [&] {
             verifyWaiting();
             Click(IDC_FP_CANCEL);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(FastModule());
        OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
        Connect();
        c.before();
        const auto start = Clock::now();
        m_dialog->close();
        EXPECT_LT(Clock::now() - start, 10s);
        EXPECT_FALSE(m_dialog->ExchangeRunning());
        EXPECT_FALSE(m_serial.IsOpen());
        EXPECT_TRUE(m_prompts.messages.empty());
        int cancels = 0;
        for (const PacketLogRow& row : m_dialog->PacketLog().Rows()) {
            cancels += row.direction == "sent" && row.code == "0130" ? 1 : 0;
        }
        EXPECT_EQ(cancels, c.cancelsSent) << "FP CANCEL packets in the log";
        EXPECT_TRUE(m_module->WaitUntil(
            [&](sim::ModuleEngine& engine) {
                const bool cancelled = c.cancelsSent == 0 || (!engine.ReceivedPackets().empty() &&
                                                              engine.ReceivedPackets().back().code == CMD_FP_CANCEL);
                return cancelled && !engine.FingerJobPending();
            },
            10s))
            << "the module no longer waits for a finger";
        m_dialog.reset();

        CSerial again;
        EXPECT_EQ(again.Open(m_module->DevicePath().c_str(), 2048, 2048, true), 0);
    }
}

// The real line, except that it refuses the FP CANCEL packet as a write that reaches its time-out would.
class CancelRefusingLine : public SerialLine {
public:
    LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
        if (bytes.size() == FIXED_PACKET_SIZE && ReadWord(bytes.data(), OFFSET_CODE) == CMD_FP_CANCEL) {
            return {LineOutcome::TimedOut};
        }
        return SerialLine::Write(bytes, timeoutMs);
    }
};

// Records what the operator is shown, in one journal; a message box stays open until whileOpen has
// run, as a box stays until the operator closes it.
class BoxThatWaits : public RecordingPrompts {
public:
    void MessageBox(const QString& text, const QString& caption, MessageIcon icon, const QString& detail) override {
        RecordingPrompts::MessageBox(text, caption, icon, detail);
        journal << "box: " + text;
        if (whileOpen) {
            whileOpen();
        }
    }
    void MessageBeep(Beep kind) override {
        RecordingPrompts::MessageBeep(kind);
        journal << (kind == Beep::Success ? "success beep" : kind == Beep::Failure ? "failure beep" : "beep");
    }

    std::function<void()> whileOpen;
    QStringList journal;
};

class BoxOpenDuringAnExchange : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
        StartDialog(m_line, m_box);
    }

    CancelRefusingLine m_line;
    BoxThatWaits m_box;
};

TEST_F(BoxOpenDuringAnExchange, CompletionArrivingMeanwhileIsHandledOnceAfterTheBox) {
    Connect();
    Send(CMD_VERIFY, "1");
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    m_box.journal.clear();
    struct Seen {
        int delivered;
        std::string result;
        int journalSize;
    };
    std::optional<Seen> atOpen;
    std::optional<Seen> atClose;
    m_box.whileOpen = [&] {
        atOpen = Seen{DeliveredCompletions(), Text(IDC_RESULT).toStdString(), static_cast<int>(m_box.journal.size())};
        // The module answers the Verify while the box is open: a capture of bad quality ends it.
        OnModule([&](sim::ModuleEngine& engine) {
            engine.FingerSensor().MarkNextCaptureBad();
            engine.FingerSensor().Place(1, m_module->Now());
        });
        (void)WaitFor([&] { return DeliveredCompletions() > atOpen->delivered; });
        atClose = Seen{DeliveredCompletions(), Text(IDC_RESULT).toStdString(), static_cast<int>(m_box.journal.size())};
    };
    Click(IDC_FP_CANCEL);  // the line refuses the cancel: a box, while the Verify still waits
    m_box.whileOpen = nullptr;

    ASSERT_TRUE(atOpen && atClose);
    EXPECT_EQ(atClose->delivered, atOpen->delivered + 1) << "the completion reached the dialog while the box was open";
    EXPECT_EQ(atClose->result, atOpen->result) << "and nothing of it was shown then";
    EXPECT_EQ(atClose->journalSize, atOpen->journalSize);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : Fail\r\nBad Quality Image\r\nAgain... !");
    EXPECT_EQ(m_box.journal, QStringList({QString("box: ") + TEXT_SEND_FAILED, "failure beep"}))
        << "the box, then the Verify's result, once";
    EXPECT_TRUE(Enabled(IDC_SEND));
    EXPECT_TRUE(Enabled(IDC_DISCONNECT));
    EXPECT_FALSE(Enabled(IDC_FP_CANCEL));
    EXPECT_EQ(LastModulePacket().code, CMD_VERIFY) << "the cancel never reached the module";
}

}  // namespace
