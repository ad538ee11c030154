#include <sys/stat.h>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "simulator/Templates.h"
#include "tests/cli/CtlFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What follows the port's device on a silent line, as a pattern: the rate, the wait of --timeout 300, where
// to look.
std::string SilenceOnPort() {
    return " at 115200 baud: no answer in [01]\\.[0-9] s\\. 'quillonctl scan' finds which port and rate a module "
           "answers on; '--baud auto' finds this one's rate\\.";
}

sim::Fault SilentFromNowOn() {
    sim::Fault silent = sim::Fault::Of(sim::FaultKind::Silent);
    silent.times = -1;
    return silent;
}

// Short of descriptors wherever that happens, quillonctl says so and ends with the line's code.
TEST_F(Ctl, OutOfFileDescriptorsIsAClearFailureNeverACrash) {
    bool shortSeen = false;
    for (int limit = 4; limit <= 12; ++limit) {
        SCOPED_TRACE("descriptors: " + std::to_string(limit));
        std::string errors;
        // Only the standard descriptors are passed on, whatever runs the test holds open.
        const int code = Shell(
            "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done; "
            "ulimit -n " +
                std::to_string(limit) + "; exec \"$CTL\" --port \"$PORT\" get-fw-version",
            nullptr, &errors);
        if (code == 3) {
            shortSeen = true;
            EXPECT_NE(errors.find("Too many open files"), std::string::npos) << errors;
        } else {
            EXPECT_EQ(code, 0) << errors;
        }
    }
    EXPECT_TRUE(shortSeen);
}

