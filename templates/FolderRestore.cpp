/*
 * Restores a backup folder's templates into a module in two phases. Plan walks the manifest, skips
 * slots not asked for, and for each remaining entry loads its file and checks it against the
 * manifest, deciding on a template to write or a reason to refuse. A mismatch makes
 * RestoreFromFolder return before the module is touched. Otherwise the identity is read, and the
 * planned templates go to RestoreTemplates with a ReplacedTemplates keeper. Each write's result is
 * then matched back by target slot into one report per planned entry, in manifest order.
 */
#include "templates/FolderRestore.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

#include "base/Sha256.h"
#include "base/StringFormat.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "session/ModuleIdentity.h"
#include "templates/TemplateFile.h"

namespace {

// What is done with an entry of the manifest: a template to write, or why not.
struct PlannedSlot {
    SlotReport report;  // filled for a refusal
    std::optional<SlotTemplate> item;
};

// Why the file's record is not the one the manifest recorded; nothing when it is.
std::optional<std::string> Mismatch(const ManifestEntry& entry, const TemplateRecord& record) {
    // The digest is preferred whenever the manifest has one; the 16-bit checksum is the check only
    // for an older manifest.
    if (!entry.sha256.empty()) {
        const std::string found = Sha256Hex(RecordBytes(record));
        if (found == entry.sha256) {
            return std::nullopt;
        }
        return Format("slot %d: %s is not the file backed up (SHA-256 %s recorded, %s found)", entry.slot,
                      entry.file.c_str(), entry.sha256.c_str(), found.c_str());
    }
    // The stored checksum word just past the data, the same word EntryFor recorded in the
    // manifest.
    const std::uint16_t found = ReadWord(record.data(), TEMPLATE_DATA_SIZE);
    if (found == entry.checksum) {
        return std::nullopt;
    }
    return Format("slot %d: %s is not the file backed up (checksum %04X recorded, %04X found)", entry.slot,
                  entry.file.c_str(), entry.checksum, found);
}

std::vector<PlannedSlot> Plan(const BackupManifest& manifest, const FolderRestoreRequest& request,
                              FolderRestore& restore) {
    std::vector<PlannedSlot> plan;
    for (const ManifestEntry& entry : manifest.entries) {
        // binary_search needs request.slots ascending, and it matches the backup's own slot
        // numbers, before the offset.
        if (!std::binary_search(request.slots.begin(), request.slots.end(), entry.slot)) {
            continue;
        }
        PlannedSlot planned;
        // The target slot: backup slot 5 with offset 100 goes to 105, and the range check below
        // applies to 105.
        const int slot = entry.slot + request.offset;
        // Preset as a refusal, so each refusing branch below only fills in the reason.
        planned.report = {slot, entry.file, "refused", {}, false};
        TemplateRecord record{};
        if (slot < 1 || slot > MAX_TEMPLATE_NO) {
            planned.report.reason = Format("slot %d is not one of the module's (1 to %d)", slot, MAX_TEMPLATE_NO);
        } else if (!entry.valid) {
            planned.report.reason = "the backup marks it invalid: its checksum does not match its data";
        } else if (const std::optional<Refusal> refusal =
                       TemplateLoadRefusal(LoadTemplateRecord(request.folder + "/" + entry.file, record))) {
            planned.report.reason = refusal->text + (refusal->detail.empty() ? "" : " (" + refusal->detail + ")");
        } else if (std::optional<std::string> mismatch = Mismatch(entry, record)) {
            // A mismatch goes to restore.mismatches, which makes RestoreFromFolder return before
            // asking anything of the module.
            restore.mismatches.push_back(std::move(*mismatch));
        } else {
            planned.item = SlotTemplate{slot, record};
        }
        // Set by any considered entry without a digest, refused ones included.
        restore.digestsMissing = restore.digestsMissing || entry.sha256.empty();
        plan.push_back(std::move(planned));
    }
    return plan;
}

}  // namespace

std::vector<int> SlotsNotInBackup(const BackupManifest& manifest, const std::vector<int>& asked) {
    std::vector<int> held;
    for (const ManifestEntry& entry : manifest.entries) {
        held.push_back(entry.slot);
    }
    // set_difference needs both ranges sorted; the manifest's order is not relied on, and asked
    // must already be ascending. For example, asked {1,2,3} and held {3,1} give {2}.
    std::sort(held.begin(), held.end());
    std::vector<int> missing;
    std::set_difference(asked.begin(), asked.end(), held.begin(), held.end(), std::back_inserter(missing));
    return missing;
}

FolderRestore RestoreFromFolder(const ModuleLine& line, const BackupManifest& manifest,
                                const FolderRestoreRequest& request, TransferListener& listener) {
    FolderRestore restore;
    std::vector<PlannedSlot> plan = Plan(manifest, request, restore);
    if (!restore.mismatches.empty()) {
        return restore;
    }
    const IdentityRead identity = ReadModuleIdentity(line);
    if (!identity.complete) {
        restore.failed = identity.failed;
        return restore;
    }
    restore.identified = true;
    std::vector<SlotTemplate> items;
    for (const PlannedSlot& planned : plan) {
        if (planned.item) {
            items.push_back(*planned.item);
        }
    }
    // The kept templates' manifest describes the target module, with "replaced" in place of a slot
    // list.
    ReplacedTemplates kept(request.keepIn, ManifestOf(request.origin, identity.identity, "replaced"), listener);
    // Only templates that will be written are counted; refused entries are not.
    listener.Planned(items.size());
    RestoreOutcome outcome = RestoreTemplates(line, items, request.overwrite, kept);

    // Pointers into outcome.writes, used only while outcome lives here; a slot written twice keeps
    // its last write.
    std::map<int, const SlotWrite*> written;
    for (const SlotWrite& write : outcome.writes) {
        written[write.slot] = &write;
    }
    for (PlannedSlot& planned : plan) {
        if (planned.item) {
            const auto found = written.find(planned.item->slot);
            // A planned template with no write in the outcome is reported as not tried, because
            // the restore ended before reaching it.
            planned.report = found != written.end() ? ReportOf(*found->second, planned.report.from)
                                                    : SlotReport{planned.item->slot, planned.report.from, "not tried",
                                                                 "the restore stopped before it", false};
        }
        restore.slots.push_back(std::move(planned.report));
    }
    restore.lineFailed = outcome.lineFailed;
    restore.lineFailure = std::move(outcome.lineFailure);
    // Finish runs after every write, so it covers all the templates that overwrites replaced.
    restore.kept = kept.Finish();
    return restore;
}
