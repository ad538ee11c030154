#pragma once

#include <cstdint>
#include <vector>

#include "base/OptionTable.h"
#include "base/Result.h"
#include "network/NetworkLine.h"

// The longest a network port's opening may be given.
inline constexpr std::uint32_t kLongestConnectMs = 600000;

// The options of a network port, one row each, for every program that takes a port: --connect-timeout,
// --ca, --cert, --key.
std::vector<OptionRow> NetworkOptionRows(NetworkOptions& options);

// What the options must agree on once all are read: a client certificate comes with its key.
Status CheckNetworkOptions(const NetworkOptions& options);
