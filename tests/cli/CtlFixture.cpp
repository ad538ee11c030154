/*
 * Each Ctl test gets a freshly started simulated module and an empty scratch folder, and can run
 * the quillonctl binary in a child process against that module's device. Helpers look into the
 * module's engine, check whether the port can be opened, read a process's signal mask and read
 * files. Run, Shell, Args and the engine helpers all go through m_module, so FreshModule must have
 * succeeded before any of them is called. TearDown destroys the module first and then deletes the
 * folder.
 */
#include "tests/cli/CtlFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "serial/Serial.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FastModule.h"
#include "tests/support/RunInChild.h"

namespace fs = std::filesystem;

void Ctl::SetUp() {
    FreshModule();
    // The test's name and the process id make the folder unique to this test in this run.
    m_folder = fs::temp_directory_path() /
               ("quillonctl-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
    // A folder left behind by an earlier run with the same name and pid is removed first, so each
    // test starts from an empty folder.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
}

void Ctl::FreshModule() {
    // The old host is destroyed before the new one is built, so two modules never exist at once.
    m_module.reset();
    m_module = std::make_unique<sim::ModuleHost>(FastModule());
    std::string error;
    // On failure ASSERT_TRUE returns from this function with the start error attached, leaving
    // m_module set but not started.
    ASSERT_TRUE(m_module->Start(&error)) << error;
}

void Ctl::TearDown() {
    m_module.reset();
    fs::remove_all(m_folder);
}

std::vector<std::string> Ctl::Args(const std::vector<std::string>& words) const {
    // The port option comes first, so every command passed to Run targets this test's module.
    std::vector<std::string> args = {"--port", m_module->DevicePath()};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

int Ctl::Run(const std::vector<std::string>& words, std::string* output, std::string* errors,
             const std::string& input) {
    return ChildProcess::Run(QUILLONCTL_BINARY, Args(words), output, errors, input);
}

int Ctl::Shell(const std::string& command, std::string* output, std::string* errors) {
    // The script exits with 99 if the folder is gone, which a test can tell apart from
    // quillonctl's own exit codes.
    const std::string script = "cd '" + m_folder.string() + "' || exit 99; CTL='" + QUILLONCTL_BINARY + "'; PORT='" +
                               m_module->DevicePath() + "'; " + command;
    return ChildProcess::Run("/bin/bash", {"-c", script}, output, errors);
}

std::vector<std::uint16_t> Ctl::CodesSent() {
    return m_module->WithEngine([](sim::ModuleEngine& engine) {
        std::vector<std::uint16_t> codes;
        for (const sim::HostPacket& packet : engine.ReceivedPackets()) {
            codes.push_back(packet.code);
        }
        return codes;
    });
}

bool Ctl::FingerJobPending() {
    return m_module->WithEngine([](sim::ModuleEngine& engine) { return engine.FingerJobPending(); });
}

void Ctl::NoFingerComes() {
    OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
}

bool Ctl::PortFreeForAnOrdinaryUser() const {
    const std::string path = m_module->DevicePath();
    // An ordinary user may open the device as far as its mode goes; only who holds it may stand in the way.
    ::chmod(path.c_str(), 0666);
    // The identity change happens in a child, so the test process keeps its own ids.
    return RunInChild<bool>([&] {
        // Root passes the exclusive mode a dying holder may leave behind; an ordinary user does not.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            // If dropping root fails the answer is false, so the check never passes on root's
            // power alone.
            return false;
        }
        CSerial serial;
        const bool opened = serial.Open(path.c_str(), 2048, 2048, true) == ERROR_SUCCESS;
        serial.Close();
        return opened;
    });
}

bool Ctl::TakesSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) {
            // SigBlk is a hex mask in which signal n is bit n-1. SIGHUP (1) is 0x1 and SIGINT (2)
            // is 0x2, so the result is true only when blocked & 0x3 equals 0x3.
            const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
            return (blocked & (1ULL << (SIGINT - 1))) != 0 && (blocked & (1ULL << (SIGHUP - 1))) != 0;
        }
    }
    // No such process, or no SigBlk line, counts as not taking the signals.
    return false;
}

std::string Ctl::Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file in binary; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Ctl::Bytes(const TemplateRecord& record) {
    // The record's raw bytes, in the same form as Contents, so a file can be compared with a
    // record directly.
    return {reinterpret_cast<const char*>(record.data()), record.size()};
}
