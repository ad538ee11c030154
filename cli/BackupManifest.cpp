/*
 * Writes and reads the manifest of a backup folder. EntryFor turns each template record into an
 * entry, ManifestJson renders the manifest as indented JSON for restore, and ManifestTable renders
 * it as a text table for people. SaveManifest writes both files through QSaveFile, so each one
 * replaces the old file only once it has been committed whole. LoadManifest reads at most 16 MiB
 * of manifest.json, and ParseManifest rejects it unless its format number equals kFormatVersion
 * and it has a templates array.
 */
#include "cli/BackupManifest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "base/StringFormat.h"
#include "protocol/PacketFrame.h"
#include "templates/TemplateFile.h"

namespace {

// Written as "quillon_backup". ParseManifest accepts no other value, so changing this number makes
// every manifest written earlier unreadable.
constexpr int kFormatVersion = 1;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// QSaveFile writes to a temporary file and only commit() puts it in place. A failed open, a short
// write or a failed commit leaves the old file as it was, and the error names the path and Qt's
// reason.
bool SaveWhole(const std::string& path, const std::string& contents, std::string& error) {
    QSaveFile file(Q(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(contents.data(), static_cast<qint64>(contents.size())) != static_cast<qint64>(contents.size()) ||
        !file.commit()) {
        error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace

// Pads to four digits, so slot 7 gives "slot-0007.fpt". A slot above 9999 gets more digits.
std::string SlotFileName(int slot) {
    return Format("slot-%04d.fpt", slot);
}

ManifestEntry EntryFor(int slot, const TemplateRecord& record) {
    // The checksum is the word read at offset TEMPLATE_DATA_SIZE, right after the data. valid
    // records whether that word matches the data.
    return {slot, SlotFileName(slot), ReadWord(record.data(), TEMPLATE_DATA_SIZE), HasValidChecksum(record)};
}

std::string UtcNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

std::string ManifestJson(const BackupManifest& manifest) {
    QJsonArray templates;
    for (const ManifestEntry& entry : manifest.entries) {
        // The checksum is written as four uppercase hex digits, so 0x1A2B becomes "1A2B".
        // ParseManifest reads it back in base 16.
        templates.append(QJsonObject{{"slot", entry.slot},
                                     {"file", Q(entry.file)},
                                     {"checksum", Q(Format("%04X", entry.checksum))},
                                     {"valid", entry.valid}});
    }
    QJsonObject root{
        {"quillon_backup", kFormatVersion},
        {"time", Q(manifest.time)},
        {"port", Q(manifest.port)},
        {"path", Q(manifest.path)},
        {"baud", static_cast<qint64>(manifest.baud)},
        {"module", QJsonObject{{"device_id", manifest.module.deviceId},
                               {"device_name", Q(manifest.module.deviceName)},
                               {"firmware", Q(manifest.module.firmware)},
                               {"security_level", manifest.module.securityLevel}}},
        {"slots", Q(manifest.slotsAsked)},
        {"complete", manifest.complete},
        {"stopped_at", manifest.stoppedAt ? QJsonValue(*manifest.stoppedAt) : QJsonValue()},
        {"stop_reason", Q(manifest.stopReason)},
        {"templates", templates},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

std::string ManifestTable(const BackupManifest& manifest) {
    std::string table =
        Format("Backup of %s (device ID %d, firmware %s, security level %d)\n", manifest.module.deviceName.c_str(),
               manifest.module.deviceId, manifest.module.firmware.c_str(), manifest.module.securityLevel);
    table += Format("from %s (%s) at %u baud, %s, slots %s\n", manifest.port.c_str(), manifest.path.c_str(),
                    manifest.baud, manifest.time.c_str(), manifest.slotsAsked.c_str());
    table += "Slot  File           Checksum  Valid\n";
    int invalid = 0;
    for (const ManifestEntry& entry : manifest.entries) {
        table += Format("%4d  %-13s  %04X      %s\n", entry.slot, entry.file.c_str(), entry.checksum,
                        entry.valid ? "yes" : "NO: the record's checksum does not match its data");
        // Counts the entries whose checksum fails, for the closing line.
        invalid += entry.valid ? 0 : 1;
    }
    table += Format("%zu templates, %d invalid", manifest.entries.size(), invalid);
    if (!manifest.complete) {
        // Gives, for example, "; INCOMPLETE: stopped at slot 37 (reason)". The reason is left out
        // when it is empty.
        table += manifest.stoppedAt ? Format("; INCOMPLETE: stopped at slot %d", *manifest.stoppedAt)
                                    : std::string("; INCOMPLETE");
        table += manifest.stopReason.empty() ? "" : " (" + manifest.stopReason + ")";
    }
    return table;
}

std::optional<BackupManifest> ParseManifest(const std::string& json, std::string& error) {
    QJsonParseError problem{};
    // On a parse error the document is empty, so root is an empty object. The check below then
    // reports Qt's parse message in place of "not a backup manifest".
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &problem);
    const QJsonObject root = document.object();
    if (problem.error != QJsonParseError::NoError || root.value("quillon_backup").toInt() != kFormatVersion ||
        !root.value("templates").isArray()) {
        error = problem.error != QJsonParseError::NoError ? problem.errorString().toStdString()
                                                          : std::string("not a backup manifest");
        return std::nullopt;
    }
    BackupManifest manifest;
    // Missing fields fall back to Qt's defaults: empty text, 0 or false. Only the format number
    // and the templates array are required.
    manifest.time = root.value("time").toString().toStdString();
    manifest.port = root.value("port").toString().toStdString();
    manifest.path = root.value("path").toString().toStdString();
    manifest.baud = static_cast<std::uint32_t>(root.value("baud").toInteger());
    const QJsonObject module = root.value("module").toObject();
    manifest.module = {module.value("device_id").toInt(), module.value("device_name").toString().toStdString(),
                       module.value("firmware").toString().toStdString(), module.value("security_level").toInt()};
    manifest.slotsAsked = root.value("slots").toString().toStdString();
    manifest.complete = root.value("complete").toBool();
    // isDouble is true for any JSON number. A null or missing stopped_at leaves stoppedAt empty.
    if (root.value("stopped_at").isDouble()) {
        manifest.stoppedAt = root.value("stopped_at").toInt();
    }
    manifest.stopReason = root.value("stop_reason").toString().toStdString();
    for (const auto& value : root.value("templates").toArray()) {
        const QJsonObject entry = value.toObject();
        const std::string file = entry.value("file").toString().toStdString();
        // A file name, never a path: a manifest must not send a restore elsewhere.
        if (!entry.value("slot").isDouble() || file.empty() || file.find('/') != std::string::npos) {
            error = "an entry of the manifest names no slot or no file of the folder";
            return std::nullopt;
        }
        bool hex = false;
        // When the text is not hex, hex stays false and the entry keeps checksum 0.
        const auto checksum = static_cast<std::uint16_t>(entry.value("checksum").toString().toUInt(&hex, 16));
        // Entries keep the order they have in the file and are not sorted again.
        manifest.entries.push_back(
            {entry.value("slot").toInt(), file, hex ? checksum : std::uint16_t{0}, entry.value("valid").toBool()});
    }
    return manifest;
}

bool SaveManifest(const std::string& folder, const BackupManifest& manifest, std::string& error) {
    // The JSON is written first. If that fails, && skips the table and error keeps the JSON's
    // reason. The table gets a final newline.
    return SaveWhole(folder + "/" + kManifestFile, ManifestJson(manifest), error) &&
           SaveWhole(folder + "/" + kManifestTable, ManifestTable(manifest) + "\n", error);
}

std::optional<BackupManifest> LoadManifest(const std::string& folder, std::string& error) {
    // Far more than 3000 slots' entries take.
    constexpr std::size_t kLargestManifest = std::size_t{16} << 20;
    const std::string path = folder + "/" + kManifestFile;
    std::string text;
    if (!ReadRegularFile(path, kLargestManifest, text, error)) {
        error = "cannot read " + path + ": " + error;
        return std::nullopt;
    }
    std::optional<BackupManifest> manifest = ParseManifest(text, error);
    if (!manifest) {
        // Prefixes the parse reason with the path, so the error says which folder's manifest
        // failed.
        error = path + ": " + error;
    }
    return manifest;
}
