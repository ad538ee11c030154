// Prints what many slots and many modules cost: a backup of 100 slots from one simulated module (slots
// per second, by the host's backup in this process and by `quillonctl backup` as a whole), and the same
// `run` file on 1 and on 4 simulated modules whose lines keep real time, as quillonctl runs it (wall time;
// side by side, four take about as long as one).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/QuillonctlRun.h"
#include "protocol/Connection.h"
#include "protocol/SerialLine.h"
#include "session/ConnectSequence.h"
#include "session/ExchangeListener.h"
#include "simulator/ModuleHost.h"
#include "templates/SlotList.h"
#include "templates/TemplateBackup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSlots = 100;
constexpr int kRounds = 3;

class Unheard : public ExchangeListener {
public:
    void TransportFailure(const std::string&, const std::string&) override {}
    void Packet(const LoggedPacket&) override {}
};

// The host's own backup of 100 slots over a pseudo-terminal; slots per second, or 0 when it failed.
double HostBackup(bool paced) {
    sim::ModuleConfig config;
    config.preEnrolled = kSlots;
    sim::LineConfig line;
    line.paced = paced;
    sim::ModuleHost module(config, line);
    std::string error;
    SerialLine serial;
    Connection connection(serial);
    if (!module.Start(&error) || !OpenModulePort(connection, module.DevicePath(), 115200)) {
        return 0;
    }
    Unheard listener;
    CountedSlots sink;
    const std::vector<int> all = AllSlots();
    const Clock::time_point start = Clock::now();
    const BackupOutcome outcome = BackupTemplates({connection, listener}, all, sink);
    const double seconds = Seconds(start);
    return outcome.end == BackupEnd::Complete && sink.read == kSlots ? kSlots / seconds : 0;
}

// The same run file on `modules` paced simulated modules at once: the median wall time of a few rounds.
double RunFileOn(int modules, const std::string& script) {
    std::string ports;
    for (int index = 1; index <= modules; ++index) {
        ports += (index > 1 ? ",COM" : "COM") + std::to_string(index);
    }
    std::vector<double> times;
    times.reserve(kRounds);
    for (int round = 0; round < kRounds; ++round) {
        times.push_back(Quillonctl(
            {"--simulate=" + std::to_string(modules), "--pace", "--enrolled", "3", "--ports", ports, "run", script}));
    }
    return Median(times);
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("quillon-fleet-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    std::printf("%-52s %9.1f slots/s\n", "(e) backup of 100 slots, host, unpaced line", HostBackup(false));
    std::printf("%-52s %9.1f slots/s\n", "(e) backup of 100 slots, host, paced 115200 line", HostBackup(true));
    std::vector<double> times;
    times.reserve(kRounds);
    for (int round = 0; round < kRounds; ++round) {
        times.push_back(Quillonctl({"--simulate", "--enrolled", std::to_string(kSlots), "backup",
                                    (folder / ("backup-" + std::to_string(round))).string()}));
    }
    const double backup = Median(times);
    std::printf("%-52s %9.1f slots/s  (%.2f s, start-up included)\n", "(e) quillonctl backup, 100 slots, unpaced",
                backup > 0 ? kSlots / backup : 0.0, backup);

    const std::string script = (folder / "run.txt").string();
    {
        std::ofstream file(script);
        for (int round = 0; round < 10; ++round) {
            file << "get-fw-version\nget-enroll-count\nget-template-status 2\nget-device-name\n";
        }
    }
    const double one = RunFileOn(1, script);
    const double four = RunFileOn(4, script);
    std::printf("%-52s %9.2f s\n", "(f) run file of 40 lines, 1 paced module", one);
    std::printf("%-52s %9.2f s  (%.2f x the time of one)\n", "(f) the same file on 4 paced modules at once", four,
                one > 0 ? four / one : 0.0);
    fs::remove_all(folder);
    return one > 0 && four > 0 && backup > 0 ? 0 : 1;
}
