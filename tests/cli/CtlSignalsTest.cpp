#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "tests/cli/CtlFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

// Whatever ends quillonctl during a finger wait, the module is cancelled first and the port is given
// back: a user without root rights can open it again at once.
TEST_F(Ctl, EveryEndDuringAFingerWaitCancelsTheCaptureAndGivesThePortBack) {
    struct Case {
        const char* what;
        std::function<void(ChildProcess&)> end;
        int exitCode;
        bool outputSeen;  // the program's output still reaches its reader
    };
    const Case cases[] = {
        {"Ctrl+C", [](ChildProcess& ctl) { ctl.Signal(SIGINT); }, 130, true},
        {"SIGTERM", [](ChildProcess& ctl) { ctl.Signal(SIGTERM); }, 143, true},
        {"a closed terminal", [](ChildProcess& ctl) { ctl.Signal(SIGHUP); }, 129, true},
        {"SIGPIPE sent", [](ChildProcess& ctl) { ctl.Signal(SIGPIPE); }, 141, true},
        {"| head -c1", [](ChildProcess& ctl) { ctl.CloseOutput(); }, 141, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshModule();
        NoFingerComes();
        ChildProcess ctl(QUILLONCTL_BINARY, Args({"verify", "1"}));
        ASSERT_TRUE(ctl.WaitForOutput("Input your finger\n", 10s));
        ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
        EXPECT_FALSE(PortFreeForAnOrdinaryUser()) << "held while quillonctl runs";
        c.end(ctl);
        EXPECT_EQ(ctl.Wait(10s), c.exitCode) << ctl.Errors();
        if (c.outputSeen) {
            EXPECT_EQ(ctl.Output(), "Input your finger\nResult : FP Cancel Success.\n");
        }
        EXPECT_EQ(ctl.Errors(), "");
        EXPECT_EQ(CodesSent(), (std::vector<std::uint16_t>{CMD_VERIFY, CMD_FP_CANCEL}));
        EXPECT_FALSE(FingerJobPending());
        EXPECT_TRUE(PortFreeForAnOrdinaryUser());
    }
}

// The cancel's answers are waited for a while; a second Ctrl+C ends that wait too.
TEST_F(Ctl, ASecondSignalEndsTheWaitForTheCancelsAnswers) {
    NoFingerComes();
    ChildProcess ctl(QUILLONCTL_BINARY, Args({"verify", "1"}));
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    sim::Fault silent = sim::Fault::Of(sim::FaultKind::Silent);
    silent.times = -1;
    OnModule([&](sim::ModuleEngine& engine) { engine.InjectFault(silent); });
    ctl.Signal(SIGINT);
    ASSERT_TRUE(m_module->WaitUntil(
        [](sim::ModuleEngine& engine) { return engine.ReceivedPackets().back().code == CMD_FP_CANCEL; }, 10s));
    ctl.Signal(SIGINT);
    // Before the bound on the cancel's answers (5 s) would have ended it.
    EXPECT_EQ(ctl.Wait(4s), 130);
    EXPECT_TRUE(PortFreeForAnOrdinaryUser());
}

// Waits on anything but a finger end at once too, wherever they are.
TEST_F(Ctl, EveryWaitEndsPromptlyOnASignal) {
    const std::string fifo = Path("commands.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string burnIn;
    for (int i = 0; i < 3000; ++i) {
        burnIn += "get-fw-version\n";
    }
    std::ofstream(Path("burn-in.txt")) << burnIn;
    sim::Fault silent = sim::Fault::Of(sim::FaultKind::Silent);
    silent.times = -1;

    struct Case {
        const char* what;
        std::vector<std::string> words;
        bool keepInputOpen;
        std::function<bool(ChildProcess&)> waiting;  // it is in the wait now
        int signal;
    };
    const Case cases[] = {
        {"a run file from a FIFO without a writer",
         {"run", fifo},
         false,
         [](ChildProcess& ctl) { return TakesSignals(ctl.Pid()); },
         SIGINT},
        {"a run file from a standard input that sends nothing",
         {"run", "-"},
         true,
         [](ChildProcess& ctl) { return TakesSignals(ctl.Pid()); },
         SIGTERM},
        {"output into a full pipe",
         {"run", Path("burn-in.txt")},
         false,
         [](ChildProcess& ctl) { return ctl.PendingOutput() >= 60000; },
         SIGHUP},
        {"an answer on a silent line",
         {"get-fw-version"},
         false,
         [&](ChildProcess&) {
             return m_module->WithEngine([](sim::ModuleEngine& engine) { return !engine.ReceivedPackets().empty(); });
         },
         SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshModule();
        if (c.words[0] == "get-fw-version") {
            OnModule([&](sim::ModuleEngine& engine) { engine.InjectFault(silent); });
        }
        ChildProcess ctl(QUILLONCTL_BINARY, Args(c.words), {}, c.keepInputOpen);
        ASSERT_TRUE(Eventually([&] { return c.waiting(ctl); }, 20s));
        ctl.Signal(c.signal);
        // Well before any time-out of the line (15 s), and without end where nothing else would end it.
        EXPECT_EQ(ctl.Wait(5s), 128 + c.signal);
        EXPECT_TRUE(PortFreeForAnOrdinaryUser());
    }
}

// --max-time bounds the whole work as curl's does: a capture that waits is cancelled, and the program says
// so and ends with the line's code.
TEST_F(Ctl, MaxTimeEndsWhatTheModuleWouldNotEnd) {
    struct Case {
        const char* what;
        std::function<void(sim::ModuleEngine&)> module;
        std::vector<std::string> words;
        std::vector<std::uint16_t> sent;
    };
    const Case cases[] = {
        {"a finger that never comes",
         [](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); },
         {"--max-time", "0.5", "verify", "1"},
         {CMD_VERIFY, CMD_FP_CANCEL}},
        {"Identify Free left running",
         [](sim::ModuleEngine&) {},
         {"--max-time", "0.5", "identify-free"},
         {CMD_IDENTIFY_FREE, CMD_FP_CANCEL}},
        {"a silent line",
         [](sim::ModuleEngine& engine) {
             sim::Fault silent = sim::Fault::Of(sim::FaultKind::Silent);
             silent.times = -1;
             engine.InjectFault(silent);
         },
         {"--max-time", "0.5", "get-fw-version"},
         {CMD_GET_FW_VERSION}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshModule();
        OnModule(c.module);
        ChildProcess ctl(QUILLONCTL_BINARY, Args(c.words));
        EXPECT_EQ(ctl.Wait(10s), 3);
        EXPECT_NE(ctl.Errors().find("the time limit (--max-time 0.5 s) passed"), std::string::npos) << ctl.Errors();
        EXPECT_EQ(CodesSent(), c.sent);
        EXPECT_FALSE(FingerJobPending());
    }
}

}  // namespace
