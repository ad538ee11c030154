/*
 * Forwards every Line call to whichever of its two lines the last Open chose: the serial line or
 * the network line. The choice is held in an atomic pointer that starts at the serial line. Wake
 * and WithdrawWake go to both lines regardless of the choice.
 */
#include "network/PortLine.h"

#include "network/NetworkAddress.h"

PortLine::PortLine(NetworkOptions network) : m_network(std::move(network)), m_active(&m_serial) {}

PortLine::PortLine(CSerial& serial, NetworkOptions network)
    : m_serial(serial), m_network(std::move(network)), m_active(&m_serial) {}

Status PortLine::Open(const std::string& address) {
    if (IsOpen()) {
        // Nothing is switched while a line is open. The open line receives the new address and
        // refuses it itself.
        return Active().Open(address);  // refused by the line that is open
    }
    // The choice is made before Open, and a failed Open leaves it in place. Trouble and Network
    // then still answer for the line that just failed.
    m_active.store(IsNetworkAddress(address) ? static_cast<Line*>(&m_network) : &m_serial);
    return Active().Open(address);
}

Status PortLine::SetRate(std::uint32_t baud) {
    return Active().SetRate(baud);
}

void PortLine::Close() {
    Active().Close();
}

bool PortLine::IsOpen() const {
    return Active().IsOpen();
}

LineResult PortLine::Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
    return Active().Write(bytes, timeoutMs);
}

LineResult PortLine::Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) {
    return Active().Read(into, timeoutMs);
}

LineResult PortLine::Discard() {
    return Active().Discard();
}

LineResult PortLine::Settle(std::uint32_t quietMs, std::uint32_t boundMs) {
    return Active().Settle(quietMs, boundMs);
}

LineResult PortLine::WaitHangup(std::uint32_t timeoutMs) {
    return Active().WaitHangup(timeoutMs);
}

void PortLine::Wake() {
    m_serial.Wake();
    m_network.Wake();
}

void PortLine::WithdrawWake() {
    m_serial.WithdrawWake();
    m_network.WithdrawWake();
}

// This compares the pointer, so a serial Open returns null even if the network line was used
// earlier.
const NetworkLine* PortLine::Network() const {
    return m_active.load() == &m_network ? &m_network : nullptr;
}
