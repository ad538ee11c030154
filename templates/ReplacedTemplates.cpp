/*
 * Keeps the templates a clone is about to remove from a module. The first kept template makes a
 * folder for this run, each template is saved there as a file, and the folder's manifest is
 * rewritten to list it before KeepReplaced reports success. The in-memory manifest starts as the
 * module's own and gains one entry per kept slot. Finish reports the folder, the count and the
 * first failure.
 */
#include "templates/ReplacedTemplates.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/StringFormat.h"

std::string DefaultKeepFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when it is an absolute path; an unset, empty or relative value
    // falls back to HOME.
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/quillon/replaced";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] != '\0' ? home : "/") + "/.local/share/quillon/replaced";
}

std::string ReplacedFolderName(const std::string& port) {
    std::string stamp = UtcNow();
    // Colons and dashes are dropped from the stamp, and slashes in the port become underscores, so
    // a port such as /dev/ttyUSB0 gives _dev_ttyUSB0 and makes no subfolder.
    std::erase_if(stamp, [](char c) { return c == ':' || c == '-'; });
    std::string name = port;
    std::replace(name.begin(), name.end(), '/', '_');
    return "replaced-" + stamp + "-" + name;
}

bool ReplacedTemplates::KeepReplaced(int slot, const TemplateRecord& old) {
    Status kept = Keep(slot, old);
    if (kept) {
        return true;
    }
    // A Status is truthy while nothing has failed, so only the first failure is stored and later
    // ones leave it as it is.
    if (m_failed) {
        m_failed = std::move(kept);
    }
    return false;
}

Status ReplacedTemplates::Keep(int slot, const TemplateRecord& old) {
    // A kept file is never written over: the first template of a slot is the one that left the module.
    if (std::any_of(m_manifest.entries.begin(), m_manifest.entries.end(),
                    [slot](const ManifestEntry& entry) { return entry.slot == slot; })) {
        return Failure{Format("a template of slot %d is kept already", slot)};
    }
    if (!m_folder) {
        std::error_code error;
        std::filesystem::create_directories(m_keepIn, error);
        if (error) {
            return Failure{"cannot create the folder " + m_keepIn + ": " + error.message()};
        }
        Result<SafeFolder> made = SafeFolder::MakeNew(m_keepIn, ReplacedFolderName(m_manifest.port));
        if (!made) {
            return Failure{made.Reason(), made.OsError()};
        }
        m_folder = std::move(*made);
        m_listener.KeptIn(m_folder->Path());
    }
    const ManifestEntry entry = EntryFor(slot, old);
    if (Status saved = m_folder->Replace(entry.file, RecordBytes(old)); !saved) {
        return saved;
    }
    BackupManifest manifest = m_manifest;
    manifest.entries.push_back(entry);
    std::sort(manifest.entries.begin(), manifest.entries.end(),
              [](const ManifestEntry& a, const ManifestEntry& b) { return a.slot < b.slot; });
    if (Status saved = SaveManifest(*m_folder, manifest); !saved) {
        return saved;
    }
    // The in-memory manifest changes only once the saved one lists the entry, so a slot whose save
    // failed is not later refused as already kept.
    m_manifest = std::move(manifest);
    return {};
}

KeptReplaced ReplacedTemplates::Finish() const {
    return {m_folder ? m_folder->Path() : std::string(), m_manifest.entries.size(), m_failed};
}
