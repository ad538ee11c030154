#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

// Which template slots a command over many slots looks at: "1-100,205" is slots 1 to 100 and 205. Items
// are separated by commas; each is one slot or a range LOW-HIGH with LOW <= HIGH, every number wholly
// decimal digits within 1..3000. Overlaps are allowed; each slot is taken once, in ascending order.
Result<std::vector<int>> ParseSlotList(std::string_view text);

// Ascending slots as such a list, runs as ranges: "1-3,7".
std::string SlotListText(const std::vector<int>& slots);

// Every slot of the module, 1..3000.
std::vector<int> AllSlots();
