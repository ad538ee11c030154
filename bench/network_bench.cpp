// Prints what a network line costs beside the serial line, measured side by side in one run: the host's
// CPU for one exchange over rfc2217:// on loopback to ser2net against the same over a pseudo-terminal, and
// the wall time of a 100-slot backup from a module paced at 115200 baud through ser2net (stock settings)
// against the same backup without it.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "network/PortLine.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"
#include "session/ConnectSequence.h"
#include "session/ExchangeListener.h"
#include "simulator/ModuleHost.h"
#include "templates/SlotList.h"
#include "templates/TemplateBackup.h"
#include "tests/support/Ser2net.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kExchanges = 2000;
constexpr int kSlots = 100;

class Unheard : public ExchangeListener, public TransportReport {
public:
    void TransportFailure(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "transport failure: %s\n", text.c_str());
    }
    void Packet(const LoggedPacket&) override {}
};

// A simulated module and the port the host opens to reach it: its pseudo-terminal, or ser2net's
// telnet(rfc2217) accepter in front of it.
struct Module {
    Module(int enrolled, bool paced, bool bridged) {
        sim::ModuleConfig config;
        config.preEnrolled = enrolled;
        sim::LineConfig line;
        line.paced = paced;
        host = std::make_unique<sim::ModuleHost>(config, line);
        std::string error;
        if (!host->Start(&error)) {
            std::fprintf(stderr, "the simulated module cannot start: %s\n", error.c_str());
            return;
        }
        port = host->DevicePath();
        if (bridged) {
            bridge = std::make_unique<Ser2net>(std::vector<Ser2net::Connection>{{"telnet(rfc2217)", port}});
            port = bridge->Ready(error) ? bridge->Url("rfc2217") : std::string();
            if (port.empty()) {
                std::fprintf(stderr, "%s\n", error.c_str());
            }
        }
    }

    std::unique_ptr<sim::ModuleHost> host;
    std::unique_ptr<Ser2net> bridge;
    std::string port;
};

// The host's CPU for one exchange of Get F/W Version, over kExchanges; 0 when one failed.
double CpuPerExchange(const std::string& port) {
    PortLine line;
    Connection connection(line);
    Unheard report;
    if (port.empty() || !OpenModulePort(connection, port, 115200)) {
        return 0;
    }
    PacketExchange exchange(connection, report);
    const auto one = [&] {
        BuildPacket(connection.Buffer(), PacketKind::Command, CMD_GET_FW_VERSION);
        return exchange.SendCommandPacket(CMD_GET_FW_VERSION);
    };
    for (int i = 0; i < 50; ++i) {
        one();
    }
    // The calling thread alone: the module's thread and ser2net are not the host's. Its kernel time includes
    // what loopback TCP does for the receiving socket on the sender's time.
    const double before = CpuSeconds(RUSAGE_THREAD);
    for (int i = 0; i < kExchanges; ++i) {
        if (!one()) {
            return 0;
        }
    }
    return (CpuSeconds(RUSAGE_THREAD) - before) / kExchanges;
}

// Wall seconds of a backup of every slot; 0 when it failed.
double BackupSeconds(const std::string& port) {
    PortLine line;
    Connection connection(line);
    Unheard listener;
    CountedSlots sink;
    if (port.empty() || !OpenModulePort(connection, port, 115200)) {
        return 0;
    }
    const std::vector<int> all = AllSlots();
    const Clock::time_point start = Clock::now();
    const BackupOutcome outcome = BackupTemplates({connection, listener}, all, sink);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (outcome.end != BackupEnd::Complete || sink.read != kSlots) {
        std::fprintf(stderr, "the backup through %s ended after %d of %d slots: %s\n", port.c_str(), sink.read, kSlots,
                     outcome.failed.Reason().c_str());
        return 0;
    }
    return seconds;
}

// Each of the two, a round at a time, side by side: the median of each, and of their ratios.
struct SideBySide {
    double plain = 0;
    double bridged = 0;
    double ratio = 0;
};

SideBySide Measure(const std::function<double(const std::string&)>& measure, const std::string& plainPort,
                   const std::string& bridgedPort, int rounds) {
    std::vector<double> plain, bridged, ratios;
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(measure(plainPort));
        bridged.push_back(measure(bridgedPort));
        if (plain.back() <= 0 || bridged.back() <= 0) {
            return {};
        }
        ratios.push_back(bridged.back() / plain.back());
    }
    return {Median(plain), Median(bridged), Median(ratios)};
}

}  // namespace

int main() {
    std::printf("A network line beside the serial line (ser2net %s, stock settings, on loopback).\n",
                "telnet(rfc2217)");
    const Module plain(10, false, false);
    const Module bridged(10, false, true);
    const SideBySide cpu = Measure(CpuPerExchange, plain.port, bridged.port, kRounds);
    std::printf("%-56s %8.1f us  (pty %.1f us)  ratio %.2f  (must reach <= 1.50)\n",
                "host CPU per exchange, rfc2217:// to ser2net", cpu.bridged * 1e6, cpu.plain * 1e6, cpu.ratio);

    const Module pacedPlain(kSlots, true, false);
    const Module pacedBridged(kSlots, true, true);
    const SideBySide backup = Measure(BackupSeconds, pacedPlain.port, pacedBridged.port, 3);
    std::printf("%-56s %8.2f s   (pty %.2f s)    ratio %.3f (must reach <= 1.05)\n",
                "backup of 100 slots, paced 115200, through ser2net", backup.bridged, backup.plain, backup.ratio);
    return cpu.ratio > 0 && backup.ratio > 0 ? 0 : 1;
}
