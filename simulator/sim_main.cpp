// quillon-sim: a simulated fingerprint module on a new pseudo-terminal.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "simulator/ModuleHost.h"
#include "simulator/ModuleOptions.h"
#include "simulator/VerboseLog.h"

int main(int argc, char** argv) {
    const Result<sim::SimulatorOptions> parsed =
        sim::ParseSimulatorOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::cerr << "quillon-sim: " << parsed.Reason() << "\n\n" << sim::SimulatorUsage();
        return 2;
    }
    const sim::SimulatorOptions& options = *parsed;
    if (options.help) {
        std::cout << sim::SimulatorUsage();
        return 0;
    }
    if (options.version) {
        std::cout << "quillon-sim " << QUILLON_VERSION << "\n";
        return 0;
    }

    // Signals are taken by sigwait below, so block them before the serving thread starts. A shell
    // starts background jobs with SIGINT ignored, and an ignored signal never reaches sigwait.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::ModuleHost host(options.config, options.line);
    if (options.verbose) {
        host.WithEngine([](sim::ModuleEngine& engine) {
            engine.SetPacketObserver([](const sim::LinePacket& packet) {
                std::printf("%s\n", sim::FormatLinePacket(packet).c_str());
                std::fflush(stdout);
            });
        });
    }
    std::string error;
    if (!host.Start(&error, options.devicePath)) {
        std::cerr << "quillon-sim: " << error << "\n";
        return 1;
    }
    std::printf("%s\n", host.DevicePath().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    host.Stop();
    return 0;
}
