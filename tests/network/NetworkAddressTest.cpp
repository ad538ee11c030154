/*
 * Checks the network address parser with tables of inputs. Each accepted text is compared field by
 * field with what ParseNetworkAddress gives, and each refused text is compared with its exact
 * reason. IsNetworkAddress must accept every address that parses and turn down device paths and
 * COM names.
 */
#include <gtest/gtest.h>

#include <string>

#include "network/NetworkAddress.h"

namespace {

// One accepted address: the text, each field the parse must give, and endpoint as Endpoint()
// writes it back.
struct Parsed {
    const char* text;
    bool comPortOption;
    bool tls;
    const char* host;
    std::uint16_t port;
    const char* endpoint;
};

TEST(NetworkAddress, EachSchemeNamesItsProtocolAndAnIPv6AddressComesOutOfItsBrackets) {
    const Parsed rows[] = {
        {"tcp://10.0.0.7:4001", false, false, "10.0.0.7", 4001, "10.0.0.7:4001"},
        {"socket://door-3.example:7000", false, false, "door-3.example", 7000, "door-3.example:7000"},
        {"rfc2217://[::1]:2217", true, false, "::1", 2217, "[::1]:2217"},
        {"tcp+tls://bridge:65535", false, true, "bridge", 65535, "bridge:65535"},
        {"rfc2217+tls://[fd00::7:1]:1", true, true, "fd00::7:1", 1, "[fd00::7:1]:1"},
    };
    for (const Parsed& row : rows) {
        const Result<NetworkAddress> address = ParseNetworkAddress(row.text);
        ASSERT_TRUE(address.Ok()) << row.text << ": " << address.Reason();
        EXPECT_EQ(address->comPortOption, row.comPortOption) << row.text;
        EXPECT_EQ(address->tls, row.tls) << row.text;
        EXPECT_EQ(address->host, row.host) << row.text;
        EXPECT_EQ(address->port, row.port) << row.text;
        EXPECT_EQ(address->Endpoint(), row.endpoint) << row.text;
        EXPECT_TRUE(IsNetworkAddress(row.text)) << row.text;
    }
}

TEST(NetworkAddress, AnAddressItCannotUseIsRefusedWithWhatIsWrong) {
    const std::pair<const char*, const char*> rows[] = {
        {"udp://h:1",
         "udp://h:1: unknown scheme \"udp\"; give tcp://, socket://, rfc2217://, tcp+tls:// or "
         "rfc2217+tls://"},
        {"rfc2217://bridge", "rfc2217://bridge: the port number is missing: HOST:PORT"},
        {"rfc2217://::1:2217", "rfc2217://::1:2217: an IPv6 address goes in brackets, as in [::1]:2217"},
        {"rfc2217://[::1]2217",
         "rfc2217://[::1]2217: an IPv6 address in brackets is followed by :PORT, as in "
         "[::1]:2217"},
        {"tcp://:4001", "tcp://:4001: the host is missing: HOST:PORT"},
        {"tcp://h:0", "tcp://h:0: the port is a number from 1 to 65535, not \"0\""},
        {"tcp://h:65536", "tcp://h:65536: the port is a number from 1 to 65535, not \"65536\""},
        {"tcp://h:40x1", "tcp://h:40x1: the port is a number from 1 to 65535, not \"40x1\""},
        {"tcp://h:", "tcp://h:: the port is a number from 1 to 65535, not \"\""},
        {"rfc2217://h:2217?logging=debug",
         "rfc2217://h:2217?logging=debug: nothing may follow HOST:PORT "
         "(\"?logging=debug\")"},
        {"rfc2217://h:2217/", "rfc2217://h:2217/: nothing may follow HOST:PORT (\"/\")"},
    };
    // Each reason starts with the whole text and a colon. A port of 0, 65536, letters or nothing
    // gets the same range message, quoting what was written. Anything after the port, even a lone
    // slash, is refused.
    for (const auto& [text, reason] : rows) {
        const Result<NetworkAddress> address = ParseNetworkAddress(text);
        EXPECT_FALSE(address.Ok()) << text;
        EXPECT_EQ(address.Reason(), reason);
    }
}

TEST(NetworkAddress, ADevicePathOrAComNameIsNoNetworkAddress) {
    for (const char* port : {"/dev/ttyUSB0", "COM3", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", ""}) {
        EXPECT_FALSE(IsNetworkAddress(port)) << port;
    }
}

}  // namespace
