// Prints what one exchange costs: side by side over one pseudo-terminal and one answering peer, the host's
// exchange of a 24-byte command and its 24-byte answer, a pyserial client doing the same, and a raw
// write/poll/read ping-pong; then the host's exchanges against the simulated module, and what a silent wait
// costs in CPU time, and what the first command on a line just opened costs.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "protocol/SerialLine.h"
#include "simulator/ModuleHost.h"

namespace {

using Clock = std::chrono::steady_clock;
using Packet = std::array<std::uint8_t, FIXED_PACKET_SIZE>;

constexpr double kRoundSeconds = 1.0;
constexpr int kRounds = 9;
constexpr int kWarmUp = 50;

class CountingReport : public TransportReport {
public:
    void TransportFailure(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "transport failure: %s\n", text.c_str());
        ++failures;
    }
    int failures = 0;
};

// One client's round: how many exchanges, in how long, at what CPU of the client's own.
struct Round {
    long exchanges = 0;
    double wall = 0;
    double cpu = 0;

    double Rate() const { return static_cast<double>(exchanges) / wall; }
    double CpuPerExchange() const { return cpu / static_cast<double>(exchanges); }
};

// Exchanges until the round's time is over; nothing when one fails.
std::optional<Round> TimedRound(const std::function<bool()>& exchange) {
    for (int i = 0; i < kWarmUp; ++i) {
        if (!exchange()) {
            return std::nullopt;
        }
    }
    Round round;
    const double cpuBefore = CpuSeconds();
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kRoundSeconds));
    while (Clock::now() < end) {
        if (!exchange()) {
            return std::nullopt;
        }
        ++round.exchanges;
    }
    round.wall = std::chrono::duration<double>(Clock::now() - start).count();
    round.cpu = CpuSeconds() - cpuBefore;
    return round;
}

void MakeRaw(int fd) {
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
}

bool ReadWhole(int fd, std::uint8_t* bytes, std::size_t size, bool waitFirst) {
    std::size_t got = 0;
    while (got < size) {
        if (waitFirst) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 5000) <= 0) {
                return false;
            }
        }
        const ssize_t received = ::read(fd, bytes + got, size - got);
        if (received <= 0) {
            return false;  // readable, yet nothing: the other end is gone
        }
        got += static_cast<std::size_t>(received);
    }
    return true;
}

// The module's side of every client: a process of its own that answers each 24 bytes with a "Get F/W
// Version" response, and keeps the device end open so that the line stays up between clients.
class AnsweringPeer {
public:
    AnsweringPeer() {
        int device = -1;
        char name[64] = {};
        if (::openpty(&m_master, &device, name, nullptr, nullptr) != 0) {
            return;
        }
        m_path = name;
        MakeRaw(m_master);
        MakeRaw(device);
        const Packet answer = Answer();
        m_pid = ::fork();
        if (m_pid == 0) {
            Packet command{};
            while (ReadWhole(m_master, command.data(), command.size(), false) &&
                   ::write(m_master, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size())) {
            }
            ::_exit(0);
        }
        ::close(device);
    }
    ~AnsweringPeer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_master);
    }
    AnsweringPeer(const AnsweringPeer&) = delete;
    AnsweringPeer& operator=(const AnsweringPeer&) = delete;

    bool Running() const { return m_pid > 0; }
    const std::string& DevicePath() const { return m_path; }

    static Packet Command() {
        Packet packet{};
        BuildPacket(packet, PacketKind::Command, CMD_GET_FW_VERSION);
        return packet;
    }
    static Packet Answer() {
        Packet packet{};
        BuildPacket(packet, PacketKind::Response, CMD_GET_FW_VERSION, Words({0, 0x0201}));
        return packet;
    }

private:
    int m_master = -1;
    pid_t m_pid = -1;
    std::string m_path;
};

// (a) The host's own exchange, as every front end makes it.
std::optional<Round> HostRound(const std::string& path) {
    SerialLine line;
    if (!line.Open(path) || !line.SetRate(115200)) {
        return std::nullopt;
    }
    CountingReport report;
    Connection connection(line);
    PacketExchange exchange(connection, report);
    const std::optional<Round> round = TimedRound([&] {
        BuildPacket(connection.Buffer(), PacketKind::Command, CMD_GET_FW_VERSION);
        return exchange.SendCommandPacket(CMD_GET_FW_VERSION);
    });
    line.Close();
    return round;
}

// (b) A pure-Python client with pyserial; it measures its own loop, the interpreter's start left out.
constexpr const char* kPyserialClient = R"(
import resource, sys, time
import serial
path, seconds, warm_up = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
command = bytes.fromhex(sys.argv[4])
port = serial.Serial(path, 115200, timeout=5)
def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime
def exchange():
    port.write(command)
    if len(port.read(24)) != 24:
        sys.exit("short answer")
