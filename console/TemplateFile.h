#pragma once

#include <array>
#include <cstdint>
#include <string>

// The ".fpt" file: one 498-byte template record, 496 bytes of data and their 16-bit sum, no header.

using TemplateBytes = std::array<std::uint8_t, 498>;

enum class TemplateLoad {
    Loaded,
    CannotOpen,  // missing, unreadable, or not a file
    WrongSize,   // not 498 bytes long; the record is left as it was
    Invalid,     // short read or checksum mismatch; the record holds what was read
};

TemplateLoad LoadTemplateRecord(const std::string& path, TemplateBytes& record);

// Saves the record so that a failure never costs the file that was there: the bytes go to a new file
// beside the target, which replaces it only once all of them are written and the file is closed. A
// target that exists but is not a regular file (a device, say) is written in place. Returns false,
// with nothing replaced, when any step fails.
bool SaveTemplateRecord(const std::string& path, const TemplateBytes& record);
