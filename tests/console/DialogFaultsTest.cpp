#include <QCoreApplication>
#include <chrono>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "tests/console/DialogFixture.h"
#include "tests/support/Frames.h"
#include "tests/support/ScriptedSerial.h"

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
    ScriptedSerial& scripted = RestartScripted();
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
    const auto start = Clock::now();
    Click(IDC_DISCONNECT);
    EXPECT_LT(Clock::now() - start, 10s);
    ExpectDisconnected();
    EXPECT_EQ(Text(IDC_PARAM), "");
    QCoreApplication::processEvents();  // a completion the stopped worker may have posted is dropped
    EXPECT_TRUE(m_prompts.messages.empty());
    Connect();
}

TEST_F(Faults, ClosingTheWindowDuringAFingerWaitEndsAtOnceAndFreesThePort) {
    OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
    Connect();
    Send(CMD_VERIFY, "1");
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    const auto start = Clock::now();
    m_dialog->close();
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_FALSE(m_dialog->ExchangeRunning());
    EXPECT_FALSE(m_serial.IsOpen());
    EXPECT_TRUE(m_prompts.messages.empty());
    m_dialog.reset();

    CSerial again;
    EXPECT_EQ(again.Open(m_module->DevicePath().c_str(), 2048, 2048, true), 0);
}

}  // namespace
