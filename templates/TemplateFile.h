#pragma once

#include <optional>
#include <string>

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

// The whole of a regular file of at most maxBytes, opened so that a FIFO or a device is refused at once and
// never waited on. False with the reason otherwise.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& content, std::string& reason);

// What the operator is told when a file cannot be sent, the reason as its detail; nothing for a loaded one.
std::optional<Refusal> TemplateLoadRefusal(const TemplateLoadResult& result);

// Saves the record where opening the path for writing would put it, and only where that open would
// succeed: a file the user may not write is refused and stays as it was, and a symbolic link that points
// nowhere gets the file it names. Where it can, the save protects the file that was there: the bytes go
// to a new file beside it, which replaces it only once all of them are written and the file is closed.
// Where that would do what writing the file would not (the folder takes no new file, other hard links
// would keep the old bytes, the file would change owner), the file is written in place. A FIFO, a socket
// or a folder is refused at once, never opened; a device is written as it is. Returns false when any
// step fails, with the system's reason in reason when one is asked for.
bool SaveTemplateRecord(const std::string& path, const TemplateRecord& record, std::string* reason = nullptr);
