#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "protocol/CommandSet.h"
#include "tests/cli/CtlFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PtyPair.h"

namespace {

using namespace std::chrono_literals;

// A silent port keeps the old words and adds where it waited, at which rate, how long, and where to look:
// for a command and for the conformance run.
TEST_F(Ctl, ASilentPortIsNamedWithItsRateAndTheTimeWaited) {
    PtyPair port;  // nothing answers behind it
    const std::string hint =
        " at 115200 baud: no answer in [01]\\.[0-9] s\\. 'quillonctl scan' finds which port and "
        "rate a module answers on; '--baud auto' finds this one's rate\\.\n";
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--port", port.DevicePath(), "--timeout", "300", "get-fw-version"},
         "quillonctl: Please check connection with the device !\n" + port.DevicePath() + hint},
        {{"--port", port.DevicePath(), "--timeout", "300", "conformance"},
         "[\\s\\S]*quillonctl: No module answers on " + port.DevicePath() + ": the connection test had no answer\\.\n" +
             port.DevicePath() + hint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::string errors;
        EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, c.args, nullptr, &errors), 3);
        EXPECT_TRUE(std::regex_match(errors, std::regex(c.said))) << errors;
    }
}

// An error code the module's list does not name is told in hex, in text and in JSON; a packet cut short
// says so, and how many bytes came.
TEST_F(Ctl, AnUnnamedErrorShowsItsCodeAndACutPacketItsLength) {
    OnModule([](sim::ModuleEngine& engine) {
        sim::Fault unnamed = sim::Fault::Rejecting(0x63).For(CMD_GET_ENROLL_COUNT);
        unnamed.times = 2;
        engine.InjectFault(unnamed);
        engine.InjectFault(sim::Fault::Of(sim::FaultKind::Truncate, 10).For(CMD_GET_FW_VERSION));
    });
    std::string output;
    std::string errors;
    EXPECT_EQ(Run({"get-enroll-count"}, &output, &errors), 1);
    EXPECT_EQ(output, "Result : Fail\nFail (error code 0x63)\n");
    EXPECT_EQ(Run({"--json", "get-enroll-count"}, &output, &errors), 1);
    EXPECT_NE(output.find(R"json("text":"Result : Fail\r\nFail (error code 0x63)")json"), std::string::npos) << output;

    EXPECT_EQ(Run({"--timeout", "300", "get-fw-version"}, &output, &errors), 3);
    EXPECT_EQ(errors,
              "quillonctl: Fail to receive response! \n Please check the connection to target.\n"
              "The answer was cut: 10 of 24 bytes came.\n");
}

// "--log -" and -v put the packet log on standard error, never into a file named "-"; "--out -" leaves
// standard output to the data alone, the result going to standard error.
TEST_F(Ctl, DashMeansAStandardStreamForTheLogAndTheData) {
    for (const std::string& asked : {std::string("--log -"), std::string("-v")}) {
        SCOPED_TRACE(asked);
        std::string output;
        std::string errors;
        EXPECT_EQ(Shell("\"$CTL\" --port \"$PORT\" " + asked + " get-fw-version", &output, &errors), 0);
        EXPECT_EQ(output, "Result : Success\nFirmware Version: 1.2\n");
        EXPECT_NE(errors.find("Get F/W Version"), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(Path("-")));
    }
    std::string output;
    std::string errors;
    EXPECT_EQ(Run({"read-template", "2", "--out", "-"}, &output, &errors), 0);
    EXPECT_TRUE(std::regex_match(output, std::regex("(([0-9A-F]{2} ){15}[0-9A-F]{2}\n){31}[0-9A-F]{2} [0-9A-F]{2}\n")))
        << output;
    EXPECT_EQ(errors, "Result : Success\nTemplate No : 2\n");
}

// A finger prompt waits for the module: a verify it refuses at once prints its refusal alone, one it
// takes prints the prompt first, and one that waits for a finger prints it while it waits.
TEST_F(Ctl, AFingerPromptIsPrintedOnlyOnceTheModuleWaitsForAFinger) {
    std::string output;
    EXPECT_EQ(Run({"verify", "5"}, &output), 1);
    EXPECT_EQ(output.find("Input your finger"), std::string::npos) << output;
    EXPECT_EQ(Run({"verify", "1"}, &output), 0);
    EXPECT_TRUE(output.starts_with("Input your finger\nRelease your finger\n")) << output;

    NoFingerComes();
    ChildProcess waiting(QUILLONCTL_BINARY, Args({"verify", "1"}));
    EXPECT_TRUE(waiting.WaitForOutput("Input your finger\n", 5s)) << waiting.Output();
    waiting.Signal(SIGINT);
    EXPECT_EQ(waiting.Wait(10s), 128 + SIGINT);
}

// scan's columns are as wide as their longest entry: a short name and a path of any length line up under
// their headings.
TEST_F(Ctl, ScanColumnsFitTheirLongestEntry) {
    std::string output;
    std::string errors;
    ASSERT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, {"--simulate=2", "scan"}, &output, &errors), 0) << errors;
    std::istringstream lines(output);
    std::string heading;
    std::getline(lines, heading);
    EXPECT_TRUE(heading.starts_with("Port  Path ")) << heading;
    const std::size_t maker = heading.find("Maker");
    int rows = 0;
    for (std::string row; std::getline(lines, row); ++rows) {
        EXPECT_EQ(row.find("simulated module"), maker) << output;
        EXPECT_EQ(row.find("/dev/"), heading.find("Path")) << output;
    }
    EXPECT_EQ(rows, 2) << output;
}

// One of a thing is said in the singular; a check-only run says in words what it found and that it sent
// nothing; get-enroll-data alone says where it can work.
TEST_F(Ctl, CountsAndChecksSayWhatTheyMean) {
    std::ofstream(Path("one.txt")) << "get-enroll-count\n";
    struct Case {
        std::vector<std::string> words;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {{"backup", Path("b"), "--slots", "1"}, 0, "\n1 template, 0 invalid\nBacked up 1 template into "},
        {{"restore", Path("b")}, 0, "\n1 of 1 template in place, 1 already there\n"},
        {{"run", "--check-only", Path("one.txt")}, 0, "1 command, all correct; nothing was sent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        std::string output;
        std::string errors;
        EXPECT_EQ(Run(c.words, &output, &errors), c.exitCode) << errors;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
    }
}

}  // namespace
