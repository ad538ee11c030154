// Prints what the host adds to an exchange on a line that keeps real time: the simulated module paced
// at 115200 and 9600 baud, its answers in a USB adapter's bursts, against the line's own schedule.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "command/CommandRun.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/PacketFrame.h"
#include "protocol/SerialLine.h"
#include "session/ExchangeListener.h"
#include "session/StepExchange.h"
#include "simulator/ModuleHost.h"
#include "simulator/SimulatedLine.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Counts transport failures as they are reported. Run returns false when any was reported, even if
// every exchange still ended in success.
class CountingReport : public ExchangeListener {
public:
    void TransportFailure(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "transport failure: %s\n", text.c_str());
        ++failures;
    }
    void Packet(const LoggedPacket&) override {}
    int failures = 0;
};

// One command to time. answerBytes is what the host must receive, and it feeds both the line time
// and LineSchedule.
struct Exchange {
    const char* name;
    std::uint16_t code;
    std::optional<std::uint16_t> word;
    std::size_t answerBytes;  // the response, and the data packet where there is one
};

// The fixed response plus one data packet: its header, 502 data bytes and its checksum.
constexpr std::size_t kReadTemplateAnswer = FIXED_PACKET_SIZE + DATA_HEADER_SIZE + 502 + CHECKSUM_SIZE;

// The host's side of one command, as the tool runs it: the command run, each step over the connection.
bool HostExchange(Connection& connection, ExchangeListener& listener, const Exchange& what) {
    bool enrollMark = false;
    CommandInput input;
    // The word is passed as decimal text, so word 7 becomes "7", the same form the tool takes from
    // a user.
    if (what.word) {
        input.param = FromUtf8(std::to_string(*what.word));
    }
    // The result of CommandRowOf is dereferenced directly, so every code in exchanges must have a
    // row.
    CommandRun run(*CommandRowOf(what.code), input, enrollMark);
    RunAdvance advance = run.Begin();
    // Each step the run asks for goes over the connection. Its result, together with the
    // connection's buffer, advances the run until no next step is named.
    while (advance.next) {
        advance = run.Exchanged(RunExchangeStep(connection, *advance.next, listener), connection.Buffer());
    }
    // Any end other than Succeeded counts as a failed exchange for Measure.
    return advance.end == RunEnd::Succeeded;
}

// When the host could have the last byte of the answer at the soonest, by the simulated line's own
// reckoning: the command's bytes, the processing, the answer's bytes and the adapter's last burst.
Ms LineSchedule(const sim::LineConfig& config, std::uint32_t baud, std::size_t answerBytes) {
    // A separate simulated line that is only used for its own clock. The bytes are zeros, since
    // only their count and timing matter.
    sim::SimulatedLine line(config);
    line.FromHost(std::vector<std::uint8_t>(FIXED_PACKET_SIZE), sim::LineTime::zero(), baud);
    sim::LineTime arrived{};
    // Drains the line's events. The time of the last arrival is when the module holds the whole
    // command.
    while (const auto next = line.NextEvent()) {
        arrived = line.TakeArrived(*next).at;
    }
    // The answer starts at that time, so the schedule adds it after the command.
    line.FromModule(std::vector<std::uint8_t>(answerBytes), arrived, baud);
    sim::LineTime last{};
    // The last delivery is when the host would have the answer's final byte.
    while (const auto next = line.NextEvent()) {
        line.TakeDelivered(*next);
        last = *next;
    }
    return last;
}

// Exchanges for about `budget`, at least `minimum` of them; their times, sorted.
std::vector<Ms> Measure(Connection& connection, ExchangeListener& listener, const Exchange& what, Ms budget,
                        int minimum) {
    // Three exchanges first, which are neither timed nor checked.
    for (int i = 0; i < 3; ++i) {
        HostExchange(connection, listener, what);  // warm up
    }
    std::vector<Ms> times;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(budget);
    // Stops only once both conditions hold. For example, if each exchange took 600 ms, the 2000 ms
    // budget alone would allow about 4, but the minimum of 5 still forces a fifth.
    while (static_cast<int>(times.size()) < minimum || Clock::now() < end) {
        const auto start = Clock::now();
        if (!HostExchange(connection, listener, what)) {
            std::fprintf(stderr, "%s: exchange failed\n", what.name);
            // An empty vector is the failure signal Run checks for.
            return {};
        }
        times.emplace_back(Clock::now() - start);
    }
    // Sorted so that front() is the minimum and times[size / 2] is the median.
    std::sort(times.begin(), times.end());
    return times;
}

