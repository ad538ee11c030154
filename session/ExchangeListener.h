#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "command/LoggedPacket.h"

struct ExchangeStep;

// Hears what a connection's exchanges do: the transport failures they report, and every packet as it
// went over the line, labelled with what it is in its command.
class ExchangeListener {
public:
    virtual ~ExchangeListener() = default;
    virtual void TransportFailure(const std::string& text, const std::string& caption) = 0;
    virtual void Packet(const LoggedPacket& packet) = 0;
    // A packet of `step` as it went over the line, not yet labelled: by default caught now and labelled, then
    // heard as Packet. A listener that seldom needs the label may keep the bytes and label them when it does.
    virtual void PacketMoved(const ExchangeStep& step, PacketDirection direction, std::span<const std::uint8_t> bytes);
};
