#pragma once

#include <vector>

#include "cli/commands/Subcommand.h"

// A command of the module's own, sent once on each module: the 35 of the Command list, then led, cancel,
// test-connection and raw. Their rows of the subcommand table, one each.
std::vector<Subcommand> SingleCommandRows();
