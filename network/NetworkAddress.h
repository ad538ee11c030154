#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Result.h"

// A module behind a serial-to-network bridge, as a port text names it:
//   tcp://HOST:PORT, socket://HOST:PORT   raw bytes; the bridge fixes the rate
//   rfc2217://HOST:PORT                   telnet with the COM port option, which carries the rate
//   tcp+tls://, rfc2217+tls://            the same inside TLS
// HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct NetworkAddress {
    bool comPortOption = false;  // rfc2217: telnet, and the line settings sent to the bridge
    bool tls = false;
    std::string host;  // without brackets
    std::uint16_t port = 0;

    // "HOST:PORT", an IPv6 address in brackets: for messages.
    std::string Endpoint() const;
};

// Whether a port text names a network line (it has a scheme) rather than a device.
bool IsNetworkAddress(std::string_view text);

// Whether a port text names a raw network line (tcp://, socket://, with or without TLS): the bridge, not
// the host, sets the rate of the module's line.
bool BridgeKeepsRate(std::string_view text);

// The address a port text names, or why it names none, in one line.
Result<NetworkAddress> ParseNetworkAddress(std::string_view text);
