#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Connection.h"
#include "protocol/SerialLine.h"
#include "serial/Serial.h"
#include "session/ExchangeListener.h"
#include "session/ModuleCommand.h"
#include "simulator/ModuleHost.h"

// A simulated module on a real pseudo-terminal and the host's connection to it, opened at 115200, for
// tests that drive many commands over one line. It hears every packet and transport failure.
class ModuleOnLine : public ExchangeListener {
public:
    explicit ModuleOnLine(const sim::ModuleConfig& config, const sim::LineConfig& line = {});

    // Starts the module and opens the connection; false with the reason in `error`.
    bool Open(std::string& error);

    // The connection, heard by this module's listener, stopped by nothing.
    ModuleLine Line() { return {m_connection, *this}; }
    sim::ModuleHost& Module() { return *m_host; }
    void OnEngine(const std::function<void(sim::ModuleEngine&)>& action) { m_host->WithEngine(action); }
    // The codes of the commands the module took, oldest first.
    std::vector<std::uint16_t> CodesTaken();
    // The template a slot holds, if any.
    std::optional<TemplateRecord> Slot(int slot);

    void TransportFailure(const std::string& text, const std::string&) override { failures.push_back(text); }
    void Packet(const LoggedPacket&) override {}

    std::vector<std::string> failures;

private:
    std::unique_ptr<sim::ModuleHost> m_host;
    CSerial m_serial;
    SerialLine m_line{m_serial};
    Connection m_connection{m_line};
};
