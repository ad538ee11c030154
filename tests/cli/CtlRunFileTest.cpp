/*
 * Tests the run-file checker and the run command built on it. CheckRunFile turns a whole file's
 * text into RunLine commands and fills a list of LineProblem entries, one per bad line. The first
 * test runs a table of files through it and compares the rendered problems and the number of
 * commands kept. The second runs quillonctl's run in-process and as a child process with
 * --check-only, and shows that a single bad line means no packet reaches the module.
 */
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "cli/commands/RunFile.h"
#include "simulator/Templates.h"
#include "tests/cli/CtlFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

// Renders each problem as "number: text" plus a newline, in the order given, so a whole list
// compares as one string and a failure shows every line; an empty list gives "".
std::string Problems(const std::vector<LineProblem>& problems) {
    std::string text;
    for (const LineProblem& problem : problems) {
        text += std::to_string(problem.number) + ": " + problem.text + "\n";
    }
    return text;
}

// Every line is checked as it would run, before anything is sent; each bad one is named with its number and
// a short reason.
TEST_F(Ctl, RunFileIsCheckedWholeBeforeTheFirstPacket) {
    const std::string saved = Path("saved.fpt");
    const std::string missing = Path("missing.fpt");
    std::ofstream(Path("good.fpt"), std::ios::binary) << Bytes(sim::MakeTemplate(4));
    struct Case {
        const char* what;
        std::string file;
        std::string problems;
        std::size_t commands;
    };
    const Case cases[] = {
        {"good lines, comments, blanks and CRLF", "# provision\r\n\r\nset-device-id 7\r\nverify 3\r\nled on\n", "", 3},
        {"names, arguments and ranges",
         "get-fw-verison\nverify 3abc\nverify\nset-finger-time-out abc\nfrobnicate x\nverify 1 2\nverify \"3\n",
         "1: unknown command 'get-fw-verison'; did you mean 'get-fw-version'?\n"
         "2: Please input a template number!(1~3000)\nUsage: verify NUMBER\n"
         "3: Please input a template number!(1~3000)\nUsage: verify NUMBER\n"
         "4: Invalid Value. \nPlease input TImeOut(0-60)!\nUsage: set-finger-time-out SECONDS\n"
         "5: unknown command 'frobnicate'\n"
         "6: unexpected argument '2' after verify\nUsage: verify NUMBER\n"
         "7: a quote is not closed\n",
         0},
        {"template files no earlier line writes",
         "write-template 9 " + missing + "\nread-template 2 --out " + saved + "\nwrite-template 9 " + saved +
             "\nwrite-template 10 " + Path("good.fpt") + "\n",
         "1: Fail to open the template file !\nNo such file or directory\n" + missing + "\n", 3},
        {"the enrolment rule along the file",
         "get-enroll-data --out a.fpt\nenroll-and-store-in-ram\nled off\nget-enroll-data --out b.fpt\n"
         "get-fw-version\nget-enroll-data --out c.fpt\n",
         "1: Please Run First Command 'Enroll And Store To RAM' .\n"
         "6: Please Run First Command 'Enroll And Store To RAM' .\n",
         4},
        {"bytes that are not lines of text",
         "\xEF\xBB\xBFget-fw-version\n" + std::string("verify\0 1\n", 10) + "verify 1\n" +
             std::string(std::size_t{10} * 1024 * 1024, 'x') + "\n",
         "1: begins with a byte-order mark: save the file as plain text without one\n"
         "2: holds a NUL byte at column 7: this is not a text file\n"
         "4: is 10485760 bytes long; a line holds at most 4096\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LineProblem> problems;
        // problems starts empty for each case and is filled through the reference, alongside the
        // returned lines.
        const std::vector<RunLine> lines = CheckRunFile(c.file, problems);
        EXPECT_EQ(Problems(problems), c.problems);
        EXPECT_EQ(lines.size(), c.commands);
    }
}

// A file with a bad line sends nothing at all; --check-only checks and opens no port.
TEST_F(Ctl, RunFileWithABadLineSendsNothing) {
    const std::string file = Path("provision.txt");
    std::ofstream(file) << "set-device-id 7\nset-security-level 4\nset-finger-time-out 20s\nget-device-name\n";
    std::string output;
    std::string errors;
    EXPECT_EQ(Run({"run", file}, &output, &errors), 2);
    EXPECT_EQ(errors,
              "quillonctl: line 3: Invalid Value. \nPlease input TImeOut(0-60)!\nUsage: set-finger-time-out SECONDS\n");
    EXPECT_EQ(output, "");
    EXPECT_TRUE(CodesSent().empty());

    const std::vector<std::string> checkOnly = {"--port", "/dev/quillon-missing", "run", "--check-only", file};
    // The port path is never opened under --check-only, so the exit code 2 comes from the bad line
    // alone.
    EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, checkOnly, &output, &errors), 2);
    // std::ofstream truncates by default, so the file now holds "20" in place of "20s" and nothing
    // else changes.
    std::ofstream(file) << "set-device-id 7\nset-security-level 4\nset-finger-time-out 20\nget-device-name\n";
    EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, checkOnly, &output, &errors), 0) << errors;
    EXPECT_EQ(output + errors, "");
    EXPECT_EQ(Run({"run", file}, &output, &errors), 0) << errors;
    // One code per line of the file: four lines, four packets.
    EXPECT_EQ(CodesSent().size(), 4u);
}

}  // namespace
