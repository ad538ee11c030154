/*
 * Checks the caller's network options and converts them into the core's NetworkOptions before
 * anything is opened. A port that looks like a network address must parse. A certificate needs its
 * key.
 */
#include "library/BridgeOptions.h"

#include "base/StringFormat.h"
#include "network/NetworkAddress.h"
#include "network/NetworkOptionRows.h"
#include "quillon/Errors.h"

namespace quillon {

::NetworkOptions BridgeOptions(const std::string& port, const NetworkOptions& options) {
    if (IsNetworkAddress(port)) {
        if (const Result<NetworkAddress> address = ParseNetworkAddress(port); !address) {
            throw InputError(port + ": " + address.Reason());
        }
    }
    // Zero is refused as well as anything above kLongestConnectMs, so the range is
    // 1..kLongestConnectMs.
    if (options.connectTimeoutMs == 0 || options.connectTimeoutMs > kLongestConnectMs) {
        throw InputError(Format("the connect time-out is 1 to %u ms, not %u", static_cast<unsigned>(kLongestConnectMs),
                                static_cast<unsigned>(options.connectTimeoutMs)));
    }
    if (options.certFile.empty() != options.keyFile.empty()) {
        throw InputError("a client certificate and its key go together");
    }
    // Only the time-out and the three TLS paths pass through; a serial device path skips the
    // address check.
    return {.connectTimeoutMs = options.connectTimeoutMs,
            .tls = {.caFile = options.caFile, .certFile = options.certFile, .keyFile = options.keyFile}};
}

}  // namespace quillon
