/*
 * Runs quillonctl against the fixture's simulated module and checks its printed texts, exit codes,
 * JSON events, packet log and run files. The exit codes seen here are 0 for success, 1 for the
 * module's refusal, 2 for a mistake in the words given, 3 for a failure of the line or port, and 4
 * for a file that cannot be read or written. The fixture's module keeps its state from one Run to
 * the next within a test. CodesSent accumulates every command code it received, so a test can
 * prove that nothing was sent.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/ResultCodes.h"
#include "simulator/Templates.h"
#include "tests/cli/CtlFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

TEST_F(Ctl, CommandsPrintTheDialogsTextsAndExitWithTheModulesVerdict) {
    struct Case {
        std::vector<std::string> words;
        std::string output;
        int exitCode;
    };
    // The cases run in order against one module, so their order matters: the second clear-template
    // 3 fails only because the first one emptied that slot.
    const Case cases[] = {
        {{"get-fw-version"}, "Result : Success\nFirmware Version: 1.2\n", 0},
        {{"get-template-status", "2"}, "Result : Success\nStatus : Not Empty\n", 0},
        {{"verify", "1"}, "Input your finger\nRelease your finger\nResult : Success\nTemplate No : 1\n", 0},
        // Refused at once: the module never asked for a finger.
        {{"verify", "9"}, "Result : Fail\nThis Template is Already Empty\n", 1},
        {{"set-baudrate", "57600"},
         "Result : Success\nBaudRate: 57600\nYou need to restart unit before the new setting will take effect.\n",
         0},
        {{"get-device-name"}, "Result : Success.\nDevice ID : QUILLON-SIM\n", 0},
        // A response without words is shown by its fields: AA+55+24+01+04+01 = 0x129.
        {{"led", "on"}, "RCM 0124  RET 0000  DAT 0001  CKS 0129\n", 0},
        {{"test-connection"}, "Result : Success\n", 0},
        {{"raw", "0x0112"}, "Result : Success\nFirmware Version: 1.2\n", 0},
        {{"raw", "0112"}, "Result : Success\nFirmware Version: 1.2\n", 0},  // hex, as the displays show codes
        {{"cancel"}, "Result : FP Cancel Success.\n", 0},
        {{"clear-template", "3"}, "Result : Success\nTemplate No : 3\n", 0},
        {{"clear-template", "3"}, "Result : Fail\nThis Template is Already Empty\n", 1},
    };
    for (const Case& c : cases) {
        std::string output;
        std::string errors;
        // Each command's exit code follows the module's verdict: Success gives 0, Fail gives 1.
        EXPECT_EQ(Run(c.words, &output, &errors), c.exitCode) << c.words[0] << ": " << errors;
        EXPECT_EQ(output, c.output) << c.words[0];
    }
}

// A mistake gets one message and what helps next: the command's synopsis after the dialog's own refusal,
// or a hint at the help, never the whole help. Nothing is sent.
TEST_F(Ctl, MistakesAndRefusalsSayOneThingAndAHintAndSendNothing) {
    struct Case {
        std::vector<std::string> words;
        std::string errors;
    };
    const Case cases[] = {
        {{"verify", "abc"}, "Please input a template number!(1~3000)\nUsage: quillonctl verify NUMBER"},
        {{"verify", "3abc"}, "Please input a template number!(1~3000)\nUsage: quillonctl verify NUMBER"},
        {{"verify", "3001"}, "Please input a template number again!(1~3000)\nUsage: quillonctl verify NUMBER"},
        {{"set-security-level", "9"},
         "Please input a security level again!(1~5)\nUsage: quillonctl set-security-level LEVEL"},
        {{"set-finger-time-out", "abc"},
         "Invalid Value. \nPlease input TImeOut(0-60)!\nUsage: quillonctl set-finger-time-out SECONDS"},
        {{"set-device-id"}, "Invalid Device ID. \nPlease input device ID(1-254)!\nUsage: quillonctl set-device-id ID"},
        {{"set-baudrate", "1200"}, "Invalid baudrate value!\nUsage: quillonctl set-baudrate RATE"},
        {{"authorize-device-password", "short"},
         "Invalid Device Password. \nPlease input valid device password(length=14)!\n"
         "Usage: quillonctl authorize-device-password PASSWORD"},
        {{"get-enroll-data", "--out", Path("ram.fpt")},
         "Please Run First Command 'Enroll And Store To RAM' .\n"
         "get-enroll-data needs enroll-and-store-in-ram earlier in the same run file (quillonctl run FILE)."},
        {{"read-template", "2"},
         "read-template keeps what it receives only where --out says: a file, or - for standard output\n"
         "Usage: quillonctl read-template NUMBER --out FILE|-"},
        {{"read-template", "2", "--out", ""},
         "--out needs a file name, or - for standard output\nUsage: quillonctl read-template NUMBER --out FILE|-"},
        {{"verify", "1", "2"}, "unexpected argument '2' after verify\nUsage: quillonctl verify NUMBER"},
        {{"frobnicate"}, "unknown command 'frobnicate'\nTry 'quillonctl --help'."},
        {{"get-fw-verison"},
         "unknown command 'get-fw-verison'; did you mean 'get-fw-version'?\nTry 'quillonctl --help'."},
        {{"lst-ports"}, "unknown command 'lst-ports'; did you mean 'list-ports'?\nTry 'quillonctl --help'."},
        {{"--jsno", "get-fw-version"}, "unknown option --jsno; did you mean --json?\nTry 'quillonctl --help'."},
        {{"--log", "", "get-fw-version"}, "--log needs a file name\nTry 'quillonctl --help'."},
        {{"--timeout", "1s", "get-fw-version"},
         "--timeout needs milliseconds from 1 to 600000\nTry 'quillonctl --help'."},
        {{"--enrolled", "3", "get-fw-version"}, "--enrolled is an option of --simulate\nTry 'quillonctl --help'."},
        {{"run"},
         "run needs one FILE, or - for standard input\n"
         "Usage: quillonctl [OPTION...] run [--keep-going] [--check-only] FILE|-"},
    };
    for (const Case& c : cases) {
        std::string output;
        std::string errors;
        // Every mistake ends with 2, prints the single "quillonctl: " message on standard error,
        // and leaves standard output empty.
        EXPECT_EQ(Run(c.words, &output, &errors), 2) << c.words[0];
        EXPECT_EQ(errors, "quillonctl: " + c.errors + "\n") << c.words[0];
        EXPECT_EQ(output, "") << c.words[0];
    }
    // Checked once after all cases, so no mistake in the table reached the module.
    EXPECT_TRUE(CodesSent().empty());
}

// One parser reads every option, in either form, wherever the command takes it.
TEST_F(Ctl, OptionsTakeEitherFormWhereverTheyBelong) {
    const std::string saved = Path("two.fpt");
    std::string output;
    std::string errors;
    // The binary is started directly so every option can be given in its joined --name=value form,
    // --out included after the command and before its number.
    EXPECT_EQ(ChildProcess::Run(
                  QUILLONCTL_BINARY,
                  {"--port=" + m_module->DevicePath(), "--timeout=2000", "read-template", "--out=" + saved, "2"},
                  &output, &errors),
              0)
        << errors;
    EXPECT_EQ(Contents(saved), Bytes(sim::MakeTemplate(2)));
    std::ofstream(Path("lines.txt")) << "verify 9\nget-fw-version\n";
    // --keep-going comes after FILE and still applies: verify 9 fails (exit 1), yet the next
    // line's get-fw-version is sent. The list also holds the earlier read, because CodesSent
    // accumulates across runs.
    EXPECT_EQ(Run({"run", Path("lines.txt"), "--keep-going"}, &output, &errors), 1) << errors;
    EXPECT_EQ(CodesSent(), (std::vector<std::uint16_t>{CMD_READ_TEMPLATE, CMD_VERIFY, CMD_GET_FW_VERSION}));
}

TEST_F(Ctl, EnrollFollowsEveryPromptOfItsSeries) {
    OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetAutoFinger(7); });  // a finger not enrolled
    std::string output;
    // Enrolling walks the three-touch series: Input, then Two More, then One More, each followed
    // by Release, before the result.
    ASSERT_EQ(Run({"enroll", "5"}, &output), 0);
    EXPECT_EQ(output,
              "Input your finger\nRelease your finger\nTwo More\nRelease your finger\nOne More\n"
              "Release your finger\nResult : Success\nTemplate No : 5\n");
}

TEST_F(Ctl, TemplateTravelsThroughAFileAndABadFileSendsNothing) {
    const std::string saved = Path("two.fpt");
    std::string output;
    ASSERT_EQ(Run({"read-template", "2", "--out", saved}, &output), 0);
    EXPECT_EQ(output, "Result : Success\nTemplate No : 2\nSuccess to save template file\n");
    // The file holds exactly the simulator's template for slot 2, byte for byte.
    EXPECT_EQ(Contents(saved), Bytes(sim::MakeTemplate(2)));

    ASSERT_EQ(Run({"write-template", "9", saved}, &output), 0);
    EXPECT_EQ(output, "Result : Success\nTemplate No : 9\n");
    // Writing slot 2's file to slot 9 must leave slot 9 equal to template 2, which shows the file
    // carries no slot of its own that overrides the argument.
    EXPECT_TRUE(m_module->WithEngine(
        [](sim::ModuleEngine& engine) { return engine.State().templateSlots[9] == sim::MakeTemplate(2); }));

    const std::string broken = Path("broken.fpt");
    std::ofstream(broken, std::ios::binary) << std::string(10, 'x');
    // The count is taken before the bad files, so an unchanged count shows both were refused
    // before anything went to the module.
    const std::size_t sent = CodesSent().size();
    std::string errors;
    // Ten bytes of 'x' are not a template, and a file's content error exits 4 like a missing file
    // does.
    EXPECT_EQ(Run({"write-template", "10", broken}, &output, &errors), 4);
    EXPECT_NE(errors.find("Invalid template data !"), std::string::npos) << errors;
    EXPECT_EQ(Run({"verify-downloaded-feature-with-captured-fp", Path("missing.fpt")}, &output, &errors), 4);
    EXPECT_NE(errors.find("Fail to open the template file !"), std::string::npos) << errors;
    EXPECT_EQ(CodesSent().size(), sent);
    // This read does reach the module: only saving its result fails, and that still exits 4.
    EXPECT_EQ(Run({"read-template", "2", "--out", Path("no-such-folder/t.fpt")}, &output, &errors), 4);
    EXPECT_NE(errors.find("Fail to save template file"), std::string::npos) << errors;
}

TEST_F(Ctl, JsonLinesParseBackIntoPacketsEventsAndAResult) {
    std::string output;
    ASSERT_EQ(Run({"--json", "verify", "1"}, &output), 0);
    std::vector<QJsonObject> objects;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        // Each output line must be one complete JSON object; a line that fails to parse stops the
        // test.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        objects.push_back(document.object());
    }
    // The command, the first answer, the prompt it shows to be a cue, that answer's words, the last answer,
    // the result.
    ASSERT_EQ(objects.size(), 6u) << output;
    EXPECT_EQ(objects[0]["direction"].toString(), "sent");
    EXPECT_EQ(objects[0]["name"].toString(), "Verify");
    // The sent packet's hex is logged in full, spaced bytes, upper case.
    EXPECT_EQ(objects[0]["hex"].toString(), "55 AA 01 01 02 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 01");
    EXPECT_EQ(objects[1]["direction"].toString(), "received");
    // The answer's own text is "Release your finger", while the prompt event that follows shows
    // the cue it stands for.
    EXPECT_EQ(objects[1]["result"].toString(), "Release your finger");
    EXPECT_EQ(objects[2]["event"].toString(), "prompt");
    EXPECT_EQ(objects[2]["text"].toString(), "Input your finger");
    EXPECT_EQ(objects[3]["event"].toString(), "prompt");
    EXPECT_EQ(objects[4]["ret"].toString(), "0000");
    EXPECT_EQ(objects[5]["event"].toString(), "result");
    EXPECT_EQ(objects[5]["exit_code"].toInt(), 0);
    // The result event keeps the dialog's CRLF line ends, where the plain text output uses LF.
    EXPECT_EQ(objects[5]["text"].toString(), "Result : Success\r\nTemplate No : 1");
}

TEST_F(Ctl, RunStopsAtItsFailingLineUnlessToldToGoOn) {
    const std::string script = "# a burn-in\n\nget-fw-version\nverify 9\nget-enroll-count\n";
    std::string output;
    std::string errors;
    EXPECT_EQ(Run({"run", "-"}, &output, &errors, script), 1);
    EXPECT_NE(errors.find("line 4: exit code 1"), std::string::npos) << errors;
    EXPECT_EQ(CodesSent(), (std::vector<std::uint16_t>{CMD_GET_FW_VERSION, CMD_VERIFY}));

    const std::string file = Path("script.txt");
    std::ofstream(file) << script;
    EXPECT_EQ(Run({"run", file, "--keep-going"}, &output, &errors), 1);
    // Each result line says which line of the file it answers.
    EXPECT_NE(output.find("line 3: Result : Success\nline 3: Firmware Version: 1.2\n"), std::string::npos) << output;
    EXPECT_NE(output.find("line 4: Result : Fail\nline 4: This Template is Already Empty\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("line 5: Result : Success\nline 5: Enroll Count : 3\n"), std::string::npos) << output;
}

TEST_F(Ctl, RunKeepsTheEnrolmentMarkBetweenItsLines) {
    const std::string record = Path("ram.fpt");
    std::string errors;
    // Both lines run in one process, so the enrolment mark set by the first line lets
    // get-enroll-data through. Alone, the mistake table shows that command is refused.
    EXPECT_EQ(Run({"run", "-"}, nullptr, &errors, "enroll-and-store-in-ram\nget-enroll-data --out " + record + "\n"), 0)
        << errors;
    EXPECT_EQ(Contents(record), Bytes(sim::MakeTemplate(1)));
}

TEST_F(Ctl, FailuresOfTheLineExitThree) {
    std::string errors;
    // A port that does not exist exits 3 with the dialog's message plus the system's reason.
    EXPECT_EQ(
        ChildProcess::Run(QUILLONCTL_BINARY, {"--port", "/dev/quillon-missing", "get-fw-version"}, nullptr, &errors),
        3);
    EXPECT_NE(errors.find("Failed to open /dev/quillon-missing port!"), std::string::npos) << errors;
    EXPECT_NE(errors.find("does not exist"), std::string::npos) << errors;

    OnModule([](sim::ModuleEngine& engine) {
        engine.InjectFault(sim::Fault::Rejecting(ERR_INTERNAL).For(CMD_TEST_CONNECTION));
    });
    // --check sends Test Connection before the command, so rejecting only that code makes
    // get-fw-version fail with exit 3 too.
    EXPECT_EQ(Run({"--check", "get-fw-version"}, nullptr, &errors), 3);
    EXPECT_NE(errors.find("Fail in communicating with the device !"), std::string::npos) << errors;

    OnModule([](sim::ModuleEngine& engine) { engine.InjectFault(sim::Fault::Of(sim::FaultKind::CorruptChecksum)); });
    // An answer with a bad checksum counts as no answer: again a failure of the line.
    EXPECT_EQ(Run({"get-fw-version"}, nullptr, &errors), 3);
    EXPECT_NE(errors.find("Fail to receive response!"), std::string::npos) << errors;
}

TEST_F(Ctl, PacketLogKeepsEveryPacketAndMasksThePassword) {
    const std::string log = Path("packets.log");
    // Two separate runs share one log file; the four rows expected below show the second run
    // appends rather than replaces.
    ASSERT_EQ(Run({"--log", log, "set-device-password", "abcdefghijklmn"}), 0);
    ASSERT_EQ(Run({"--log", log, "clear-device-password"}), 0);
    const std::string text = Contents(log);
    std::istringstream lines(text);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 4u) << text;
    EXPECT_NE(rows[0].find("sent"), std::string::npos);
    EXPECT_NE(rows[0].find("Set Device Password"), std::string::npos);
    // The 14 password bytes are masked as ** in the logged packet, while the header bytes stay
    // readable.
    EXPECT_NE(rows[0].find("55 AA 26 01 0E 00 ** ** ** ** ** ** ** ** ** ** ** ** ** ** 00 00"), std::string::npos);
    // These are the ASCII hex bytes of the password's first letters; finding them anywhere in the
    // log would mean a packet was written unmasked.
    EXPECT_EQ(text.find("61 62 63"), std::string::npos) << "no byte of the password";
    EXPECT_NE(rows[1].find("received"), std::string::npos);
    EXPECT_NE(rows[1].find("RET 0000"), std::string::npos);
    EXPECT_NE(rows[1].find("Result : Success."), std::string::npos);
    // Row 3 is checked for the clearing command's name, and row 2 is not checked at all.
    EXPECT_NE(rows[3].find("Clear Device Password"), std::string::npos);
}

// A plain TEST without the fixture, so no simulated module exists: each of these words must work
// with no device.
TEST(CtlProgram, HelpAndVersionNeedNoDevice) {
    std::string output;
    EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, {"--help"}, &output), 0);
    EXPECT_NE(output.find("identify-downloaded-feature-with-captured-fp FILE FILE"), std::string::npos);
    EXPECT_NE(output.find("128+N  ended by signal N: 130 Ctrl+C (SIGINT), 143 SIGTERM, 129 SIGHUP"), std::string::npos);
    EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, {"--version"}, &output), 0);
    EXPECT_EQ(output.rfind("quillonctl ", 0), 0u);
    // Whatever serial devices this machine has, each listed one is a COM name with its device.
    EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, {"list-ports"}, &output), 0);
    // An empty list passes, and every line that is listed must start with COM and name a /dev/
    // device.
    std::istringstream ports(output);
    for (std::string line; std::getline(ports, line);) {
        EXPECT_EQ(line.rfind("COM", 0), 0u) << line;
        EXPECT_NE(line.find("/dev/"), std::string::npos) << line;
    }
    std::string errors;
    // An unknown option exits 2, even with no command after it.
    EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, {"--bogus"}, &output, &errors), 2);
    EXPECT_NE(errors.find("unknown option --bogus"), std::string::npos);
}

}  // namespace
