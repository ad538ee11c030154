#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/Result.h"
#include "templates/BackupManifest.h"
#include "templates/TemplateClone.h"
#include "templates/TransferListener.h"

// Where an overwrite keeps the templates it replaces: a new folder in keepIn, named for now and the port
// ("keep/replaced-20260102T030405Z-COM1").
std::string ReplacedFolder(const std::string& keepIn, const std::string& port);

// What was kept, once the work is done.
struct KeptReplaced {
    std::string folder;
    std::size_t count = 0;  // templates kept in it; none: it was not made
    Status saved;           // its manifest
};

// Keeps each template an overwrite replaces in its folder, made with the first, as a backup of their own
// that a restore takes back.
class ReplacedTemplates : public CloneSink {
public:
    ReplacedTemplates(std::string folder, TransferListener& listener)
        : m_folder(std::move(folder)), m_listener(listener) {}

    void Found(const std::vector<int>& slots) override { m_listener.Planned(slots.size()); }
    bool KeepReplaced(int slot, const TemplateRecord& old) override;
    void Written(const SlotWrite& write) override { m_listener.Written(write); }

    // The folder's manifest, of the module they came from; nothing is written when nothing was kept.
    KeptReplaced Finish(const ModuleOrigin& origin, const ModuleIdentity& module);

private:
    std::string m_folder;
    TransferListener& m_listener;
    std::vector<ManifestEntry> m_entries;
};
