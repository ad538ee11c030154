/*
 * Starts a simulated module host and opens the host's connection to the host's device path at
 * 115200. Queries about what the module received or holds run inside the host's WithEngine call,
 * and each result is returned by value.
 */
#include "tests/support/ModuleOnLine.h"

#include "session/ConnectSequence.h"

ModuleOnLine::ModuleOnLine(const sim::ModuleConfig& config, const sim::LineConfig& line)
    : m_host(std::make_unique<sim::ModuleHost>(config, line)) {}

bool ModuleOnLine::Open(std::string& error) {
    // Start gets the caller's error string, so its own reason is the one reported.
    if (!m_host->Start(&error)) {
        return false;
    }
    if (!OpenModulePort(m_connection, m_host->DevicePath(), 115200)) {
        error = "cannot open " + m_host->DevicePath();
        return false;
    }
    return true;
}

std::vector<std::uint16_t> ModuleOnLine::CodesTaken() {
    return m_host->WithEngine([](sim::ModuleEngine& engine) {
        std::vector<std::uint16_t> codes;
        for (const sim::HostPacket& packet : engine.ReceivedPackets()) {
            // A data packet belongs to the command that announced it.
            if (!packet.isData) {
                codes.push_back(packet.code);
            }
        }
        return codes;
    });
}

// slot must be a valid index of templateSlots, because it is used unchecked.
std::optional<TemplateRecord> ModuleOnLine::Slot(int slot) {
    return m_host->WithEngine([slot](sim::ModuleEngine& engine) { return engine.State().templateSlots[slot]; });
}
