/*
 * Wraps a simulated module host behind Simulator. The constructor turns SimulatorOptions into
 * quillon-sim arguments and parses them with the simulator's own parser, so options are checked
 * one way on both paths; it then starts the host. The host's DevicePath is the port that a Module
 * opens. Every later method reaches the engine through host.WithEngine, which acts on the sensor,
 * the faults or the state and returns what the lambda returns.
 */
#include "quillon/Simulator.h"

#include "protocol/TemplateRecord.h"
#include "quillon/Errors.h"
#include "simulator/ModuleHost.h"
#include "simulator/ModuleOptions.h"

namespace quillon {

namespace {

// The options as quillon-sim's arguments, so that one parser checks them.
std::vector<std::string> Arguments(const SimulatorOptions& options) {
    // The scalar options are always passed, while each repeated option gets its own flag and value
    // pair below.
    std::vector<std::string> args = {"--enrolled",       std::to_string(options.enrolled),
                                     "--finger",         std::to_string(options.finger),
                                     "--finger-mode",    options.manualFinger ? "manual" : "auto",
                                     "--place-delay",    std::to_string(options.placeDelayMs),
                                     "--lift-delay",     std::to_string(options.liftDelayMs),
                                     "--finger-timeout", std::to_string(options.fingerTimeout),
                                     "--security-level", std::to_string(options.securityLevel),
                                     "--device-id",      std::to_string(options.deviceId)};
    auto add = [&](const char* name, const std::string& value) {
        args.emplace_back(name);
        args.push_back(value);
    };
    for (const int slot : options.brokenTemplates) {
        add("--broken-template", std::to_string(slot));
    }
    for (const std::string& fault : options.faults) {
        add("--fault", fault);
    }
    for (const std::string& pause : options.pauses) {
        add("--pause", pause);
    }
    // The duplication check is on by default, so a flag is added only to turn it off.
    if (!options.duplicationCheck) {
        args.emplace_back("--no-duplication-check");
    }
    if (options.pace) {
        args.emplace_back("--pace");
    }
    // Latency and processing are passed only when set. A baud of 0 means none was given.
    if (options.latencyMs) {
        add("--latency", std::to_string(*options.latencyMs));
    }
    if (options.processingMs) {
        add("--processing", std::to_string(*options.processingMs));
    }
    if (options.baud != 0) {
        add("--baud", std::to_string(options.baud));
    }
    return args;
}

}  // namespace

class Simulator::Impl {
public:
    explicit Impl(const sim::SimulatorOptions& options) : host(options.config, options.line) {}
    sim::ModuleHost host;
};

Simulator::Simulator(const SimulatorOptions& options) {
    // A parse failure becomes an InputError carrying the parser's reason, and a failure to start
    // becomes an Error carrying the host's text.
    const Result<sim::SimulatorOptions> parsed = sim::ParseSimulatorOptions(Arguments(options));
    if (!parsed) {
        throw InputError("the simulated module: " + parsed.Reason());
    }
    // The host is built from the parsed config and line options, then started. If Start fails, the
    // exception leaves the constructor and the already-built m_impl is destroyed.
    m_impl = std::make_unique<Impl>(*parsed);
    std::string error;
    if (!m_impl->host.Start(&error)) {
        throw Error("the simulated module could not start: " + error);
    }
}

Simulator::~Simulator() = default;
Simulator::Simulator(Simulator&& other) noexcept = default;
Simulator& Simulator::operator=(Simulator&& other) noexcept = default;

const std::string& Simulator::Port() const {
    return m_impl->host.DevicePath();
}

void Simulator::PlaceFinger(int finger) {
    m_impl->host.WithEngine([&](sim::ModuleEngine& engine) {
        // The finger number is cast to FingerId, and both Place and Lift are stamped with the
        // host's Now.
        engine.FingerSensor().Place(static_cast<sim::FingerId>(finger), m_impl->host.Now());
    });
}

void Simulator::LiftFinger() {
    m_impl->host.WithEngine([&](sim::ModuleEngine& engine) { engine.FingerSensor().Lift(m_impl->host.Now()); });
}

void Simulator::SetFinger(int finger) {
    m_impl->host.WithEngine(
        [&](sim::ModuleEngine& engine) { engine.FingerSensor().SetAutoFinger(static_cast<sim::FingerId>(finger)); });
}

void Simulator::SpoilNextCapture() {
    m_impl->host.WithEngine([](sim::ModuleEngine& engine) { engine.FingerSensor().MarkNextCaptureBad(); });
}

void Simulator::AddFault(const std::string& fault) {
    // A single fault is checked by parsing it as a lone --fault argument, so it takes the same
    // form as SimulatorOptions::faults; front() is that one parsed fault.
    const Result<sim::SimulatorOptions> parsed = sim::ParseSimulatorOptions({"--fault", fault});
    if (!parsed) {
        throw InputError("the simulated module: " + parsed.Reason());
    }
    m_impl->host.WithEngine([&](sim::ModuleEngine& engine) { engine.InjectFault(parsed->config.faults.front()); });
}

std::optional<Template> Simulator::Slot(int slot) const {
    // The slot is read inside WithEngine, and its checksum is checked after WithEngine returns.
    const std::optional<TemplateRecord> record =
        m_impl->host.WithEngine([&](sim::ModuleEngine& engine) { return engine.State().templateSlots[slot]; });
    // A Template holds only sound records: a broken one (SimulatorOptions::brokenTemplates) reads as none.
    if (!record || !HasValidChecksum(*record)) {
        return std::nullopt;
    }
    return Template(*record);
}

int Simulator::EnrolledCount() const {
    return m_impl->host.WithEngine([](sim::ModuleEngine& engine) { return engine.State().EnrolledCount(); });
}

}  // namespace quillon

namespace quillon {

// Only command packets are listed and data packets are skipped, in the order the engine received
// them.
std::vector<std::uint16_t> Simulator::CommandsReceived() const {
    return m_impl->host.WithEngine([](sim::ModuleEngine& engine) {
        std::vector<std::uint16_t> codes;
        for (const sim::HostPacket& packet : engine.ReceivedPackets()) {
            if (!packet.isData) {
                codes.push_back(packet.code);
            }
        }
        return codes;
    });
}

}  // namespace quillon
