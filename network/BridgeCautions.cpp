/*
 * Decides when reaching a module through a bridge calls for a refusal or a warning, and words it.
 * A null line stands for a serial port, which gets neither.
 */
#include "network/BridgeCautions.h"

#include "network/NetworkLine.h"

bool SetBaudRateStrands(const NetworkLine* line) {
    return line != nullptr && !line->CarriesRate();
}

std::string SetBaudRateRefusal(const std::string& port) {
    return "Set BaudRate is refused on " + port +
           ": the bridge keeps its own rate, and the module would no longer be reached";
}

std::optional<std::string> PlainLineWarning(const NetworkLine* line, const std::string& port, const std::string& what) {
    // Nothing to warn of on a sealed line or a serial port.
    if (line == nullptr || line->Sealed()) {
        return std::nullopt;
    }
    return port + " is a plain network line: " + what + " can be read on the way (a +tls port keeps it private)";
}
