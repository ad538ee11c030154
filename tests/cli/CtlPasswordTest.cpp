#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "tests/cli/CtlFixture.h"

namespace {

constexpr const char* kPassword = "Q7rT2pW9xK4mZ1";
constexpr const char* kNotAuthorized = "Device not authorized.";

// A module given a device password, as the README's provisioning does, and then a connection test: from now
// on every guarded command needs the password authorized again.
class CtlPassword : public Ctl {
protected:
    void SetUp() override {
        Ctl::SetUp();
        ASSERT_EQ(Run({"set-device-password", kPassword}), 0);
        ASSERT_EQ(Run({"test-connection"}), 0);
        PasswordFile("password", std::string(kPassword) + "\n", 0600);
    }

    std::string PasswordFile(const std::string& name, const std::string& contents, mode_t mode) {
        std::string path = Path(name);
        std::ofstream(path) << contents;
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::size_t Sent(std::uint16_t code) {
        const std::vector<std::uint16_t> codes = CodesSent();
        return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
    }
};

// Without the password the module refuses, and quillonctl says how to give it; with it, from a file or the
// variable, each way of connecting (a fixed rate, --check, --baud auto, a run that tests the connection
// midway, a backup) works.
TEST_F(CtlPassword, EveryConnectionIsAuthorizedWithThePasswordGiven) {
    std::string output;
    std::string errors;
    EXPECT_EQ(Run({"--check", "get-enroll-count"}, &output, &errors), 1);
    EXPECT_NE(output.find(std::string(kNotAuthorized) + "\nThe module has a device password: give it with "
                                                        "--password-file FILE"),
              std::string::npos)
        << output << errors;

    std::ofstream(Path("run.txt")) << "get-enroll-count\ntest-connection\nget-enroll-count\n";
    struct Case {
        const char* what;
        std::string command;
    };
    const Case cases[] = {
        {"a file, at a fixed rate", "\"$CTL\" --port \"$PORT\" --password-file password get-enroll-count"},
        {"a file, after --check", "\"$CTL\" --port \"$PORT\" --check --password-file password get-enroll-count"},
        {"a file, the rate found", "\"$CTL\" --port \"$PORT\" --baud auto --password-file password get-enroll-count"},
        {"the file of this port", "\"$CTL\" --port \"$PORT\" --password-file \"$PORT=password\" get-enroll-count"},
        {"the variable",
         "QUILLON_DEVICE_PASSWORD=" + std::string(kPassword) + " \"$CTL\" --port \"$PORT\" --check get-enroll-count"},
        {"a run that tests the connection", "\"$CTL\" --port \"$PORT\" --password-file password run run.txt"},
        {"a backup after --check", "\"$CTL\" --port \"$PORT\" --check --password-file password backup saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Run({"test-connection"}), 0);
        EXPECT_EQ(Shell(c.command, &output, &errors), 0) << output << errors;
        EXPECT_EQ(output.find(kNotAuthorized), std::string::npos) << output;
    }
}

// A wrong password is sent, refused, and said to be the one given; the password never shows in the packet
// log, in JSON or on the terminal.
TEST_F(CtlPassword, AWrongPasswordIsToldAndNoPasswordIsEverShown) {
    PasswordFile("wrong", "NotThePassword", 0400);
    std::string output;
    std::string errors;
    EXPECT_EQ(Run({"--password-file", Path("wrong"), "get-enroll-count"}, &output, &errors), 1);
    EXPECT_NE(output.find(std::string(kNotAuthorized) + "\nThe module refused the device password given"),
              std::string::npos)
        << output;

    EXPECT_EQ(Run({"--password-file", Path("password"), "--json", "--log", Path("packets.log"), "get-enroll-count"},
                  &output, &errors),
              0);
    const std::string log = Contents(Path("packets.log"));
    EXPECT_EQ(Sent(CMD_AUTHORIZE_DEVICE_PASSWORD), 2u);
    for (const std::string& seen : {output, errors, log}) {
        EXPECT_EQ(seen.find("51 37 72 54"), std::string::npos) << seen;  // the password's first bytes in hex
        EXPECT_EQ(seen.find("51377254"), std::string::npos) << seen;
        EXPECT_EQ(seen.find(kPassword), std::string::npos) << seen;
    }
    EXPECT_NE(log.find("Authorize Device Password"), std::string::npos) << log;
}

// A password file others may read, or one that holds no password, is refused before anything is sent, with
// what to do.
TEST_F(CtlPassword, APasswordFileOthersMayReadOrOfAnotherLengthIsRefused) {
    struct Case {
        const char* what;
        std::string contents;
        mode_t mode;
        std::string said;
    };
    const Case cases[] = {
        {"readable by all", std::string(kPassword) + "\n", 0644,
         "the password file " + Path("file") + " may be read by others (mode 0644): run chmod 600 " + Path("file")},
        {"readable by its group", kPassword, 0640, "(mode 0640)"},
        {"too short", "Q7rT2pW9xK4mZ\n", 0600, "it must be exactly 14 characters"},
        {"two lines", std::string(kPassword) + "\n\n", 0600, "it must be exactly 14 characters"},
    };
    const std::size_t sentBefore = CodesSent().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Path("file"));
        PasswordFile("file", c.contents, c.mode);
        std::string errors;
        EXPECT_EQ(Run({"--password-file", Path("file"), "get-enroll-count"}, nullptr, &errors), 2);
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        EXPECT_EQ(errors.find(kPassword), std::string::npos) << errors;
    }
    std::string errors;
    EXPECT_EQ(Shell("QUILLON_DEVICE_PASSWORD=short \"$CTL\" --port \"$PORT\" get-enroll-count", nullptr, &errors), 2);
    EXPECT_NE(errors.find("QUILLON_DEVICE_PASSWORD does not hold a device password"), std::string::npos) << errors;
    EXPECT_EQ(CodesSent().size(), sentBefore);
}

// The conformance run authorizes after its own connection test, so its checks of guarded commands pass, and
// it leaves the operator's password alone.
TEST_F(CtlPassword, ConformanceRunsOnAModuleWithAPassword) {
    std::string output;
    std::string errors;
    EXPECT_EQ(Run({"--password-file", Path("password"), "conformance", "--repeat", "1"}, &output, &errors), 0)
        << output << errors;
    EXPECT_NE(output.find("0 FAIL, 0 WARN"), std::string::npos) << output;
}

}  // namespace
