// Prints how fast the host's exchange operations run against the simulated module over a
// pseudo-terminal, and what a silent wait costs in CPU time.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "protocol/SerialLine.h"
#include "serial/Serial.h"
#include "simulator/ModuleHost.h"

namespace {

using Clock = std::chrono::steady_clock;

class CountingReport : public TransportReport {
public:
    void TransportFailure(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "transport failure: %s\n", text.c_str());
        ++failures;
    }
    int failures = 0;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs exchange until `seconds` have passed; returns exchanges per second.
double Rate(const char* name, double seconds, const std::function<bool()>& exchange) {
    for (int i = 0; i < 50; ++i) {
        exchange();  // warm up
    }
    long count = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (!exchange()) {
            std::fprintf(stderr, "%s: exchange failed\n", name);
            return 0;
        }
        ++count;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = static_cast<double>(count) / elapsed;
    std::printf("%-52s %9.0f exchanges/s  (%.1f us each, %ld in %.1f s)\n", name, rate, 1e6 / rate, count, elapsed);
    return rate;
}

}  // namespace

int main() {
    sim::ModuleConfig config;
    config.preEnrolled = 10;
    sim::ModuleHost host(config);
    std::string error;
    if (!host.Start(&error)) {
        std::fprintf(stderr, "cannot start the simulated module: %s\n", error.c_str());
        return 1;
    }
    CSerial serial;
    if (serial.Open(host.DevicePath().c_str(), 2048, 2048, true) != 0 || serial.Setup(115200, 8, 0, 0) != 0) {
        std::fprintf(stderr, "cannot open %s\n", host.DevicePath().c_str());
        return 1;
    }
    CountingReport report;
    SerialLine line(serial);
    Connection connection(line);
    PacketExchange exchange(connection, report);
    PacketBuffer& buffer = connection.Buffer();
    std::printf("Host and simulated module over %s\n\n", host.DevicePath().c_str());

    Rate("(a) 24-byte command and response (Get F/W Version)", 3.0, [&] {
        BuildPacket(buffer, PacketKind::Command, CMD_GET_FW_VERSION);
        return exchange.SendCommandPacket(CMD_GET_FW_VERSION);
    });

    Rate("(b) Read Template (24 + 24 + 510 bytes)", 3.0, [&] {
        BuildPacket(buffer, PacketKind::Command, CMD_READ_TEMPLATE, Words({7}));
        return exchange.SendCommandPacket(CMD_READ_TEMPLATE) && buffer.Word(OFFSET_DATA) == 0 &&
               exchange.ReceiveDataPacket(CMD_READ_TEMPLATE) && buffer.Len() == 502;
    });

    // A silent line: the module is told to say nothing more.
    host.WithEngine([](sim::ModuleEngine& engine) {
        sim::Fault silent = sim::Fault::Of(sim::FaultKind::Silent);
        silent.times = -1;
        engine.InjectFault(silent);
    });
    std::uint8_t reply[24];
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    const SerialResult result = serial.Read(reply, 24, nullptr, nullptr, 3000);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf("%-52s %9.3f ms CPU over %.3f s of waiting (result %d)\n", "(c) Read of a silent line, 3 s time-out",
                cpu * 1000.0, wall, result);

    serial.Close();
    host.Stop();
    return report.failures == 0 ? 0 : 1;
}
