#pragma once

#include <cstddef>
#include <string>

// A count and its noun, singular for one: "1 template", "3 templates".
inline std::string Counted(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}
