#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "templates/BackupManifest.h"
#include "templates/SafeFolder.h"
#include "templates/TemplateClone.h"
#include "templates/TransferListener.h"

// Where a clone keeps what an overwrite replaces unless told: $XDG_DATA_HOME/quillon/replaced, by default
// ~/.local/share/quillon/replaced; never the working folder, which may be anyone's.
std::string DefaultKeepFolder();

// The name of the folder an overwrite keeps what it replaces in, for now and the port:
// "replaced-20260102T030405Z-COM1".
std::string ReplacedFolderName(const std::string& port);

// What was kept, once the work is done.
struct KeptReplaced {
    std::string folder;
    std::size_t count = 0;  // templates kept in it; none: it was not made
    Status saved;           // the first keeping that failed; that slot was left as it was
};

// Keeps each template an overwrite replaces, as a backup of their own that a restore takes back, in a new
// folder of this run's alone in keepIn, made with the first. Each template's file and then the folder's
// manifest, listing it, are written and synced before KeepReplaced returns, so before its slot is cleared:
// whenever the process dies, every template that left a module is in a folder restore takes back.
class ReplacedTemplates : public CloneSink {
public:
    // `module`: the module written, as its manifest begins.
    ReplacedTemplates(std::string keepIn, BackupManifest module, TransferListener& listener)
        : m_keepIn(std::move(keepIn)), m_manifest(std::move(module)), m_listener(listener) {}

    void Found(const std::vector<int>& slots) override { m_listener.Planned(slots.size()); }
    bool KeepReplaced(int slot, const TemplateRecord& old) override;
    void Written(const SlotWrite& write) override { m_listener.Written(write); }

    KeptReplaced Finish() const;

private:
    Status Keep(int slot, const TemplateRecord& old);

    std::string m_keepIn;
    BackupManifest m_manifest;
    TransferListener& m_listener;
    std::optional<SafeFolder> m_folder;
    Status m_failed;
};
