/*
 * Builds the command-line rows that fill a NetworkOptions in place. Each row's handler writes
 * through a reference to the options it was given, so those options must outlive the rows.
 * CheckNetworkOptions is meant to run once all rows have been read, because the certificate and
 * key are given by separate rows.
 */
#include "network/NetworkOptionRows.h"

#include <cstdint>
#include <functional>
#include <string>

namespace {

// Each file option gets its own row. The row's refusal text names the option, so a bare Failure
// from the handler is enough.
OptionRow FileRow(const char* name, const char* help, std::string& into) {
    return {.name = name,
            .value = "FILE",
            .help = help,
            .type = TextOption{[&into](const std::string& path) -> Status {
                into = path;
                // The path is stored before it is judged. After an empty `--ca=` is refused, the
                // field therefore holds the empty text.
                return path.empty() ? Status(Failure{}) : Status();
            }},
            .refused = std::string(name) + " needs a file name"};
}

}  // namespace

std::vector<OptionRow> NetworkOptionRows(NetworkOptions& options) {
    return {
        {.name = "--connect-timeout",
         .value = "MS",
         .help = "how long opening a network port may take: the name, the connection, TLS\nand telnet together "
                 "(default 5000)",
         .type =
             NumberOption{1, kLongestConnectMs,
                          [&options](std::int64_t ms) { options.connectTimeoutMs = static_cast<std::uint32_t>(ms); }},
         .refused = "--connect-timeout needs milliseconds from 1 to " + std::to_string(kLongestConnectMs)},
        FileRow("--ca",
                "the certificates a +tls port's server is verified against (default: the\nsystem's trust store)",
                options.tls.caFile),
        FileRow("--cert", "a client certificate, for a +tls port whose server asks for one\n(with --key)",
                options.tls.certFile),
        FileRow("--key", "the private key of --cert", options.tls.keyFile),
    };
}

Status CheckNetworkOptions(const NetworkOptions& options) {
    // Both empty or both given passes. A certificate without a key, or a key without a
    // certificate, fails.
    if (options.tls.certFile.empty() != options.tls.keyFile.empty()) {
        return Failure{"--cert and --key go together"};
    }
    return {};
}
