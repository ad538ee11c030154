#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/TemplateRecord.h"
#include "session/ModuleIdentity.h"

// What a backup folder holds besides its ".fpt" files: manifest.json, which restore reads, and
// manifest.txt, the same as a table for people.

inline constexpr const char* kManifestFile = "manifest.json";
inline constexpr const char* kManifestTable = "manifest.txt";

struct ManifestEntry {
    int slot = 0;
    std::string file;            // within the folder
    std::uint16_t checksum = 0;  // the record's own, as stored in its last two bytes
    bool valid = false;          // that checksum matches the record's data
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
ManifestEntry EntryFor(int slot, const TemplateRecord& record);
// Now, as the manifest writes a time.
std::string UtcNow();

std::string ManifestJson(const BackupManifest& manifest);
std::string ManifestTable(const BackupManifest& manifest);
// Reads a manifest.json; nothing (with the reason in error) when it is not one.
std::optional<BackupManifest> ParseManifest(const std::string& json, std::string& error);

// Both files into the folder, each replacing the last only once it is whole; false with the reason.
bool SaveManifest(const std::string& folder, const BackupManifest& manifest, std::string& error);
std::optional<BackupManifest> LoadManifest(const std::string& folder, std::string& error);