// A packet log that cannot be written is a failure with its reason, found before the port is opened where
// it can be, and at its first line otherwise; a run stops there.
TEST_F(Ctl, PacketLogThatCannotBeWrittenFailsWithItsReason) {
    const std::string fifo = Path("log.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string log;
        std::string reason;
        std::vector<std::uint16_t> sent;
    };
    const Case cases[] = {
        {fifo, "no program reads it", {}},
        {m_folder.string(), "Is a directory", {}},
        {Path("no-such-folder/packets.log"), "No such file or directory", {}},
        {"/dev/full", "No space left on device", {CMD_GET_FW_VERSION}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        FreshModule();
        std::string errors;
        ChildProcess ctl(QUILLONCTL_BINARY, Args({"--log", c.log, "run", "-"}), "get-fw-version\nget-fw-version\n");
        EXPECT_EQ(ctl.Wait(10s), 4);
        EXPECT_NE(ctl.Errors().find("cannot write the packet log " + c.log + ": " + c.reason), std::string::npos)
            << ctl.Errors();
        EXPECT_EQ(CodesSent(), c.sent);
    }
}

// A write error on standard output is reported and ends with 4, as the core tools do.
TEST_F(Ctl, StandardOutputThatCannotBeWrittenFailsWithItsReason) {
    struct Case {
        const char* redirection;
        const char* reason;
    };
    const Case cases[] = {
        {">/dev/full", "No space left on device"},
        {">&-", "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirection);
        std::string errors;
        EXPECT_EQ(Shell("\"$CTL\" --port \"$PORT\" get-fw-version " + std::string(c.redirection), nullptr, &errors), 4);
        EXPECT_EQ(errors, "quillonctl: write error on standard output: " + std::string(c.reason) + "\n");
    }
}

// A run file that cannot be read is an error with its reason, before any port is opened.
TEST_F(Ctl, RunInputThatCannotBeReadFailsWithItsReasonBeforeThePortIsOpened) {
    struct Case {
        std::string run;
        std::string errors;
    };
    const std::string folder = m_folder.string();
    const Case cases[] = {
        {"run '" + folder + "'", "cannot read " + folder + ": Is a directory"},
        {"run missing.txt", "cannot read missing.txt: No such file or directory"},
        {"run - <&-", "cannot read standard input: Bad file descriptor"},
        {"run - <'" + folder + "'", "cannot read standard input: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        std::string output;
        std::string errors;
        EXPECT_EQ(Shell("\"$CTL\" --port /dev/quillon-missing " + c.run, &output, &errors), 2);
        EXPECT_EQ(errors, "quillonctl: " + c.errors + "\n");
        EXPECT_EQ(output, "");
    }
}

// A save that fails says why; a template that fails its own checksum is no backup, and is said to be none.
TEST_F(Ctl, ReceivedTemplatesAreKeptOnlyAsTheyAre) {
    fs::create_directory(Path("a-folder"));
    struct Case {
        std::string out;
        std::string reason;
    };
    const Case cases[] = {
        {Path("no-such-folder/t.fpt"), "No such file or directory"},
        {Path("a-folder"), "Is a directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(Run({"read-template", "2", "--out", c.out}, nullptr, &errors), 4) << c.out;
        EXPECT_EQ(errors, "quillonctl: Fail to save template file\n" + c.reason + "\n" + c.out + "\n");
    }

    std::string output;
    std::string result;
    ASSERT_EQ(Run({"read-template", "2", "--out", "-"}, &output, &result), 0);
    EXPECT_EQ(result, "Result : Success\nTemplate No : 2\n");  // standard output is the data's alone
    const TemplateRecord two = sim::MakeTemplate(2);
    std::istringstream hex(output);
    std::string bytes;
    for (unsigned byte = 0; hex >> std::hex >> byte;) {
        bytes += static_cast<char>(byte);
    }
    EXPECT_EQ(bytes, Bytes(two)) << output;

    TemplateRecord broken = sim::MakeTemplate(5);
    broken.back() ^= 0x01;
    OnModule([&](sim::ModuleEngine& engine) { engine.State().templateSlots.Store(5, broken); });
    const std::string backup = Path("five.fpt");
    std::ofstream(backup, std::ios::binary) << Bytes(sim::MakeTemplate(5));
    std::string errors;
    EXPECT_EQ(Run({"read-template", "5", "--out", backup}, &output, &errors), 1);
    EXPECT_EQ(output, "Result : Success\nTemplate No : 5\n");
    EXPECT_EQ(errors,
              "quillonctl: The template received fails its checksum: it cannot be written back to a module. "
              "It was saved as " +
                  backup + ".bad\n");
    EXPECT_EQ(Contents(backup), Bytes(sim::MakeTemplate(5))) << "the good backup stays";
    EXPECT_EQ(Contents(backup + ".bad"), Bytes(broken));
}

// A failure of the line says one thing: the line's own message where it gave one, else that no answer was
// taken. Here in the phases a handler runs itself: the data packet of Read Template.
TEST_F(Ctl, AFailedPhaseSaysExactlyOneThing) {
    struct Case {
        sim::FaultKind fault;
        std::string errors;  // a pattern; PORT stands for the module's device
    };
    const Case cases[] = {
        {sim::FaultKind::Silent, "Please check connection with the device !\nPORT" + SilenceOnPort()},
        {sim::FaultKind::CorruptChecksum, "Fail to receive response! \n Please check the connection to target\\."},
    };
    for (const Case& c : cases) {
        FreshModule();
        sim::Fault fault = sim::Fault::Of(c.fault).For(CMD_READ_TEMPLATE);
        fault.after = 1;  // the command's answer comes; its data packet does not, or comes broken
        OnModule([&](sim::ModuleEngine& engine) { engine.InjectFault(fault); });
        std::string errors;
        EXPECT_EQ(Run({"--timeout", "300", "read-template", "2", "--out", Path("t.fpt")}, nullptr, &errors), 3);
        const std::string pattern = std::regex_replace(c.errors, std::regex("PORT"), m_module->DevicePath());
        EXPECT_TRUE(std::regex_match(errors, std::regex("quillonctl: " + pattern + "\n"))) << errors;
    }
}

// A silent port is learnt within the time-out the script chose, not the 15 s of the dialog.
TEST_F(Ctl, TimeoutIsTheUsersChoice) {
    OnModule([](sim::ModuleEngine& engine) { engine.InjectFault(SilentFromNowOn()); });
    ChildProcess ctl(QUILLONCTL_BINARY, Args({"--timeout", "300", "get-fw-version"}));
    EXPECT_EQ(ctl.Wait(5s), 3);
    EXPECT_TRUE(std::regex_match(ctl.Errors(), std::regex("quillonctl: Please check connection with the device !\n" +
                                                          m_module->DevicePath() + SilenceOnPort() + "\n")))
        << ctl.Errors();
}

// A slow module answers slot 5's read after quillonctl gave up on it, while the next quillonctl reads slot
// 7: that one never takes slot 5's template for its own, whenever the late answer comes.
TEST_F(Ctl, ALateAnswerToAnEarlierRunIsNeverTakenForTheNextOnesAnswer) {
    OnModule([](sim::ModuleEngine& engine) {
        engine.State().templateSlots.Store(5, sim::MakeTemplate(5));
        engine.State().templateSlots.Store(7, sim::MakeTemplate(7));
        engine.InjectFault(sim::Fault::Late(2000).For(CMD_READ_TEMPLATE));
    });
    EXPECT_EQ(Run({"--timeout", "300", "read-template", "5", "--out", Path("five.fpt")}), 3);
    std::string output;
    std::string errors;
    const int exitCode = Run({"read-template", "7", "--out", Path("seven.fpt")}, &output, &errors);
    if (exitCode == 0) {
        EXPECT_EQ(Contents(Path("seven.fpt")), Bytes(sim::MakeTemplate(7)));
    } else {
        EXPECT_EQ(exitCode, 1) << errors;
        EXPECT_NE(output.find("The template came for slot 5, not for slot 7"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(m_folder / "seven.fpt"));
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder / "five.fpt"));
}

std::vector<QJsonObject> JsonLines(const std::string& output) {
    std::vector<QJsonObject> objects;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        objects.push_back(document.object());
    }
    return objects;
}

// With --json the last word is always one result event with the program's exit code: after a module's
// verdict, after any error, after a cancel the module never answered; a run's lines come first.
TEST_F(Ctl, JsonAlwaysEndsWithOneResult) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::string input;
        int exitCode;
        std::function<void()> before;
        std::function<void(ChildProcess&)> during;
    };
    const Case cases[] = {
        {"a module's failure", {"--json", "verify", "9"}, "", 1, nullptr, nullptr},
        {"a refusal", {"--json", "verify", "3abc"}, "", 2, nullptr, nullptr},
        {"a usage error", {"--bogus", "--json", "get-fw-version"}, "", 2, nullptr, nullptr},
        {"a failed line",
         {"--json", "--timeout", "300", "get-fw-version"},
         "",
         3,
         [this] { OnModule([](sim::ModuleEngine& engine) { engine.InjectFault(SilentFromNowOn()); }); },
         nullptr},
        {"a run", {"--json", "run", "-", "--keep-going"}, "get-fw-version\nverify 9\n", 1, nullptr, nullptr},
        {"a cancel never answered",
         {"--json", "verify", "1"},
         "",
         130,
         nullptr,
         [this](ChildProcess& ctl) {
             ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
             OnModule([](sim::ModuleEngine& engine) { engine.InjectFault(SilentFromNowOn()); });
             ctl.Signal(SIGINT);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshModule();
        NoFingerComes();
        if (c.before) {
            c.before();
        }
        ChildProcess ctl(QUILLONCTL_BINARY, Args(c.words), c.input);
        if (c.during) {
            c.during(ctl);
        }
        ASSERT_EQ(ctl.Wait(20s), c.exitCode) << ctl.Errors();
        const std::vector<QJsonObject> events = JsonLines(ctl.Output());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["event"].toString(), "result");
        EXPECT_EQ(events.back()["exit_code"].toInt(), c.exitCode);
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const QJsonObject& event) { return event["event"].toString() == "result"; }),
                  1);
        if (std::string(c.what) == "a run") {
            std::vector<int> lines;
            for (const QJsonObject& event : events) {
                if (event["event"].toString() == "command_result") {
                    lines.push_back(event["line"].toInt());
                }
            }
            EXPECT_EQ(lines, (std::vector<int>{1, 2}));
            EXPECT_EQ(events.back()["commands"].toInt(), 2);
            EXPECT_EQ(events.back()["failed"].toInt(), 1);
        }
    }
}

}  // namespace
