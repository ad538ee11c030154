#pragma once

#include <string>

#include "command/LoggedPacket.h"

// Hears what a connection's exchanges do: the transport failures they report, and every packet as it
// went over the line, labelled with what it is in its command.
class ExchangeListener {
public:
    virtual ~ExchangeListener() = default;
    virtual void TransportFailure(const std::string& text, const std::string& caption) = 0;
    virtual void Packet(const LoggedPacket& packet) = 0;
};
