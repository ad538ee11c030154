/*
 * Runs quillonctl's conformance command through the Ctl fixture against a simulated module and
 * checks its report in text, JSON and JUnit, a fault given at start, the confirmation asked for
 * --destructive, Ctrl+C during a finger capture, and refusals of mistaken words. OnATerminal runs
 * the binary under a pseudo-terminal so its question sees a terminal, and collects what it shows
 * and its exit code by polling. Verdicts turns the text table into a map from check name to
 * verdict, the form every text check compares against.
 */
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "tests/cli/CtlFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

// The number of checks one run reports, matched against the table, the JUnit testsuite's tests
// attribute and testcase count, and the JSON check events.
constexpr int kChecks = 32;

// quillonctl on a terminal of its own, as a person at a keyboard runs it: standard input, output and error
// are the terminal.
class OnATerminal {
public:
    // Copies the words so the child can hand execv writable char pointers from them.
    explicit OnATerminal(const std::vector<std::string>& args) {
        std::vector<std::string> words = {QUILLONCTL_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        // forkpty gives the child a new terminal as its standard input, output and error, and the
        // parent the master side in m_terminal.
        m_pid = ::forkpty(&m_terminal, nullptr, nullptr, nullptr);
        // In the child, _exit(127) after a failed execv keeps it from returning into the test's
        // own code.
        if (m_pid == 0) {
            std::vector<char*> argv;
            argv.reserve(words.size() + 1);
            for (std::string& word : words) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // The pidfd becomes readable when the child exits, so Collect can poll for the exit
        // alongside the terminal's output.
        m_exited = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    }
    // With no exit code collected the child may still run, so it is killed and reaped before the
    // descriptors close, leaving neither a running program nor a zombie.
    ~OnATerminal() {
        if (!m_code) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_exited);
        ::close(m_terminal);
    }
    // Copying is deleted since two copies would close the same descriptors and kill the same child
    // twice.
    OnATerminal(const OnATerminal&) = delete;
    OnATerminal& operator=(const OnATerminal&) = delete;

    // Reads what the terminal shows until the text is there, the program has ended, or the time is up.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
        // Collect returns silently at the deadline, so the text is looked for again to give the
        // answer.
        Collect(timeout, [&] { return m_shown.find(text) != std::string::npos; });
        return m_shown.find(text) != std::string::npos;
    }
    void Type(const std::string& text) {
        // Bytes written to the master side reach the program as typed keyboard input.
        ASSERT_EQ(::write(m_terminal, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        // Returns nullopt if the program has not ended within the timeout.
        Collect(timeout, [&] { return m_code.has_value(); });
        return m_code;
    }
    const std::string& Shown() const { return m_shown; }

private:
    // Each round polls both descriptors for the time left. Output is read first; the exit is
    // reaped only in a round that read nothing, so output pending on the terminal is taken before
    // the code is recorded. A read error on the terminal also falls through to the exit check.
    void Collect(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return;
            }
            pollfd fds[2] = {{m_terminal, POLLIN, 0}, {m_exited, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(left.count()));
            char chunk[4096];
            const ssize_t got = (fds[0].revents & POLLIN) != 0 ? ::read(m_terminal, chunk, sizeof chunk) : 0;
            if (got > 0) {
                m_shown.append(chunk, static_cast<std::size_t>(got));
            } else if ((fds[1].revents & POLLIN) != 0) {
                int status = 0;
                ::waitpid(m_pid, &status, 0);
                // A signal death is reported as a shell would: 128 plus the signal, so SIGINT,
                // signal 2, gives 130.
                m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
    }

    pid_t m_pid = -1;
    int m_terminal = -1;
    // pidfd of the child; m_code, once set, tells the destructor the child is already reaped.
    int m_exited = -1;
    std::string m_shown;
    std::optional<int> m_code;
};

// The verdict of each check in the table, by its name.
std::map<std::string, std::string> Verdicts(const std::string& table) {
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        std::string verdict;
        // Only lines whose second word is one of the four verdicts count, so headings, prompts and
        // the summary are skipped; a name seen twice keeps its last verdict.
        if (words >> name >> verdict &&
            (verdict == "PASS" || verdict == "FAIL" || verdict == "WARN" || verdict == "SKIP")) {
            verdicts[name] = verdict;
        }
    }
    return verdicts;
}

// The simulated module passes every check it is asked for, and says so in every form: the table, JSON, JUnit.
TEST_F(Ctl, ConformanceOfTheSimulatedModulePassesInTheTableInJsonAndInJUnit) {
    std::string output;
    std::string errors;
    ASSERT_EQ(Run({"conformance", "--finger", "--repeat", "3", "--junit", Path("report.xml")}, &output, &errors), 0)
        << output << errors;
    EXPECT_EQ(errors, "");
    const std::map<std::string, std::string> verdicts = Verdicts(output);
    EXPECT_EQ(static_cast<int>(verdicts.size()), kChecks) << output;
    // These six are expected to SKIP in this run and all others to PASS: 26 plus 6 makes the 32 of
    // the summary line.
    const std::set<std::string> needLeave = {"delete-enrolled", "device-password", "baud-rate",
                                             "clear-all",       "standby",         "isp-mode"};
    for (const auto& [name, verdict] : verdicts) {
        EXPECT_EQ(verdict, needLeave.contains(name) ? "SKIP" : "PASS") << name;
    }
    EXPECT_NE(output.find("Input your finger\nRelease your finger\nTwo More\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\n32 checks: 26 PASS, 0 FAIL, 0 WARN, 6 SKIP\n"), std::string::npos) << output;

    QFile junit(QString::fromStdString(Path("report.xml")));
    ASSERT_TRUE(junit.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&junit);
    int testcases = 0;
    int skipped = 0;
    int failures = 0;
    // Counts start elements of each kind across the whole report and checks the testsuite's own
    // totals against the same figures.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        testcases += xml.name() == QStringLiteral("testcase") ? 1 : 0;
        skipped += xml.name() == QStringLiteral("skipped") ? 1 : 0;
        failures += xml.name() == QStringLiteral("failure") ? 1 : 0;
        if (xml.name() == QStringLiteral("testsuite")) {
            EXPECT_EQ(xml.attributes().value("tests").toInt(), kChecks);
            EXPECT_EQ(xml.attributes().value("skipped").toInt(), 6);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(testcases, kChecks);
    EXPECT_EQ(skipped, 6);
    EXPECT_EQ(failures, 0);

    // The same module again, over the same kind of line, in JSON: a check event each, then the result.
    std::string json;
    // Each output line must parse as one JSON object; last ends as the final line, which must be
    // the result event.
    ASSERT_EQ(Run({"--json", "conformance", "--repeat", "2"}, &json), 0);
    std::istringstream lines(json);
    int checks = 0;
    int packets = 0;
    QJsonObject last;
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        last = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        checks += last["event"] == QStringLiteral("check") ? 1 : 0;
        packets += last["event"] == QStringLiteral("packet") ? 1 : 0;
        if (last["check"] == QStringLiteral("timing-latency")) {
            EXPECT_EQ(last["figures"].toArray().size(), 3) << line;
        }
    }
    EXPECT_EQ(checks, kChecks);
    EXPECT_GT(packets, 100);
    EXPECT_EQ(last["event"], QStringLiteral("result"));
    EXPECT_EQ(last["command"], QStringLiteral("conformance"));
    EXPECT_EQ(last["exit_code"], 0);
    EXPECT_EQ(last["failed"], 0);
}

// A fault given to the simulated module with quillon-sim's own start option is reported by its check, with
// the packet's bytes, and the run ends with 1.
TEST_F(Ctl, ConformanceReportsAFaultGivenWithQuillonSimsStartOptions) {
    std::string output;
    // Started directly with --simulate rather than through the fixture, so the fault is given with
    // the simulated module's own start options.
    const int code = ChildProcess::Run(
        QUILLONCTL_BINARY,
        {"--simulate", "--enrolled", "3", "--fault", "bad-checksum@0x0112#1", "conformance", "--repeat", "1"}, &output);
    EXPECT_EQ(code, 1) << output;
    const std::map<std::string, std::string> verdicts = Verdicts(output);
    EXPECT_EQ(verdicts.at("frame-response"), "FAIL");
    // The expected text shows the checksum the packet carries, 011A, beside the sum of its bytes,
    // 0119.
    EXPECT_NE(output.find("Get F/W Version (0112): CKS 011A, but its bytes sum to 0119: AA 55 12 01"),
              std::string::npos)
        << output;
    // Exactly one FAIL: the bad checksum fails frame-response only, and the exit code is 1.
    EXPECT_EQ(std::count_if(verdicts.begin(), verdicts.end(), [](const auto& v) { return v.second == "FAIL"; }), 1);
}

// --destructive is asked for on the terminal: a no sends nothing, and without a terminal (or --yes) nothing
// is asked and nothing sent.
TEST_F(Ctl, DestructiveChecksAreSentOnlyAfterAYesOnTheTerminal) {
    std::string errors;
    // Without a terminal, "yes" on standard input is not taken as consent: the run ends with 2 and
    // sends nothing.
    EXPECT_EQ(Run({"conformance", "--destructive"}, nullptr, &errors, "yes\n"), 2);
    EXPECT_NE(errors.find("Confirm it on a terminal, or give --yes. Nothing was sent."), std::string::npos) << errors;
    EXPECT_TRUE(CodesSent().empty());

    {
        // In its own block, so this run is destroyed, killed if still running and its descriptors
        // closed, before the second one starts.
        OnATerminal ctl(Args({"conformance", "--destructive"}));
        ASSERT_TRUE(ctl.WaitFor("Type yes to go on: ", 10s)) << ctl.Shown();
        ctl.Type("no\n");
        EXPECT_EQ(ctl.Wait(10s), 2) << ctl.Shown();
        EXPECT_NE(ctl.Shown().find("Nothing was sent."), std::string::npos);
        EXPECT_TRUE(CodesSent().empty());
    }

    OnATerminal ctl(Args({"conformance", "--destructive", "--repeat", "1"}));
    ASSERT_TRUE(ctl.WaitFor("Type yes to go on: ", 10s)) << ctl.Shown();
    ctl.Type("yes\n");
    EXPECT_EQ(ctl.Wait(30s), 0) << ctl.Shown();
    // After a yes, clear-all runs and passes, and the module is left with nothing enrolled.
    EXPECT_NE(ctl.Shown().find("clear-all                  PASS"), std::string::npos) << ctl.Shown();
    OnModule([](sim::ModuleEngine& engine) { EXPECT_EQ(engine.State().EnrolledCount(), 0); });
}

// Ctrl+C while the module waits for the operator's finger: the capture is cancelled, what the run changed is
// put back (the duplication check it had switched off, the slot it was enrolling into), the report says what
// was done, and quillonctl ends by the signal.
TEST_F(Ctl, CtrlCDuringAFingerCheckCancelsTheCaptureAndPutsTheModuleBack) {
    // The capture is meant to stay pending, which the wait on FingerJobPending below confirms
    // before the signal is sent.
    NoFingerComes();
    ChildProcess ctl(QUILLONCTL_BINARY, Args({"conformance", "--finger", "--repeat", "1"}));
    ASSERT_TRUE(ctl.WaitForOutput("(slot 4)\nInput your finger\n", 20s)) << ctl.Output() << ctl.Errors();
    ASSERT_TRUE(m_module->WaitUntil([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); }, 10s));
    // Mid-run, the duplication check is off; the checks after the signal expect it back on.
    OnModule([](sim::ModuleEngine& engine) { EXPECT_FALSE(engine.State().duplicationCheck); });
    ctl.Signal(SIGINT);
    // 130 is 128 plus SIGINT's 2: quillonctl ends by the signal.
    EXPECT_EQ(ctl.Wait(20s), 130) << ctl.Output() << ctl.Errors();
    const std::map<std::string, std::string> verdicts = Verdicts(ctl.Output());
    EXPECT_EQ(verdicts.at("finger-enroll"), "SKIP") << ctl.Output();
    EXPECT_EQ(verdicts.at("timing-latency"), "SKIP");
    EXPECT_EQ(verdicts.at("restored"), "PASS") << ctl.Output();
    OnModule([](sim::ModuleEngine& engine) {
        EXPECT_FALSE(engine.FingerJobPending());
        EXPECT_TRUE(engine.State().duplicationCheck);
        // Slot 4, the one being enrolled into, is empty again and the three enrolled templates
        // remain.
        EXPECT_EQ(engine.State().templateSlots[4], std::nullopt);
        EXPECT_EQ(engine.State().EnrolledCount(), 3);
    });
    const std::vector<std::uint16_t> codes = CodesSent();
    const auto enroll = std::find(codes.begin(), codes.end(), CMD_ENROLL);
    // The enroll must be found before its next code is read; the code right after it must be the
    // cancel, with nothing sent in between.
    ASSERT_NE(enroll, codes.end());
    EXPECT_EQ(*(enroll + 1), CMD_FP_CANCEL);
    EXPECT_TRUE(PortFreeForAnOrdinaryUser());
}

// Mistakes in its words send nothing; a report that cannot be written ends with 4, after the run.
TEST_F(Ctl, ConformanceMistakesSendNothingAndAnUnwritableReportEndsWithFour) {
    // Each mistake ends with 2 and its message followed by the usage line; across all four nothing
    // reaches the module.
    const std::vector<std::pair<std::vector<std::string>, std::string>> mistakes = {
        {{"conformance", "--repeat", "0"}, "--repeat needs a number of runs from 1 to 1000"},
        {{"conformance", "slot"}, "conformance takes no word slot"},
        {{"conformance", "--yes"}, "--yes answers --destructive's question"},
        {{"conformance", "--finegr"}, "unknown option --finegr; did you mean --finger?"},
    };
    for (const auto& [words, said] : mistakes) {
        std::string errors;
        EXPECT_EQ(Run(words, nullptr, &errors), 2) << said;
        EXPECT_NE(errors.find(said + "\nUsage: quillonctl [OPTION...] conformance"), std::string::npos) << errors;
    }
    EXPECT_TRUE(CodesSent().empty());

    std::string errors;
    // A JUnit path in a folder that does not exist ends the run with 4 and names the path in the
    // error.
    EXPECT_EQ(Run({"conformance", "--repeat", "1", "--junit", Path("no-such-folder/report.xml")}, nullptr, &errors), 4);
    EXPECT_NE(errors.find("cannot write the JUnit report " + Path("no-such-folder/report.xml")), std::string::npos)
        << errors;
}

}  // namespace
