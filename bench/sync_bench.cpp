// Prints what syncing many doors from one costs: `quillonctl clone` from one simulated module to eight,
// each behind ser2net (telnet(rfc2217), stock settings) on loopback with its line paced at 115200 baud,
// against the same clone to one of them, side by side in one run. The source is read once and the targets
// are written at once, so eight should take about as long as one.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/QuillonctlRun.h"
#include "simulator/ModuleHost.h"
#include "tests/support/Ser2net.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSlots = 20;
constexpr int kTargets = 8;
constexpr int kRounds = 3;

// The source (slots 1..kSlots enrolled) and kTargets empty modules, each on a paced line behind ser2net.
class Doors {
public:
    Doors() {
        std::vector<Ser2net::Connection> connections;
        for (int index = 0; index <= kTargets; ++index) {
            sim::ModuleConfig config;
            config.preEnrolled = index == 0 ? kSlots : 0;
            sim::LineConfig line;
            line.paced = true;
            m_modules.push_back(std::make_unique<sim::ModuleHost>(config, line));
            std::string error;
            if (!m_modules.back()->Start(&error)) {
                std::fprintf(stderr, "the simulated module cannot start: %s\n", error.c_str());
                return;
            }
            connections.push_back({"telnet(rfc2217)", m_modules.back()->DevicePath()});
        }
        m_bridge = std::make_unique<Ser2net>(connections);
        std::string error;
        if (!m_bridge->Ready(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            m_bridge.reset();
        }
    }

    bool Ready() const { return m_bridge != nullptr; }
    std::string Url(int index) const { return m_bridge->Url("rfc2217", static_cast<std::size_t>(index)); }

    // Every target empty again.
    void EmptyTargets() {
        for (int index = 1; index <= kTargets; ++index) {
            m_modules[static_cast<std::size_t>(index)]->WithEngine(
                [](sim::ModuleEngine& engine) { engine.State().templateSlots.Clear(); });
        }
    }

private:
    std::vector<std::unique_ptr<sim::ModuleHost>> m_modules;
    std::unique_ptr<Ser2net> m_bridge;
};

// Wall seconds of a clone from the source to the first `targets`, each emptied first; negative on failure.
double CloneTo(Doors& doors, int targets, const std::string& keep) {
    doors.EmptyTargets();
    std::vector<std::string> args = {"clone", "--from", doors.Url(0), "--keep", keep};
    for (int index = 1; index <= targets; ++index) {
        args.push_back("--to");
        args.push_back(doors.Url(index));
    }
    return Quillonctl(args);
}

}  // namespace

int main() {
    const fs::path keep = fs::temp_directory_path() / ("quillon-sync-bench-" + std::to_string(::getpid()));
    Doors doors;
    if (!doors.Ready()) {
        return 1;
    }
    std::vector<double> one, eight, ratios;
    for (int round = 0; round < kRounds; ++round) {
        one.push_back(CloneTo(doors, 1, keep.string()));
        eight.push_back(CloneTo(doors, kTargets, keep.string()));
        if (one.back() <= 0 || eight.back() <= 0) {
            std::fprintf(stderr, "a clone failed\n");
            fs::remove_all(keep);
            return 1;
        }
        ratios.push_back(eight.back() / one.back());
    }
    fs::remove_all(keep);
    std::printf("%-56s %8.2f s   (one target %.2f s)  ratio %.2f  (must reach <= 1.30)\n",
                "clone of 20 slots to 8 doors through ser2net, paced 115200", Median(eight), Median(one),
                Median(ratios));
    return 0;
}