for _ in range(warm_up):
    exchange()
count, start, used = 0, time.monotonic(), cpu()
while time.monotonic() < start + seconds:
    exchange()
    count += 1
print(count, time.monotonic() - start, cpu() - used)
)";

std::string Hex(const Packet& packet) {
    std::string text;
    for (const std::uint8_t byte : packet) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Runs the Python client and reads its one line of figures; nothing when it could not run.
std::optional<Round> PyserialRound(const std::string& path) {
    int out[2];
    if (::pipe(out) != 0) {
        return std::nullopt;
    }
    const std::string seconds = std::to_string(kRoundSeconds);
    const std::string warmUp = std::to_string(kWarmUp);
    const std::string command = Hex(AnsweringPeer::Command());
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        // Debian's python3-serial belongs to the system's interpreter.
        ::execl("/usr/bin/python3", "python3", "-c", kPyserialClient, path.c_str(), seconds.c_str(), warmUp.c_str(),
                command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char line[128] = {};
    FILE* figures = ::fdopen(out[0], "r");
    const bool read = figures != nullptr && std::fgets(line, sizeof line, figures) != nullptr;
    if (figures != nullptr) {
        std::fclose(figures);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Round round;
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(line, "%ld %lf %lf", &round.exchanges, &round.wall, &round.cpu) != 3 || round.exchanges == 0) {
        return std::nullopt;
    }
    return round;
}

// (c) The least a client can do: write 24, poll, read 24.
std::optional<Round> RawRound(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    MakeRaw(fd);
    const Packet command = AnsweringPeer::Command();
    Packet answer{};
    const std::optional<Round> round = TimedRound([&] {
        return ::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size()) &&
               ReadWhole(fd, answer.data(), answer.size(), true);
    });
    ::close(fd);
    return round;
}

struct Client {
    const char* name;
    std::optional<Round> (*round)(const std::string& path);
    std::vector<Round> rounds;
    bool failed = false;
};

// The median over the rounds of figure(round), or of figure(this client's round, the other's of the same turn).
double MedianOf(const Client& client, double (*figure)(const Round&)) {
    std::vector<double> values;
    for (const Round& round : client.rounds) {
        values.push_back(figure(round));
    }
    return Median(values);
}

double MedianRatio(const Client& client, const Client& other, double (*figure)(const Round&)) {
    std::vector<double> values;
    for (std::size_t turn = 0; turn < client.rounds.size(); ++turn) {
        values.push_back(figure(client.rounds[turn]) / figure(other.rounds[turn]));
    }
    return Median(values);
}

double RateOf(const Round& round) {
    return round.Rate();
}

double CpuOf(const Round& round) {
    return round.CpuPerExchange();
}

void Report(const Client (&clients)[3]) {
    for (const Client& client : clients) {
        if (client.failed) {
            std::printf("  %-40s could not run%s\n", client.name,
                        client.round == PyserialRound ? " (is python3-serial installed?)" : "");
        } else {
            std::printf("  %-40s %9.0f exchanges/s %8.2f us CPU per exchange\n", client.name, MedianOf(client, RateOf),
                        MedianOf(client, CpuOf) * 1e6);
        }
    }
    const Client& ours = clients[0];
    const Client& pyserial = clients[1];
    const Client& raw = clients[2];
    if (!ours.failed && !pyserial.failed) {
        std::printf("  CPU per exchange, ours / pyserial's:     %5.2f  (goal <= 0.5)\n",
                    MedianRatio(ours, pyserial, CpuOf));
    }
    if (!ours.failed && !raw.failed) {
        std::printf("  throughput, ours / raw ping-pong:        %5.2f  (goal >= 0.95)\n",
                    MedianRatio(ours, raw, RateOf));
        std::printf("  (the raw ping-pong's CPU / pyserial's:   %5.2f)\n",
                    pyserial.failed ? 0.0 : MedianRatio(raw, pyserial, CpuOf));
    }
}

void SideBySide() {
    AnsweringPeer peer;
    if (!peer.Running()) {
        std::fprintf(stderr, "cannot start the answering peer\n");
        return;
    }
    Client clients[] = {
        {"(a) PacketExchange::SendCommandPacket", HostRound},
        {"(b) pyserial: write(24), read(24)", PyserialRound},
        {"(c) raw pty: write, poll, read", RawRound},
    };
    // Taken in turns, so that whatever else the machine does falls on every client alike; each ratio is
    // taken within a turn.
    for (int turn = 0; turn < kRounds; ++turn) {
        for (Client& client : clients) {
            const std::optional<Round> round = client.failed ? std::nullopt : client.round(peer.DevicePath());
            client.failed = client.failed || !round;
            if (round) {
                client.rounds.push_back(*round);
            }
        }
    }
    std::printf(
        "Side by side over %s, one answering peer, 24-byte command and answer; medians of %d turns of "
        "%.1f s:\n",
        peer.DevicePath().c_str(), kRounds, kRoundSeconds);
    Report(clients);
}

// Runs exchange until `seconds` have passed; returns exchanges per second.
double Rate(const char* name, double seconds, const std::function<bool()>& exchange) {
    for (int i = 0; i < kWarmUp; ++i) {
        exchange();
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
    std::printf("  %-50s %9.0f exchanges/s  (%.1f us each, %ld in %.1f s)\n", name, rate, 1e6 / rate, count, elapsed);
    return rate;
}

// What a command's start-up costs on a line just opened, which first lets whatever another program left on it
// fall quiet: the first command after the open against the second, on the same connection.
void OpenedLineStart(CountingReport& report) {
    sim::ModuleHost host;  // a module of its own: the other one's port stays open, and a port opens once
    std::string error;
    if (!host.Start(&error)) {
        std::fprintf(stderr, "cannot start the simulated module: %s\n", error.c_str());
        return;
    }
    const std::string& path = host.DevicePath();
    constexpr int kOpens = 20;
    std::vector<double> first;
    std::vector<double> second;
    for (int round = 0; round < kOpens; ++round) {
        SerialLine line;
        if (!line.Open(path) || !line.SetRate(115200)) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return;
        }
        Connection connection(line);
        connection.LineOpened();
        PacketExchange exchange(connection, report);
        for (std::vector<double>* times : {&first, &second}) {
            const auto start = Clock::now();
            BuildPacket(connection.Buffer(), PacketKind::Command, CMD_GET_FW_VERSION);
            if (!exchange.SendCommandPacket(CMD_GET_FW_VERSION)) {
                std::fprintf(stderr, "the command after the open failed\n");
                return;
            }
            times->push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    const double settled = Median(first);
    const double plain = Median(second);
    std::printf("  %-50s %9.1f ms  (the next one %.2f ms: the settle costs %.1f ms)\n",
                "(g) First command on a line just opened, median", settled, plain, settled - plain);
}

bool AgainstTheSimulatedModule() {
    sim::ModuleConfig config;
    config.preEnrolled = 10;
    sim::ModuleHost host(config);
    std::string error;
    if (!host.Start(&error)) {
        std::fprintf(stderr, "cannot start the simulated module: %s\n", error.c_str());
        return false;
    }
    SerialLine line;
    if (!line.Open(host.DevicePath()) || !line.SetRate(115200)) {
        std::fprintf(stderr, "cannot open %s\n", host.DevicePath().c_str());
        return false;
    }
    CountingReport report;
    Connection connection(line);
    PacketExchange exchange(connection, report);
    PacketBuffer& buffer = connection.Buffer();
    std::printf("\nHost and simulated module over %s:\n", host.DevicePath().c_str());
    Rate("(d) 24-byte command and response (Get F/W Version)", 3.0, [&] {
        BuildPacket(buffer, PacketKind::Command, CMD_GET_FW_VERSION);
        return exchange.SendCommandPacket(CMD_GET_FW_VERSION);
    });
    Rate("(e) Read Template (24 + 24 + 510 bytes)", 3.0, [&] {
        BuildPacket(buffer, PacketKind::Command, CMD_READ_TEMPLATE, Words({7}));
        return exchange.SendCommandPacket(CMD_READ_TEMPLATE) && buffer.Word(OFFSET_DATA) == 0 &&
               exchange.ReceiveDataPacket(CMD_READ_TEMPLATE) && buffer.Len() == 502;
    });

    OpenedLineStart(report);

    // A silent line: the module is told to say nothing more.
    host.WithEngine([](sim::ModuleEngine& engine) {
        sim::Fault silent = sim::Fault::Of(sim::FaultKind::Silent);
        silent.times = -1;
        engine.InjectFault(silent);
    });
    std::uint8_t reply[FIXED_PACKET_SIZE];
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    const LineResult result = line.Read(reply, 3000);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf("  %-50s %9.3f ms CPU over %.3f s of waiting (%s)\n", "(f) Read of a silent line, 3 s time-out",
                cpu * 1000.0, wall, result.outcome == LineOutcome::TimedOut ? "timed out" : "not timed out");
    line.Close();
    host.Stop();
    return report.failures == 0;
}

}  // namespace

int main() {
    SideBySide();
    return AgainstTheSimulatedModule() ? 0 : 1;
}