bool Run(const sim::LineConfig& config) {
    sim::ModuleConfig module;
    module.preEnrolled = 10;
    sim::ModuleHost host(module, config);
    std::string error;
    if (!host.Start(&error)) {
        std::fprintf(stderr, "cannot start the simulated module: %s\n", error.c_str());
        return false;
    }
    SerialLine serial;
    if (!serial.Open(host.DevicePath())) {
        std::fprintf(stderr, "cannot open %s\n", host.DevicePath().c_str());
        return false;
    }
    CountingReport report;
    Connection connection(serial);
    std::printf("\nLatency %lld ms, processing %lld ms\n", static_cast<long long>(config.latency),
                static_cast<long long>(config.processing));
    std::printf("%-30s %9s %10s %9s %9s %9s %10s %9s\n", "", "line", "+lat+proc", "schedule", "median", "min",
                "host adds", "ratio");

    const Exchange exchanges[] = {
        {"Get F/W Version", CMD_GET_FW_VERSION, {}, FIXED_PACKET_SIZE},
        {"Read Template", CMD_READ_TEMPLATE, 7, kReadTemplateAnswer},
    };
    // Both exchanges are timed at 115200 first, then at 9600.
    for (const std::uint32_t baud : {115200u, 9600u}) {
        if (!serial.SetRate(baud)) {
            std::fprintf(stderr, "cannot set %u baud\n", baud);
            return false;
        }
        for (const Exchange& what : exchanges) {
            const std::vector<Ms> times = Measure(connection, report, what, Ms(2000), 5);
            if (times.empty()) {
                return false;
            }
            // Ten bits for each byte of the command and the answer. For example, 1000 bytes at
            // 9600 baud take 10 × 1000 / 9600 × 1000 ≈ 1041.67 ms.
            const Ms line(10.0 * static_cast<double>(FIXED_PACKET_SIZE + what.answerBytes) / baud * 1000.0);
            const Ms bound = line + Ms(static_cast<double>(config.latency + config.processing));
            const Ms schedule = LineSchedule(config, baud, what.answerBytes);
            // With an even number of runs this is the upper of the two middle times.
            const Ms median = times[times.size() / 2];
            const std::string label = std::string(what.name) + " at " + std::to_string(baud);
            // "host adds" is the median's excess over the schedule as a percentage. "ratio" is the
            // median over the bound.
            std::printf("%-30s %6.2f ms %7.2f ms %6.2f ms %6.2f ms %6.2f ms %+8.2f %% %9.3f   (%zu runs)\n",
                        label.c_str(), line.count(), bound.count(), schedule.count(), median.count(),
                        times.front().count(), (median / schedule - 1.0) * 100.0, median / bound, times.size());
        }
    }
    serial.Close();
    host.Stop();
    // Any transport failure reported during the whole run makes it fail.
    return report.failures == 0;
}

}  // namespace

int main() {
    std::printf(
        "Host exchanges against a paced simulated module over a pseudo-terminal.\n"
        "line: the bytes' own time (10 bits each); +lat+proc: with the adapter's latency and the\n"
        "module's processing; schedule: when the simulated line hands over the answer's last byte;\n"
        "median, min: what the host measured; host adds: median over schedule; ratio: median over\n"
        "line + latency + processing.\n");
    bool ok = true;
    // Runs every measurement twice: at 1 ms and at 16 ms adapter latency, each with 2 ms of module
    // processing.
    for (const sim::Millis latency : {sim::Millis{1}, sim::Millis{16}}) {
        sim::LineConfig config;
        config.paced = true;
        config.latency = latency;
        config.processing = 2;
        // Run comes before && so the second configuration is still measured after the first one
        // fails.
        ok = Run(config) && ok;
    }
    return ok ? 0 : 1;
}
