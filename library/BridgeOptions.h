#pragma once

#include <string>

#include "network/NetworkLine.h"
#include "quillon/Module.h"

namespace quillon {

// What opening `port` takes of the caller's network options, as the core's line takes them. A port that is
// a bridge's address names a host and a port, and a client certificate comes with its key: InputError
// otherwise, before anything is opened.
::NetworkOptions BridgeOptions(const std::string& port, const NetworkOptions& options);

}  // namespace quillon
