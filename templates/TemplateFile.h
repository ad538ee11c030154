#pragma once

#include <optional>
#include <string>

#include "base/Result.h"
#include "command/InputChecks.h"
#include "protocol/TemplateRecord.h"

// The ".fpt" file: one template record, nothing else.

enum class TemplateLoad {
    Loaded,
    CannotOpen,  // missing, unreadable, or not a regular file
    WrongSize,   // not 498 bytes long; the record is left as it was
    Invalid,     // short read or checksum mismatch; the record holds what was read
};

struct TemplateLoadResult {
    TemplateLoad status = TemplateLoad::CannotOpen;
    std::string reason;  // why the file was refused, in the operator's words; empty when loaded
};

// Never waits: a FIFO or a device is refused, not waited on.
TemplateLoadResult LoadTemplateRecord(const std::string& path, TemplateRecord& record);

// What the operator is told when a file cannot be sent, the reason as its detail; nothing for a loaded one.
std::optional<Refusal> TemplateLoadRefusal(const TemplateLoadResult& result);

// Saves the record as SaveWholeFile saves any file: never waited on, the old file replaced only once the new
// one is whole and synced.
Status SaveTemplateRecord(const std::string& path, const TemplateRecord& record);
