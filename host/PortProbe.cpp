/*
 * Finds the rate at which a module answers on a port, and probes several ports in parallel.
 * OpenAtAnsweringRate reopens the line at each rate of kBaudRates in order, under a shortened
 * timeout. It stops at the first rate that draws any answer, or at the first open failure.
 * ProbePort wraps that search with its own line and a listener that ignores everything, sorts the
 * result into a status and reads the module's identity. ProbePorts runs one ProbePort per path.
 */
#include "host/PortProbe.h"

#include <cerrno>
#include <thread>

#include "host/ConnectSequence.h"
#include "host/ExchangeListener.h"
#include "protocol/BaudRates.h"
#include "protocol/Connection.h"
#include "serial/Serial.h"

namespace {

// A probe tells nobody of its packets: a silent rate is no failure.
class QuietListener : public ExchangeListener {
public:
    void TransportFailure(const std::string&, const std::string&) override {}
    void Packet(const LoggedPacket&) override {}
};

}  // namespace

// Given rates 9600, 19200 and 38400, this would read "no module answered at 9600, 19200 or 38400".
// Commas separate the rates, with "or" before the last.
std::string NoModuleAnsweredText() {
    std::string text = "no module answered at ";
    for (std::size_t index = 0; index < kBaudRates.size(); ++index) {
        if (index > 0) {
            text += index + 1 == kBaudRates.size() ? " or " : ", ";
        }
        text += std::to_string(kBaudRates[index]);
    }
    return text;
}

// The connection's normal timeout is replaced by probeTimeoutMs for the search and restored
// afterwards. On an open failure the search stops with openResult and osError set and baud empty.
// When a rate answered, the line is left open at that rate for the caller.
RateSearch OpenAtAnsweringRate(Connection& connection, const std::string& path, ExchangeListener& listener,
                               std::uint32_t probeTimeoutMs) {
    RateSearch search;
    CSerial& line = connection.Line();
    const std::uint32_t normalTimeout = connection.NormalTimeout();
    connection.SetNormalTimeout(probeTimeoutMs);
    for (const std::uint32_t baud : kBaudRates) {
        // Opened afresh at each rate: nothing heard at the last one is left over.
        if (line.IsOpen()) {
            line.Close();
        }
        search.openResult = OpenModulePort(connection, path, baud);
        if (search.openResult != ERROR_SUCCESS) {
            search.osError = line.GetLastOsError();
            line.Close();
            break;
        }
        // A refusal is an answer too: the module heard the test at this rate.
        if (ProbeModule(connection, listener) != QueryOutcome::ExchangeFailed) {
            search.baud = baud;
            break;
        }
    }
    connection.SetNormalTimeout(normalTimeout);
    // No rate answered, so the line opened at the last rate is closed.
    if (!search.baud && line.IsOpen()) {
        line.Close();
    }
    return search;
}

PortProbe ProbePort(const std::string& path, std::uint32_t probeTimeoutMs) {
    CSerial line;
    Connection connection(line);
    QuietListener listener;
    PortProbe probe;
    const RateSearch search = OpenAtAnsweringRate(connection, path, listener, probeTimeoutMs);
    if (search.openResult != ERROR_SUCCESS) {
        probe.osError = search.osError;
        // EBUSY from the system marks a port held by another process. Any other open failure
        // counts as CannotOpen.
        probe.status = search.osError == EBUSY ? ProbeStatus::InUse : ProbeStatus::CannotOpen;
        return probe;
    }
    if (!search.baud) {
        // No rate answered, and the probe keeps its default status.
        return probe;
    }
    probe.status = ProbeStatus::Answered;
    probe.baud = *search.baud;
    probe.identity = ReadModuleIdentity(connection, listener);
    line.Close();
    return probe;
}

// Results come back in the order of paths. Each thread writes only its own element, so no lock is
// needed. The references captured by [&] stay valid because every thread is joined before return.
std::vector<PortProbe> ProbePorts(const std::vector<std::string>& paths, std::uint32_t probeTimeoutMs) {
    std::vector<PortProbe> probes(paths.size());
    std::vector<std::thread> threads;
    threads.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        threads.emplace_back([&, index] { probes[index] = ProbePort(paths[index], probeTimeoutMs); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return probes;
}
