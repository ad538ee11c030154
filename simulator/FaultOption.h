#pragma once

#include <string>

#include "base/Result.h"
#include "simulator/Faults.h"

namespace sim {

// --fault KIND[=N]@CODE[#K]: the fault spoils the K-th answer to command CODE, or every answer without #K.
// Numbers in decimal or 0x hexadecimal. The reason names what is wrong with it.
Result<Fault> ParseFault(const std::string& spec);

}  // namespace sim
