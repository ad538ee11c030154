/*
 * Builds, renders, parses and loads the manifest that describes a backup folder. EntryFor and
 * ManifestOf assemble a BackupManifest while a backup runs. ManifestJson and ManifestTable render
 * it as JSON and as a table for people, and SaveManifest writes both through the SafeFolder before
 * syncing it. ParseManifest turns JSON back into a BackupManifest, checking each entry through
 * EntryOf and refusing a slot listed twice. LoadManifest reads the file under a size cap and puts
 * its path in front of any reason.
 */
#include "templates/BackupManifest.h"

#include <climits>
#include <ctime>
#include <map>

#include "base/Counted.h"
#include "base/Json.h"
#include "base/Numbers.h"
#include "base/Sha256.h"
#include "base/StringFormat.h"
#include "base/VisibleText.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "templates/WholeFile.h"

namespace {

// ParseManifest refuses a manifest whose "quillon_backup" differs from this, so changing it makes
// every manifest written before unreadable.
constexpr int kFormatVersion = 1;
// Far more than 3000 slots' entries take.
constexpr std::size_t kLargestManifest = std::size_t{16} << 20;

// A whole number as an int; one beyond an int's range counts as none.
int IntOf(const Json& value) {
    const std::int64_t number = value.Number();
    // Checked on the 64-bit number before narrowing, so a value such as 3000000000 becomes 0
    // rather than wrapping to a negative int.
    return number >= INT_MIN && number <= INT_MAX ? static_cast<int>(number) : 0;
}

Json::Object ModuleJson(const ModuleIdentity& module) {
    return {{"device_id", module.deviceId},
            {"device_name", module.deviceName},
            {"firmware", module.firmware},
            {"security_level", module.securityLevel}};
}

bool IsDigest(const std::string& text) {
    // Only lower-case hex is taken, matching what Sha256Hex gives EntryFor; an upper-case digest
    // of the right length is refused.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// An entry as the manifest gives it; the reason when it names no slot or no file of the folder.
Result<ManifestEntry> EntryOf(const Json& entry) {
    // The file name is read first so the empty and '/' tests below can refuse it before the slot
    // is looked at.
    const std::string file = entry["file"].String();
    // A file name, never a path: a manifest must not send a restore elsewhere.
    if (!entry["slot"].IsNumber() || file.empty() || file.find('/') != std::string::npos) {
        return Failure{"an entry of the manifest names no slot or no file of the folder"};
    }
    // Read as a 64-bit number and range-checked before the cast to int in the result, so an
    // out-of-range slot is refused, not truncated.
    const std::int64_t slot = entry["slot"].Number();
    if (slot < 1 || slot > MAX_TEMPLATE_NO) {
        return Failure{Format("the manifest names slot %lld, which is not one of the module's (1 to %d)",
                              static_cast<long long>(slot), MAX_TEMPLATE_NO)};
    }
    const Json& digest = entry["sha256"];
    // A null sha256 passes, as an entry from a manifest older than digests; any other value must
    // be a 64-digit digest.
    if (!digest.IsNull() && !IsDigest(digest.String())) {
        return Failure{
            Format("the manifest's sha256 of slot %lld is not a SHA-256 digest", static_cast<long long>(slot))};
    }
    // A checksum that HexWord cannot read becomes 0 instead of a failure; Mismatch compares it
    // only when the entry has no digest.
    const std::optional<std::uint16_t> checksum = HexWord(entry["checksum"].String());
    // The valid flag is taken from the manifest as written; Plan refuses an entry marked invalid.
    return ManifestEntry{static_cast<int>(slot), file, checksum.value_or(0), entry["valid"].Bool(), digest.String()};
}

}  // namespace

std::string SlotFileName(int slot) {
    // Padded to four digits: slot 42 gives "slot-0042.fpt", 13 characters, the width
    // ManifestTable's file column holds.
    return Format("slot-%04d.fpt", slot);
}

ManifestEntry EntryFor(int slot, const TemplateRecord& record) {
    // The checksum is the word at TEMPLATE_DATA_SIZE, just past the data, and the digest covers
    // exactly the bytes RecordBytes gives, which FolderSink writes as the file, so a restore can
    // compare the loaded file with both.
    return {slot, SlotFileName(slot), ReadWord(record.data(), TEMPLATE_DATA_SIZE), HasValidChecksum(record),
            Sha256Hex(RecordBytes(record))};
}

std::string_view RecordBytes(const TemplateRecord& record) {
    // A view into the record's own bytes; it is only usable while that record lives.
    return {reinterpret_cast<const char*>(record.data()), record.size()};
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The buffer is sized by an example of the output, 20 characters plus the terminator, which
    // the format below always fills exactly.
    char text[sizeof "2026-01-02T03:04:05Z"] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Entries start empty and complete stays true; the caller fills in the entries and the outcome
// after the transfer.
BackupManifest ManifestOf(const ModuleOrigin& origin, const ModuleIdentity& module, std::string slotsAsked) {
    BackupManifest manifest;
    manifest.time = UtcNow();
    manifest.port = origin.port;
    manifest.path = origin.path;
    manifest.baud = origin.baud;
    manifest.module = module;
    manifest.slotsAsked = std::move(slotsAsked);
    return manifest;
}

std::string IncompleteBackupText(const std::string& folder, const BackupManifest& manifest) {
    if (manifest.complete) {
        return {};
    }
    // A manifest with no stoppedAt still says "slot 0" here, and the reason in brackets only when
    // one was given.
    return "the backup in " + folder + " is incomplete: it stopped at slot " +
           std::to_string(manifest.stoppedAt.value_or(0)) +
           (manifest.stopReason.empty() ? "" : " (" + manifest.stopReason + ")");
}

std::string ManifestJson(const BackupManifest& manifest) {
    Json::Array templates;
    for (const ManifestEntry& entry : manifest.entries) {
        Json::Object item{{"slot", entry.slot},
                          {"file", entry.file},
                          {"checksum", Format("%04X", entry.checksum)},
                          {"valid", entry.valid}};
        // An empty digest leaves the key out, so the entry reads back like one from a manifest
        // older than digests.
        if (!entry.sha256.empty()) {
            item.emplace_back("sha256", entry.sha256);
        }
        templates.emplace_back(std::move(item));
    }
    const Json root = Json::Object{
        {"quillon_backup", kFormatVersion},
        {"time", manifest.time},
        {"port", manifest.port},
        {"path", manifest.path},
        {"baud", manifest.baud},
        {"module", ModuleJson(manifest.module)},
        {"slots", manifest.slotsAsked},
        {"complete", manifest.complete},
        {"stopped_at", manifest.stoppedAt ? Json(*manifest.stoppedAt) : Json()},
        {"stop_reason", manifest.stopReason},
        {"templates", std::move(templates)},
    };
    return root.Write();
}

std::string ManifestTable(const BackupManifest& manifest) {
    // Every text taken from the module or the manifest goes through VisibleText before it is put
    // in the table.
    std::string table = Format("Backup of %s (device ID %d, firmware %s, security level %d)\n",
                               VisibleText(manifest.module.deviceName).c_str(), manifest.module.deviceId,
                               VisibleText(manifest.module.firmware).c_str(), manifest.module.securityLevel);
    table += Format("from %s (%s) at %u baud, %s, slots %s\n", VisibleText(manifest.port).c_str(),
                    VisibleText(manifest.path).c_str(), manifest.baud, VisibleText(manifest.time).c_str(),
                    VisibleText(manifest.slotsAsked).c_str());
    table += "Slot  File           Checksum  Valid\n";
    int invalid = 0;
    for (const ManifestEntry& entry : manifest.entries) {
        table += Format("%4d  %-13s  %04X      %s\n", entry.slot, entry.file.c_str(), entry.checksum,
                        entry.valid ? "yes" : "NO: the record's checksum does not match its data");
        // Counts the entries whose record checksum did not match, for the summary line below.
        invalid += entry.valid ? 0 : 1;
    }
    table += Counted(manifest.entries.size(), "template") + Format(", %d invalid", invalid);
    if (!manifest.complete) {
        table += manifest.stoppedAt ? Format("; INCOMPLETE: stopped at slot %d", *manifest.stoppedAt)
                                    : std::string("; INCOMPLETE");
        table += manifest.stopReason.empty() ? "" : " (" + manifest.stopReason + ")";
    }
    return table;
}

Result<BackupManifest> ParseManifest(const std::string& json) {
    const Result<Json> read = ReadJson(json);
    if (!read) {
        return Failure{read.Reason()};
    }
    const Json& root = *read;
    // Only the version and the templates array are required; every other field is read as whatever
    // the Json gives for it.
    if (root["quillon_backup"].Number() != kFormatVersion || !root["templates"].IsArray()) {
        return Failure{"not a backup manifest"};
    }
    BackupManifest manifest;
    manifest.time = root["time"].String();
    manifest.port = root["port"].String();
    manifest.path = root["path"].String();
    manifest.baud = static_cast<std::uint32_t>(root["baud"].Number());
    const Json& module = root["module"];
    manifest.module = {IntOf(module["device_id"]), module["device_name"].String(), module["firmware"].String(),
                       IntOf(module["security_level"])};
    manifest.slotsAsked = root["slots"].String();
    manifest.complete = root["complete"].Bool();
    if (root["stopped_at"].IsNumber()) {
        manifest.stoppedAt = IntOf(root["stopped_at"]);
    }
    manifest.stopReason = root["stop_reason"].String();
    // Slot to file, used only to catch a slot listed twice and name both of its files in the
    // reason.
    std::map<int, std::string> files;
    for (const Json& item : root["templates"].Items()) {
        Result<ManifestEntry> entry = EntryOf(item);
        if (!entry) {
            return Failure{entry.Reason()};
        }
        // Two files for one slot: whichever went in last would silently win.
        if (const auto [first, added] = files.emplace(entry->slot, entry->file); !added) {
            return Failure{Format("the manifest lists slot %d twice (%s and %s)", entry->slot, first->second.c_str(),
                                  entry->file.c_str())};
        }
        manifest.entries.push_back(std::move(*entry));
    }
    return manifest;
}

Status SaveManifest(SafeFolder& folder, const BackupManifest& manifest) {
    // The JSON goes first; if it fails, manifest.txt is left as it was, and the folder is synced
    // only once both are written.
    if (Status saved = folder.Replace(kManifestFile, ManifestJson(manifest)); !saved) {
        return saved;
    }
    if (Status saved = folder.Replace(kManifestTable, ManifestTable(manifest) + "\n"); !saved) {
        return saved;
    }
    return folder.Sync();
}

Result<BackupManifest> LoadManifest(const std::string& folder) {
    const std::string path = folder + "/" + kManifestFile;
    // Capped at kLargestManifest, so an oversized or irregular file fails here with the path in
    // the reason.
    const Result<std::string> text = ReadRegularFile(path, kLargestManifest);
    if (!text) {
        return Failure{"cannot read " + path + ": " + text.Reason()};
    }
    Result<BackupManifest> manifest = ParseManifest(*text);
    if (!manifest) {
        // The path goes in front of the parse reason so the user can see which folder's manifest
        // was refused.
        return Failure{path + ": " + manifest.Reason()};
    }
    return manifest;
}
