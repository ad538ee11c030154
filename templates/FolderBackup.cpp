/*
 * Runs a backup into a folder. BackupFolder::Begin picks where the files go, then the module's
 * identity is read. BackupTemplates hands each record to FolderSink, which writes it as its own
 * file and keeps its manifest entry, and the manifest is then built from what the sink kept and
 * saved. Only a complete backup whose manifest saved is put in the folder's place. Otherwise the
 * files stay where they were written, and partialIn names that place when it lies beside an
 * earlier backup.
 */
#include "templates/FolderBackup.h"

#include "session/ModuleIdentity.h"
#include "templates/BackupFolder.h"
#include "templates/TemplateBackup.h"
#include "templates/WholeFile.h"

namespace {

// Keeps each template read in the folder as it comes.
class FolderSink : public BackupSink {
public:
    FolderSink(SafeFolder& folder, TransferListener& listener) : m_folder(folder), m_listener(listener) {}

    // The listener learns how many slots the module reported as enrolled before any is read.
    void Found(const std::vector<int>& slots) override { m_listener.Planned(slots.size()); }
    // The switch in BackupToFolder reads BackupEnd::Stopped as this sink having failed to save,
    // and reports it with the file and reason kept here.
    bool Read(int slot, const TemplateRecord& record) override {
        const ManifestEntry entry = EntryFor(slot, record);
        if (Status saved = m_folder.Replace(entry.file, RecordBytes(record)); !saved) {
            unsaved = m_folder.Path() + "/" + entry.file;
            unsavedReason = ErrnoText(saved.OsError());
            return false;
        }
        // An entry is kept only after its file was saved, so the manifest lists only files the
        // folder holds.
        entries.push_back(entry);
        m_listener.Kept(slot);
        return true;
    }

    std::vector<ManifestEntry> entries;
    std::string unsaved;  // the file that could not be saved, and why
    std::string unsavedReason;

private:
    SafeFolder& m_folder;
    TransferListener& m_listener;
};

}  // namespace

FolderBackup BackupToFolder(const ModuleLine& line, const FolderBackupRequest& request, TransferListener& listener) {
    FolderBackup backup;
    Result<BackupFolder> folder = BackupFolder::Begin(request.folder);
    if (!folder) {
        backup.end = FolderBackupEnd::NoFolder;
        backup.file = request.folder;
        backup.reason = folder.Reason();
        return backup;
    }
    const IdentityRead identity = ReadModuleIdentity(line);
    if (!identity.complete) {
        // Nothing was written yet, so a folder made beside an earlier backup is removed again.
        folder->Abandon();
        backup.end = FolderBackupEnd::NotIdentified;
        backup.failed = identity.failed;
        return backup;
    }
    FolderSink sink(folder->Files(), listener);
    const BackupOutcome outcome = BackupTemplates(line, request.slots, sink);

    // Built after the transfer, so the manifest's time is when the backup ended.
    backup.manifest = ManifestOf(request.origin, identity.identity, request.slotsAsked);
    backup.manifest.entries = sink.entries;
    backup.manifest.complete = outcome.end == BackupEnd::Complete;
    backup.manifest.stoppedAt = outcome.stoppedAt;
    backup.failed = outcome.failed;
    // On Complete the end stays at its default, Complete, and no stop reason is set.
    switch (outcome.end) {
        case BackupEnd::Complete:
            break;
        case BackupEnd::ModuleFailed:
            backup.end = FolderBackupEnd::ModuleFailed;
            backup.manifest.stopReason = outcome.failed.Reason();
            break;
        case BackupEnd::LineFailed:
            backup.end = FolderBackupEnd::LineFailed;
            backup.manifest.stopReason = listener.LineStopReason();
            break;
        case BackupEnd::Stopped:
            backup.end = FolderBackupEnd::NotSaved;
            backup.manifest.stopReason = "a file could not be saved";
            backup.file = sink.unsaved;
            backup.reason = sink.unsavedReason;
            break;
    }
    // Saved even for a backup that stopped, marked incomplete with the stopping slot, so a restore
    // can tell it is not whole.
    backup.manifestSaved = SaveManifest(folder->Files(), backup.manifest);
    if (!backup.manifestSaved || backup.end != FolderBackupEnd::Complete) {
        // A backup written in place has no separate folder, so partialIn stays empty and the
        // partial files are in the folder itself.
        backup.partialIn = folder->Aside() ? folder->Files().Path() : std::string();
        return backup;
    }
    Result<std::string> earlier = folder->PutInPlace();
    if (!earlier) {
        // Putting it in place failed, so the failure is reported through manifestSaved and the
        // whole backup stays at the path it was written to.
        backup.manifestSaved = Failure{earlier.Reason(), earlier.OsError()};
        backup.partialIn = folder->Files().Path();
        return backup;
    }
    // Empty when there was no earlier backup and the new one was written in place.
    backup.earlierIn = *earlier;
    return backup;
}
