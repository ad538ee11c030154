#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "network/NetworkLine.h"
#include "protocol/SerialLine.h"

class CSerial;

// The line for whatever a port text names, chosen at each Open: a bridge's address (tcp://, rfc2217://,
// ...) opens a network line, anything else the serial port at that path. Every front end reaches a module
// through one, so a port given anywhere may be either.
class PortLine : public Line {
public:
    // A serial port of its own.
    explicit PortLine(NetworkOptions network = {});
    // The program's one serial port, which outlives this line.
    explicit PortLine(CSerial& serial, NetworkOptions network = {});

    // What opening a bridge's address takes, for the next Open; while the line is closed.
    void SetNetworkOptions(NetworkOptions network) { m_network.SetOptions(std::move(network)); }

    Status Open(const std::string& address) override;
    Status SetRate(std::uint32_t baud) override;
    void Close() override;
    bool IsOpen() const override;

    LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    LineResult Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) override;
    LineResult Discard() override;
    LineResult Settle(std::uint32_t quietMs, std::uint32_t boundMs) override;
    LineResult WaitHangup(std::uint32_t timeoutMs) override;
    // Wakes both lines: a wake that comes while a bridge is being connected to ends that too.
    void Wake() override;
    void WithdrawWake() override;
    std::string Trouble() override { return Active().Trouble(); }

    // The network line while a bridge's address was the last one opened; null for a serial port.
    const NetworkLine* Network() const;

private:
    Line& Active() const { return *m_active.load(); }

    SerialLine m_serial;
    NetworkLine m_network;
    std::atomic<Line*> m_active;
};
