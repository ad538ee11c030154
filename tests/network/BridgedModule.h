#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "network/NetworkLine.h"
#include "protocol/Connection.h"
#include "session/ExchangeListener.h"
#include "session/ModuleLine.h"
#include "simulator/ModuleHost.h"
#include "tests/support/FastModule.h"
#include "tests/support/Ser2net.h"

// A simulated module on a pseudo-terminal with ser2net in front of it: one connection of the given
// stack ("", "telnet(rfc2217)", ...), on a loopback address, to the module's device (or to another
// device, which may not exist).
class BridgedModule {
public:
    explicit BridgedModule(const std::string& stack, const std::string& address = "127.0.0.1",
                           const sim::LineConfig& line = {}, std::vector<std::string> options = {},
                           const std::string& device = {})
        : m_module(FastModule(), line) {
        std::string error;
        EXPECT_TRUE(m_module.Start(&error)) << error;
        m_bridge = std::make_unique<Ser2net>(std::vector<Ser2net::Connection>{
            {stack, device.empty() ? m_module.DevicePath() : device, address, std::move(options)}});
        EXPECT_TRUE(m_bridge->Ready(error)) << error;
    }

    std::string Url(const std::string& scheme) const { return m_bridge->Url(scheme); }
    Ser2net& Bridge() { return *m_bridge; }
    sim::ModuleHost& Module() { return m_module; }

private:
    sim::ModuleHost m_module;
    std::unique_ptr<Ser2net> m_bridge;
};

// What a connection's exchanges reported.
class HeardFailures : public ExchangeListener {
public:
    void TransportFailure(const std::string& text, const std::string&) override { failures.push_back(text); }
    void Packet(const LoggedPacket&) override {}
    std::vector<std::string> failures;
};

// The host's side: a network line, a connection on it, and what its exchanges reported.
struct NetworkSession {
    explicit NetworkSession(NetworkOptions options = {}) : line(std::move(options)) {}

    ModuleLine Module() { return {connection, heard}; }

    NetworkLine line;
    Connection connection{line};
    HeardFailures heard;
};

// Options whose warnings are kept.
inline NetworkOptions Warned(std::vector<std::string>& warnings, NetworkOptions options = {}) {
    options.warn = [&warnings](const std::string& warning) { warnings.push_back(warning); };
    return options;
}
