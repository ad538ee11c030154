#include "templates/ReplacedTemplates.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "templates/TemplateFile.h"

std::string ReplacedFolder(const std::string& keepIn, const std::string& port) {
    std::string stamp = UtcNow();
    std::erase_if(stamp, [](char c) { return c == ':' || c == '-'; });
    std::string name = port;
    std::replace(name.begin(), name.end(), '/', '_');
    return keepIn + "/replaced-" + stamp + "-" + name;
}

bool ReplacedTemplates::KeepReplaced(int slot, const TemplateRecord& old) {
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    const ManifestEntry entry = EntryFor(slot, old);
    if (error || !SaveTemplateRecord(m_folder + "/" + entry.file, old)) {
        return false;
    }
    m_entries.push_back(entry);
    return true;
}

KeptReplaced ReplacedTemplates::Finish(const ModuleOrigin& origin, const ModuleIdentity& module) {
    KeptReplaced kept{m_folder, m_entries.size(), {}};
    if (m_entries.empty()) {
        return kept;
    }
    BackupManifest manifest = ManifestOf(origin, module, "replaced");
    manifest.entries = m_entries;
    std::sort(manifest.entries.begin(), manifest.entries.end(),
              [](const ManifestEntry& a, const ManifestEntry& b) { return a.slot < b.slot; });
    kept.saved = SaveManifest(m_folder, manifest);
    return kept;
}
