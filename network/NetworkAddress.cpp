#include "network/NetworkAddress.h"

#include <charconv>

namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr const char* kSchemes = "tcp://, socket://, rfc2217://, tcp+tls:// or rfc2217+tls://";

struct Scheme {
    std::string_view name;
    bool comPortOption;
    bool tls;
};

// Schemes beginning rfc2217 use the COM port option, and those ending +tls wrap the line in TLS.
constexpr Scheme kKnownSchemes[] = {
    {"tcp", false, false},    {"socket", false, false},    {"rfc2217", true, false},
    {"tcp+tls", false, true}, {"rfc2217+tls", true, true},
};

Failure Refused(std::string_view text, const std::string& why) {
    return Failure{std::string(text) + ": " + why};
}

}  // namespace

std::string NetworkAddress::Endpoint() const {
    // Any colon in the host marks IPv6, which the parser accepts only from brackets, so the
    // brackets are put back. Host ::1 with port 2217 gives [::1]:2217.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool IsNetworkAddress(std::string_view text) {
    return text.find(kSchemeEnd) != std::string_view::npos;
}

bool BridgeKeepsRate(std::string_view text) {
    // A text without a scheme, or one that fails to parse, counts as not keeping the rate.
    const Result<NetworkAddress> address = IsNetworkAddress(text) ? ParseNetworkAddress(text) : Failure{};
    return address && !address->comPortOption;
}

Result<NetworkAddress> ParseNetworkAddress(std::string_view text) {
    const std::size_t schemeEnd = text.find(kSchemeEnd);
    if (schemeEnd == std::string_view::npos) {
        return Refused(text, std::string("not a network address; give ") + kSchemes);
    }
    const std::string_view schemeName = text.substr(0, schemeEnd);
    const Scheme* scheme = nullptr;
    for (const Scheme& known : kKnownSchemes) {
        // Names are compared whole, and the table's names are distinct, so at most one scheme
        // matches.
        if (known.name == schemeName) {
            scheme = &known;
        }
    }
    if (scheme == nullptr) {
        return Refused(text, "unknown scheme \"" + std::string(schemeName) + "\"; give " + kSchemes);
    }
    NetworkAddress address{scheme->comPortOption, scheme->tls, {}, 0};
    std::string_view rest = text.substr(schemeEnd + kSchemeEnd.size());
    if (const std::size_t extra = rest.find_first_of("/?#"); extra != std::string_view::npos) {
        return Refused(text, "nothing may follow HOST:PORT (\"" + std::string(rest.substr(extra)) + "\")");
    }
    std::string_view portText;
    // For rest "[::1]:2217", close is 4, host becomes "::1" and portText "2217". A bracketed host
    // without ":PORT" right after the bracket is refused.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return Refused(text, "an IPv6 address in brackets is followed by :PORT, as in [::1]:2217");
        }
        address.host = std::string(rest.substr(1, close - 1));
        portText = rest.substr(close + 2);
    } else {
        // The last colon splits host from port. An unbracketed host that still holds a colon must
        // be a bare IPv6 address, and it is refused.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            return Refused(text, "the port number is missing: HOST:PORT");
        }
        address.host = std::string(rest.substr(0, colon));
        portText = rest.substr(colon + 1);
        if (address.host.find(':') != std::string::npos) {
            return Refused(text, "an IPv6 address goes in brackets, as in [::1]:2217");
        }
    }
    if (address.host.empty()) {
        return Refused(text, "the host is missing: HOST:PORT");
    }
    unsigned port = 0;
    // from_chars must use all of portText. "22a" stops early and "70000" is out of range, so both
    // are refused, as is 0.
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535) {
        return Refused(text, "the port is a number from 1 to 65535, not \"" + std::string(portText) + "\"");
    }
    address.port = static_cast<std::uint16_t>(port);
    return address;
}
