/*
 * Parses and prints the slot lists that commands over many slots take. Parsing marks each chosen
 * slot in a table indexed by slot number and reads the table back in order, which sorts the result
 * and drops repeats.
 */
#include "templates/SlotList.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <optional>

#include "protocol/CommandSet.h"

namespace {

std::optional<int> SlotNumber(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes a sign; a slot is digits only.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [last, error] = std::from_chars(text.data(), end, value);
    // from_chars reports an overflow as an error, so an over-long number fails here, as do
    // trailing text, 0 and any slot above the maximum.
    if (error != std::errc() || last != end || value < 1 || value > MAX_TEMPLATE_NO) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Result<std::vector<int>> ParseSlotList(std::string_view text) {
    std::vector<bool> chosen(MAX_TEMPLATE_NO + 1, false);
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // A count of npos takes the rest of the text, so the last item needs no comma. An empty
        // item, such as one left by a trailing comma or by empty text, fails below.
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        const std::size_t dash = item.find('-');
        const std::optional<int> low = SlotNumber(item.substr(0, dash));
        // Without a dash, high equals low. "1-2-3" fails because "2-3" is not wholly digits.
        const std::optional<int> high = dash == std::string_view::npos ? low : SlotNumber(item.substr(dash + 1));
        if (!low || !high) {
            return Failure{"'" + std::string(item) + "' is not a slot (1 to " + std::to_string(MAX_TEMPLATE_NO) +
                           ") or a range of slots (LOW-HIGH)"};
        }
        if (*low > *high) {
            return Failure{"the range '" + std::string(item) + "' runs backwards"};
        }
        std::fill(chosen.begin() + *low, chosen.begin() + *high + 1, true);
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    std::vector<int> slots;
    for (int slot = 1; slot <= MAX_TEMPLATE_NO; ++slot) {
        if (chosen[static_cast<std::size_t>(slot)]) {
            slots.push_back(slot);
        }
    }
    return slots;
}

std::string SlotListText(const std::vector<int>& slots) {
    std::string text;
    for (std::size_t first = 0; first < slots.size();) {
        std::size_t last = first;
        // A run grows while each next slot is one more: [1,2,3,7] gives "1-3,7", and an empty list
        // gives empty text.
        while (last + 1 < slots.size() && slots[last + 1] == slots[last] + 1) {
            ++last;
        }
        text += (text.empty() ? "" : ",") + std::to_string(slots[first]);
        text += last > first ? "-" + std::to_string(slots[last]) : std::string();
        first = last + 1;
    }
    return text;
}

std::vector<int> AllSlots() {
    std::vector<int> slots(MAX_TEMPLATE_NO);
    std::iota(slots.begin(), slots.end(), 1);
    return slots;
}
