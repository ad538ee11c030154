#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "protocol/TemplateRecord.h"
#include "session/ModuleIdentity.h"
#include "templates/SafeFolder.h"

// What a backup folder holds besides its ".fpt" files: manifest.json, which restore reads, and
// manifest.txt, the same as a table for people.

inline constexpr const char* kManifestFile = "manifest.json";
inline constexpr const char* kManifestTable = "manifest.txt";

// Where a module was reached: the port's name as given, its device and the rate.
struct ModuleOrigin {
    std::string port;
    std::string path;
    std::uint32_t baud = 0;
};

struct ManifestEntry {
    int slot = 0;
    std::string file;            // within the folder
    std::uint16_t checksum = 0;  // the record's own, as stored in its last two bytes
    bool valid = false;          // that checksum matches the record's data
    std::string sha256;          // the file's digest, lower-case hex; empty in a manifest older than digests
};

struct BackupManifest {
    std::string time;  // UTC, ISO 8601
    std::string port;  // the name it was given, and the device
    std::string path;
    std::uint32_t baud = 0;
    ModuleIdentity module;
    std::string slotsAsked;  // the --slots list, or "all"
    bool complete = true;
    std::optional<int> stoppedAt;  // the slot it was at when it stopped
    std::string stopReason;
    std::vector<ManifestEntry> entries;  // ascending slots
};

// "slot-0042.fpt"
std::string SlotFileName(int slot);
// The record's entry, its digest that of the file SaveTemplateRecord writes.
ManifestEntry EntryFor(int slot, const TemplateRecord& record);
// The record as its file holds it.
std::string_view RecordBytes(const TemplateRecord& record);
// Now, as the manifest writes a time: "2026-01-02T03:04:05Z".
std::string UtcNow();
// A manifest of the module, begun now.
BackupManifest ManifestOf(const ModuleOrigin& origin, const ModuleIdentity& module, std::string slotsAsked);

// What a restore must not take as it is, in words: "the backup in FOLDER is incomplete: it stopped at slot N
// (why)". Empty for a complete backup.
std::string IncompleteBackupText(const std::string& folder, const BackupManifest& manifest);

std::string ManifestJson(const BackupManifest& manifest);
std::string ManifestTable(const BackupManifest& manifest);
// Reads a manifest.json; the reason when it is not one, or when an entry names a slot outside the module's,
// a slot another entry names too, or a digest that is none.
Result<BackupManifest> ParseManifest(const std::string& json);

// Both files into the folder, each replacing the last only once it is whole, then the folder synced.
Status SaveManifest(SafeFolder& folder, const BackupManifest& manifest);
Result<BackupManifest> LoadManifest(const std::string& folder);
