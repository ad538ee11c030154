#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The name a mistyped word most likely meant: the closest of the names by edits (a letter added, dropped,
// changed, or two swapped), when it is close enough to be a slip of the keyboard rather than another word.
std::optional<std::string> ClosestName(std::string_view typed, std::span<const std::string> names);
