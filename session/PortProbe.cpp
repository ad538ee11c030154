#include "session/PortProbe.h"

#include <cerrno>
#include <cstring>

#include "protocol/BaudRates.h"
#include "protocol/Connection.h"
#include "protocol/Line.h"
#include "session/ConnectSequence.h"
#include "session/ExchangeGate.h"
#include "session/ExchangeListener.h"

namespace {

// A probe tells nobody of its packets: a silent rate is no failure.
class QuietListener : public ExchangeListener {
public:
    void TransportFailure(const std::string&, const std::string&) override {}
    void Packet(const LoggedPacket&) override {}
};

// Passes everything on, and notes whether any byte came back.
class HeardListener : public ExchangeListener {
public:
    explicit HeardListener(ExchangeListener& inner) : m_inner(inner) {}
    void TransportFailure(const std::string& text, const std::string& caption) override {
        m_inner.TransportFailure(text, caption);
    }
    void Packet(const LoggedPacket& packet) override {
        m_heard = m_heard || (packet.direction == PacketDirection::Received && !packet.bytes.empty());
        m_inner.Packet(packet);
    }
    bool Heard() const { return m_heard; }

private:
    ExchangeListener& m_inner;
    bool m_heard = false;
};

// The connection test at the line's rate. An answer spoiled by something else on the line (a stray byte
// ahead of it) is asked for once more, once the line has settled: bytes came, so something listens there.
QueryOutcome ProbeAtThisRate(Connection& connection, ExchangeListener& listener) {
    HeardListener heard(listener);
    const QueryOutcome probe = ProbeModule(connection, heard);
    if (probe != QueryOutcome::ExchangeFailed || !heard.Heard()) {
        return probe;
    }
    return ProbeModule(connection, listener);
}

}  // namespace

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

RateSearch OpenAtAnsweringRate(const ModuleLine& line, const std::string& path, std::uint32_t probeTimeoutMs) {
    RateSearch search;
    Connection& connection = line.connection;
    Line& port = connection.Line();
    const std::uint32_t normalTimeout = connection.NormalTimeout();
    connection.SetNormalTimeout(probeTimeoutMs);
    for (const std::uint32_t baud : kBaudRates) {
        // Opened afresh at each rate: nothing heard at the last one is left over.
        if (port.IsOpen()) {
            port.Close();
        }
        search.opened = OpenModulePort(connection, path, baud);
        if (!search.opened) {
            port.Close();
            break;
        }
        if (line.gate != nullptr && !line.gate->Enter({})) {
            search.stopped = true;
            break;
        }
        const QueryOutcome probe = ProbeAtThisRate(connection, line.listener);
        if (line.gate != nullptr) {
            line.gate->Leave();
        }
        // A refusal is an answer too: the module heard the test at this rate.
        if (probe != QueryOutcome::ExchangeFailed) {
            search.baud = baud;
            break;
        }
    }
    connection.SetNormalTimeout(normalTimeout);
    if (!search.baud && port.IsOpen()) {
        port.Close();
    }
    return search;
}

std::string ProbeProblem(const PortProbe& probe) {
    switch (probe.status) {
        case ProbeStatus::Answered:
            return probe.identity.complete ? "" : "its identity could not be read: " + probe.identity.failed.Reason();
        case ProbeStatus::NoModule:
            return NoModuleAnsweredText();
        case ProbeStatus::InUse:
            return "in use by another program: not probed";
        case ProbeStatus::CannotOpen:
            return std::string("cannot be opened: ") + std::strerror(probe.osError);
        case ProbeStatus::Stopped:
            return "stopped before it was probed to the end";
    }
    return {};
}

PortProbe ProbePort(Connection& connection, const std::string& path, ExchangeGate* gate, std::uint32_t probeTimeoutMs) {
    QuietListener listener;
    const ModuleLine line{connection, listener, gate};
    PortProbe probe;
    const RateSearch search = OpenAtAnsweringRate(line, path, probeTimeoutMs);
    if (!search.opened) {
        probe.osError = search.opened.OsError();
        probe.status = probe.osError == EBUSY ? ProbeStatus::InUse : ProbeStatus::CannotOpen;
        return probe;
    }
    if (search.stopped) {
        probe.status = ProbeStatus::Stopped;
        return probe;
    }
    if (!search.baud) {
        return probe;
    }
    probe.status = ProbeStatus::Answered;
    probe.baud = *search.baud;
    probe.identity = ReadModuleIdentity(line);
    connection.Line().Close();
    return probe;
}
