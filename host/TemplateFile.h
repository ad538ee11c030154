#pragma once

#include <optional>
#include <string>

#include "host/InputChecks.h"
#include "protocol/TemplateRecord.h"

// The ".fpt" file: one template record, nothing else.

enum class TemplateLoad {
    Loaded,
    CannotOpen,  // missing, unreadable, or not a file
    WrongSize,   // not 498 bytes long; the record is left as it was
    Invalid,     // short read or checksum mismatch; the record holds what was read
};

TemplateLoad LoadTemplateRecord(const std::string& path, TemplateRecord& record);

// What the operator is told when a file cannot be sent; nothing for a loaded one.
std::optional<Refusal> TemplateLoadRefusal(TemplateLoad outcome);

// Saves the record so that a failure never costs the file that was there: the bytes go to a new file
// beside the target, which replaces it only once all of them are written and the file is closed. A
// target that exists but is not a regular file (a device, say) is written in place. Returns false,
// with nothing replaced, when any step fails.
bool SaveTemplateRecord(const std::string& path, const TemplateRecord& record);
