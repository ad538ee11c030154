#include "templates/FolderRestore.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/StringFormat.h"
#include "protocol/CommandSet.h"
#include "session/ModuleIdentity.h"
#include "templates/TemplateFile.h"

namespace {

// What is done with an entry of the manifest: a template to write, or why not.
struct PlannedSlot {
    SlotReport report;  // filled for a refusal
    std::optional<SlotTemplate> item;
};

std::vector<PlannedSlot> Plan(const BackupManifest& manifest, const FolderRestoreRequest& request) {
    std::vector<PlannedSlot> plan;
    for (const ManifestEntry& entry : manifest.entries) {
        if (!std::binary_search(request.slots.begin(), request.slots.end(), entry.slot)) {
            continue;
        }
        PlannedSlot planned;
        const int slot = entry.slot + request.offset;
        planned.report = {slot, entry.file, "refused", {}, false};
        TemplateRecord record{};
        if (slot < 1 || slot > MAX_TEMPLATE_NO) {
            planned.report.reason = Format("slot %d is not one of the module's (1 to %d)", slot, MAX_TEMPLATE_NO);
        } else if (!entry.valid) {
            planned.report.reason = "the backup marks it invalid: its checksum does not match its data";
        } else if (const std::optional<Refusal> refusal =
                       TemplateLoadRefusal(LoadTemplateRecord(request.folder + "/" + entry.file, record))) {
            planned.report.reason = refusal->text + (refusal->detail.empty() ? "" : " (" + refusal->detail + ")");
        } else {
            planned.item = SlotTemplate{slot, record};
        }
        plan.push_back(std::move(planned));
    }
    return plan;
}

}  // namespace

FolderRestore RestoreFromFolder(const ModuleLine& line, const BackupManifest& manifest,
                                const FolderRestoreRequest& request, TransferListener& listener) {
    FolderRestore restore;
    const IdentityRead identity = ReadModuleIdentity(line);
    if (!identity.complete) {
        restore.failed = identity.failed;
        return restore;
    }
    restore.identified = true;
    std::vector<PlannedSlot> plan = Plan(manifest, request);
    std::vector<SlotTemplate> items;
    for (const PlannedSlot& planned : plan) {
        if (planned.item) {
            items.push_back(*planned.item);
        }
    }
    ReplacedTemplates kept(request.keptFolder, listener);
    listener.Planned(items.size());
    RestoreOutcome outcome = RestoreTemplates(line, items, request.overwrite, kept);

    std::map<int, const SlotWrite*> written;
    for (const SlotWrite& write : outcome.writes) {
        written[write.slot] = &write;
    }
    for (PlannedSlot& planned : plan) {
        if (planned.item) {
            const auto found = written.find(planned.item->slot);
            planned.report = found != written.end() ? ReportOf(*found->second, planned.report.from)
                                                    : SlotReport{planned.item->slot, planned.report.from, "not tried",
                                                                 "the restore stopped before it", false};
        }
        restore.slots.push_back(std::move(planned.report));
    }
    restore.lineFailed = outcome.lineFailed;
    restore.lineFailure = std::move(outcome.lineFailure);
    restore.kept = kept.Finish(request.origin, identity.identity);
    return restore;
}
