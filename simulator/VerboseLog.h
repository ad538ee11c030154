#pragma once

#include <string>

#include "simulator/ModuleEngine.h"

namespace sim {

// One line per packet for --verbose: who sent it, the command it concerns, and its bytes.
std::string FormatLinePacket(const LinePacket& packet);

}  // namespace sim
