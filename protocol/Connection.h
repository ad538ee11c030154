#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"

class Line;
class TransportReport;

using DevicePasswordBytes = std::array<std::uint8_t, DEVICE_PASSWORD_SIZE>;

// One module on one line: the line, the packet buffer in which the line's exchanges build their
// packets and read the answers, and what the last exchange left on the line. A program may hold several
// connections; each is used by one thread at a time, but for the cancel, which is written while an
// exchange of the same connection waits for its answer.
class Connection {
public:
    explicit Connection(::Line& line) : m_line(line) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ::Line& Line() const { return m_line; }
    PacketBuffer& Buffer() { return m_buffer; }
    const PacketBuffer& Buffer() const { return m_buffer; }

    // FP CANCEL, written from storage of its own while an exchange may be filling the buffer; the packet
    // is reported as sent. The one way a cancel goes on the line.
    bool WriteCancel(std::uint32_t timeoutMs, TransportReport& report);
    static const std::array<std::uint8_t, FIXED_PACKET_SIZE>& CancelPacket();

    // The time-out of every write and of every read that waits for no finger.
    std::uint32_t NormalTimeout() const { return m_normalTimeoutMs; }
    void SetNormalTimeout(std::uint32_t timeoutMs) { m_normalTimeoutMs = timeoutMs; }
    std::uint32_t ReceiveTimeoutFor(std::uint16_t code) const;

    // The line was opened afresh. What another program left on it (the late answer to a command it gave up
    // on) must not pass for the first command's answer: the line falls quiet first.
    void LineOpened() { m_settleFirst = true; }

    // The module's device password, given by the operator: a connection test starts a session that must
    // be authorized again, so it is sent after each one.
    void SetDevicePassword(const std::optional<DevicePasswordBytes>& password) { m_password = password; }
    const std::optional<DevicePasswordBytes>& Password() const { return m_password; }

private:
    friend class PacketExchange;

    ::Line& m_line;
    PacketBuffer m_buffer{};
    std::uint32_t m_normalTimeoutMs = NORMAL_TIMEOUT_MS;
    // A receive failed, or the line is new: an answer given up for may still arrive, and must not pass for
    // the next one.
    bool m_settleFirst = false;
    std::optional<DevicePasswordBytes> m_password;
};
