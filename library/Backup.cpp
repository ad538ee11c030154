/*
 * Turns the templates/ layer's backup, restore and clone outcomes into library values and
 * exceptions. Each public call first parses its slot list, where an empty string means every slot.
 * It then takes each module's call lock through Held, which also checks that the module is open.
 * The work runs on the module's line with Quiet as its listener, so nothing is reported while it
 * goes. Afterwards each way the work can end is mapped to FileError, InputError, LineError or the
 * module's own failure, and slot reports become a TransferResult. Clone takes its two locks in
 * address order.
 */
#include "quillon/Backup.h"

#include <algorithm>
#include <functional>

#include "library/ModuleImpl.h"
#include "quillon/Errors.h"
#include "quillon/Module.h"
#include "templates/BackupManifest.h"
#include "templates/FolderBackup.h"
#include "templates/FolderRestore.h"
#include "templates/ModuleClone.h"
#include "templates/ReplacedTemplates.h"
#include "templates/SlotList.h"

// backup, restore and clone are templates/'s whole; here their outcomes become values and exceptions.

namespace quillon {

// Counts the entries not marked valid; an empty backup gives 0.
int BackupResult::Invalid() const {
    return static_cast<int>(
        std::count_if(templates.begin(), templates.end(), [](const BackedUpTemplate& entry) { return !entry.valid; }));
}

// Every slot must have succeeded; with no slots at all this is true, since all_of over an empty
// range is true.
bool TransferResult::Succeeded() const {
    return std::all_of(slots.begin(), slots.end(), [](const SlotResult& slot) { return slot.succeeded; });
}

namespace {

using ModuleImpl = ModuleAccess::Impl;

// A slot list that does not parse is an InputError prefixed "slots: ", raised before any module's
// lock is taken.
std::vector<int> SlotsOf(const std::string& slots) {
    if (slots.empty()) {
        return AllSlots();
    }
    Result<std::vector<int>> parsed = ParseSlotList(slots);
    if (!parsed) {
        throw InputError("slots: " + parsed.Reason());
    }
    return std::move(*parsed);
}

// Nothing to show as it goes; a manifest that stopped says whether the work was cancelled.
class Quiet : public CloneListener {
public:
    explicit Quiet(const ModuleImpl& module) : m_module(module) {}
    // This is read at the moment the line stops, so a failure after Cancel() has begun is reported
    // as "cancelled".
    std::string LineStopReason() const override { return m_module.Cancelling() ? "cancelled" : "the line failed"; }

private:
    const ModuleImpl& m_module;
};

// The port fills both of the origin's first two fields, and the module's current rate the third.
ModuleOrigin OriginOf(const ModuleImpl& module) {
    return {module.Port(), module.Port(), module.Baud()};
}

// One module's calls for the whole of the work.
struct Held {
    // impl is bound before call takes the lock, and MustBeOpen runs with that lock held, so a
    // closed module throws before any work. ForgetEnrolment in the destructor runs on every exit,
    // even when the work throws, and runs before the lock is released, because members are
    // destroyed after the destructor's body.
    explicit Held(Module& module) : impl(ModuleAccess::Of(module)), call(impl.BeginCall()) { impl.MustBeOpen(); }
    ~Held() { impl.ForgetEnrolment(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    ModuleImpl& impl;
    std::unique_lock<std::mutex> call;
};

// A failed save of the replaced templates outranks the slot results and becomes a FileError on the
// keep folder. keptFolder stays empty when nothing was kept: a count of 0 gives "" even though a
// folder was chosen.
TransferResult ResultOf(std::vector<SlotReport> slots, const KeptReplaced& kept) {
    if (!kept.saved) {
        throw FileError(kept.folder, kept.saved.Reason());
    }
    TransferResult result{.keptFolder = kept.count > 0 ? kept.folder : std::string(), .kept = kept.count};
    for (SlotReport& slot : slots) {
        result.slots.push_back(
            {slot.slot, std::move(slot.from), std::move(slot.outcome), std::move(slot.reason), slot.succeeded});
    }
    return result;
}

}  // namespace

BackupResult Backup(Module& module, const std::string& folder, const std::string& slots) {
    const std::vector<int> among = SlotsOf(slots);
    Held held(module);
    Quiet quiet(held.impl);
    // The manifest labels the selection "all" when no slots were named, and otherwise records the
    // caller's text as given.
    const FolderBackup backup =
        BackupToFolder(held.impl.Line(), {folder, among, slots.empty() ? "all" : slots, OriginOf(held.impl)}, quiet);
    switch (backup.end) {
        case FolderBackupEnd::Complete:
            break;
        case FolderBackupEnd::NoFolder:
        case FolderBackupEnd::NotSaved:
            throw FileError(backup.file, backup.reason);
        case FolderBackupEnd::NotIdentified:
        case FolderBackupEnd::ModuleFailed:
        case FolderBackupEnd::LineFailed:
            // All three module-side ends go to the module's ThrowFailed with the backup's failure;
            // only Complete leaves the switch.
            held.impl.ThrowFailed(backup.failed);
    }
    // The templates may be complete while the manifest write failed; that is still a FileError on
    // the folder, not a partial result.
    if (!backup.manifestSaved) {
        throw FileError(folder, backup.manifestSaved.Reason());
    }
    // Every manifest entry becomes a row, invalid ones included, so Invalid() can count them.
    BackupResult result{.folder = folder};
    for (const ManifestEntry& entry : backup.manifest.entries) {
        result.templates.push_back({entry.slot, entry.file, entry.checksum, entry.valid});
    }
    return result;
}

TransferResult Restore(Module& module, const std::string& folder, const RestoreOptions& options) {
    // The manifest is loaded and checked for completeness before any lock is taken. A missing
    // manifest or an incomplete backup refuses the whole restore unless allowIncomplete is set.
    const Result<BackupManifest> manifest = LoadManifest(folder);
    if (!manifest) {
        throw FileError(folder, manifest.Reason());
    }
    if (const std::string incomplete = IncompleteBackupText(folder, *manifest);
        !incomplete.empty() && !options.allowIncomplete) {
        throw InputError(incomplete + "; nothing was restored (allowing an incomplete backup restores what it holds)");
    }
    const std::vector<int> among = SlotsOf(options.slots);
    Held held(module);
    Quiet quiet(held.impl);
    const ModuleOrigin origin = OriginOf(held.impl);
    // Templates that are replaced are kept in the backup folder itself unless keepIn names another
    // folder.
    const std::string keepIn = options.keepIn.empty() ? folder : options.keepIn;
    FolderRestore restore = RestoreFromFolder(
        held.impl.Line(), *manifest, {folder, among, options.offset, options.overwrite, keepIn, origin}, quiet);
    // Only the first mismatch is reported.
    if (!restore.mismatches.empty()) {
        throw FileError(folder, restore.mismatches.front() + "; nothing was restored");
    }
    // The checks run in this order: mismatches, then identification, then a line failure. Slot
    // reports become the result only when all three pass.
    if (!restore.identified) {
        held.impl.ThrowFailed(restore.failed);
    }
    if (restore.lineFailed) {
        held.impl.ThrowFailed(restore.lineFailure);
    }
    return ResultOf(std::move(restore.slots), restore.kept);
}

TransferResult Clone(Module& from, Module& to, const RestoreOptions& options) {
    // Both names for the same module are refused by address, before any lock. Otherwise Held would
    // lock that module's mutex twice on one thread.
    if (&from == &to) {
        throw InputError("a module cannot be cloned into itself");
    }
    const std::vector<int> among = SlotsOf(options.slots);
    // Both modules' calls are taken in one order whichever is the source: two clones the other way round at
    // once wait for each other rather than deadlock.
    const bool fromFirst = std::less<const Module*>()(&from, &to);
    Held first(fromFirst ? from : to);
    Held second(fromFirst ? to : from);
    Held& source = fromFirst ? first : second;
    Held& target = fromFirst ? second : first;
    // Both cancellation and the recorded origin come from the target module.
    Quiet quiet(target.impl);
    const ModuleOrigin origin = OriginOf(target.impl);
    // Unlike Restore there is no backup folder, so replaced templates go to DefaultKeepFolder()
    // unless keepIn is given.
    const std::string keepIn = options.keepIn.empty() ? DefaultKeepFolder() : options.keepIn;
    const ModuleClone clone =
        CloneModules(source.impl.Line(), target.impl.Line(), {among, options.overwrite, keepIn, origin}, quiet);
    // unreached decides which side failed before unidentified does. A refused connection test on
    // an unreached side becomes a LineError on that side's port; anything else goes to that side's
    // ThrowFailed.
    if (clone.unreached || clone.unidentified) {
        const bool sourceSide =
            clone.unreached ? *clone.unreached == CloneSide::Source : *clone.unidentified == CloneSide::Source;
        ModuleImpl& side = sourceSide ? source.impl : target.impl;
        if (clone.unreached && clone.reach == CloneReach::Refused) {
            throw LineError(side.Port(), "the connection test was refused");
        }
        side.ThrowFailed(clone.identityFailure);
    }
    // SourceModule and SourceLine are both charged to the source and TargetLine to the target;
    // None goes on to the writes.
    switch (clone.cloned.stop) {
        case CloneStop::None:
            break;
        case CloneStop::SourceModule:
        case CloneStop::SourceLine:
            source.impl.ThrowFailed(clone.cloned.failure);
        case CloneStop::TargetLine:
            target.impl.ThrowFailed(clone.cloned.failure);
    }
    std::vector<SlotReport> slots;
    // Each write is reported with the source's port as where its template came from.
    for (const SlotWrite& write : clone.cloned.writes) {
        slots.push_back(ReportOf(write, source.impl.Port()));
    }
    return ResultOf(std::move(slots), clone.kept);
}

}  // namespace quillon
