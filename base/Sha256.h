#pragma once

#include <string>
#include <string_view>

// The SHA-256 digest of the bytes, as 64 lower-case hex digits: what a backup records of each file, so that
// a file swapped or rewritten since is found before it reaches a module.
std::string Sha256Hex(std::string_view bytes);
