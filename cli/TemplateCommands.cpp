/*
 * Parses and runs the template commands backup, restore and clone over ModuleWork lines. Each run
 * identifies the module first, then hands the slot work to the templates layer together with a
 * sink. BackupFolder saves each template as it is read, and ReplacedTemplates saves each template
 * that an overwrite replaces into a timestamped folder with a manifest of its own. Progress totals
 * come from AddTotal and the sinks' Found calls, and steps from each saved or written slot. A
 * backup ends with its manifest and table; a restore or clone ends with a per-slot report.
 */
#include "cli/TemplateCommands.h"

#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "base/Numbers.h"
#include "base/StringFormat.h"
#include "cli/BackupManifest.h"
#include "cli/CtlOutput.h"
#include "cli/CtlSession.h"
#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "cli/OptionTable.h"
#include "cli/ProgressMeter.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "session/ConnectSequence.h"
#include "session/ExchangeGate.h"
#include "session/ModuleIdentity.h"
#include "session/PortProbe.h"
#include "templates/SlotList.h"
#include "templates/TemplateBackup.h"
#include "templates/TemplateClone.h"
#include "templates/TemplateFile.h"
#include "templates/TemplateRestore.h"

namespace fs = std::filesystem;

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// A shift of slots: a whole number, with a sign or not, less than the slots there are.
std::optional<int> SlotOffset(std::string_view text) {
    // A leading sign is optional. The digits must be within 0 to MAX_TEMPLATE_NO - 1, so the
    // offset's size is always smaller than the slot count. For example, "-5" gives -5 and "+5"
    // gives 5.
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    const std::optional<std::uint64_t> size = WholeNumber(text, 0, MAX_TEMPLATE_NO - 1);
    if (!size) {
        return std::nullopt;
    }
    const auto offset = static_cast<int>(*size);
    return negative ? -offset : offset;
}

// Said aside: on standard error, or as a JSON event.
void Warn(CtlOutput& output, const std::string& text) {
    output.Notice({{"event", "warning"}}, text);
}

// Why work stopped before its end, for a manifest.
std::string StopReason(const InterruptWatch& watch) {
    // A time limit or an interruption is named as the cause. With no cause recorded, the line
    // itself is blamed.
    switch (watch.Cause()) {
        case StopCause::TimeLimit:
            return "the time limit passed";
        case StopCause::Signal:
        case StopCause::OutputClosed:
            return "interrupted";
        case StopCause::None:
            break;
    }
    return "the line failed";
}

// A module's refusal is its failure (1); a failed line is told as every command tells it.
int QueryFailed(ModuleWork& work, const CommandOutcome& failed) {
    // A failed line is handed to the session, which chooses the exit code. Any other failure is
    // the module's own refusal and is printed here.
    if (failed.LineFailed()) {
        return work.session.LineFailed();
    }
    work.output.Failure(failed.Reason());
    return kExitModuleFailure;
}

// Reads the module's identity over its line. On failure it sets exitCode through QueryFailed and
// returns nothing.
std::optional<ModuleIdentity> Identify(ModuleWork& work, int& exitCode) {
    const IdentityRead read = ReadModuleIdentity(work.line);
    if (!read.complete) {
        exitCode = QueryFailed(work, read.failed);
        return std::nullopt;
    }
    return read.identity;
}

// Keeps each template read in the backup folder as it comes.
class BackupFolder : public BackupSink {
public:
    BackupFolder(std::string folder, ProgressMeter& progress, CtlOutput& output)
        : m_folder(std::move(folder)), m_progress(progress), m_output(output) {}

    // The progress total grows by the number of slots the backup finds to read.
    void Found(const std::vector<int>& slots) override { m_progress.AddTotal(slots.size()); }
    bool Read(int slot, const TemplateRecord& record) override {
        const ManifestEntry entry = EntryFor(slot, record);
        // Returning false tells BackupTemplates that a save failed. RunBackup prints unsaved and
        // unsavedReason when the backup ends as stopped.
        if (!SaveTemplateRecord(m_folder + "/" + entry.file, record, &unsavedReason)) {
            unsaved = m_folder + "/" + entry.file;
            return false;
        }
        // Only saved templates enter the manifest, and each saved template advances the progress
        // by one step.
        entries.push_back(entry);
        m_progress.Step(m_output);
        return true;
    }

    std::vector<ManifestEntry> entries;
    std::string unsaved;  // the file that could not be saved, and why
    std::string unsavedReason;

private:
    std::string m_folder;
    ProgressMeter& m_progress;
    CtlOutput& m_output;
};

// Keeps the templates that an overwrite replaces, as a backup of their own that restore takes back.
class ReplacedTemplates : public CloneSink {
public:
    ReplacedTemplates(std::string folder, ProgressMeter& progress, CtlOutput& output)
        : m_folder(std::move(folder)), m_progress(progress), m_output(output) {}

    void Found(const std::vector<int>& slots) override { m_progress.AddTotal(slots.size()); }
    bool KeepReplaced(int slot, const TemplateRecord& old) override {
        std::error_code error;
        // The folder is created only when a replaced template has to be kept. An overwrite that
        // replaces nothing therefore leaves no folder behind.
        fs::create_directories(m_folder, error);
        const ManifestEntry entry = EntryFor(slot, old);
        // Returns false when either the folder or the file cannot be written, so the caller learns
        // that the old template was not kept.
        if (error || !SaveTemplateRecord(m_folder + "/" + entry.file, old)) {
            return false;
        }
        m_manifest.entries.push_back(entry);
        return true;
    }
    void Written(const SlotWrite& write) override {
        m_progress.Step(m_output);
        // A write that may have left the slot empty is reported as a failure. The message names
        // the folder and the file that holds the old template.
        if (write.status == SlotWriteStatus::LeftEmpty) {
            m_output.Failure(Format("slot %d may be EMPTY now (%s); the template it held is kept in %s/%s", write.slot,
                                    write.reason.c_str(), m_folder.c_str(), SlotFileName(write.slot).c_str()));
        }
    }

    // Its manifest, when anything was kept; false with the reason when it could not be written.
    bool Finish(const ModuleWork& work, const ModuleIdentity& identity, std::string& error) {
        // When nothing was replaced, no manifest is written.
        if (m_manifest.entries.empty()) {
            return true;
        }
        // Entries are sorted by slot, because they are appended in the order KeepReplaced was
        // called.
        std::sort(m_manifest.entries.begin(), m_manifest.entries.end(),
                  [](const ManifestEntry& a, const ManifestEntry& b) { return a.slot < b.slot; });
        m_manifest.time = UtcNow();
        m_manifest.port = work.target.name;
        m_manifest.path = work.target.path;
        m_manifest.baud = work.baud;
        m_manifest.module = identity;
        // The marker "replaced" stands in the place of a --slots list.
        m_manifest.slotsAsked = "replaced";
        if (!SaveManifest(m_folder, m_manifest, error)) {
            return false;
        }
        if (m_output.Json()) {
            m_output.Event({{"event", "kept"}, {"folder", Text(m_folder)}});
        } else {
            m_output.Line("The replaced templates are kept in " + m_folder);
        }
        return true;
    }

private:
    std::string m_folder;
    ProgressMeter& m_progress;
    CtlOutput& m_output;
    BackupManifest m_manifest;
};

std::string ReplacedFolder(const std::string& keepIn, const PortTarget& target) {
    std::string stamp = UtcNow();
    // The ':' and '-' characters are removed from the stamp, and '/' in the port name becomes '_',
    // so the port stays one path component. For example, /dev/ttyUSB0 becomes _dev_ttyUSB0.
    std::erase_if(stamp, [](char c) { return c == ':' || c == '-'; });
    std::string port = target.name;
    std::replace(port.begin(), port.end(), '/', '_');
    return keepIn + "/replaced-" + stamp + "-" + port;
}

// One row of a restore's or a clone's report.
struct ReportRow {
    int slot = 0;
    std::string file;  // where the template came from
    std::string outcome;
    std::string reason;
    bool succeeded = false;
};

// The report as a table (text) or as one event a slot (JSON), then the summary as the result.
int Report(CtlOutput& output, const std::string& command, const std::vector<ReportRow>& rows, int exitCode) {
    std::map<std::string, int> counts;
    int succeeded = 0;
    std::string table = "Slot  From           Outcome        Reason";
    for (const ReportRow& row : rows) {
        // counts is a std::map, so the summary lists outcomes in alphabetical order.
        ++counts[row.outcome];
        succeeded += row.succeeded ? 1 : 0;
        if (output.Json()) {
            output.Event({{"event", "slot"},
                          {"slot", row.slot},
                          {"from", Text(row.file)},
                          {"outcome", Text(row.outcome)},
                          {"reason", Text(row.reason)}});
        } else {
            table +=
                Format("\n%4d  %-13s  %-13s  %s", row.slot, row.file.c_str(), row.outcome.c_str(), row.reason.c_str());
            // When a row has no reason, the trailing spaces from the padded columns are cut.
            table.erase(table.find_last_not_of(' ') + 1);
        }
    }
    if (!output.Json()) {
        output.Line(table);
    }
    // For example, with two refused rows and one not tried, the summary reads "0 of 3 templates in
    // place, 1 not tried, 2 refused".
    std::string summary = Format("%d of %zu templates in place", succeeded, rows.size());
    for (const auto& [outcome, count] : counts) {
        summary += Format(", %d %s", count, outcome.c_str());
    }
    // A run that would otherwise succeed but left any slot out of place ends as a module failure.
    // An earlier failure code is kept as it is.
    if (exitCode == kExitSuccess && succeeded != static_cast<int>(rows.size())) {
        exitCode = kExitModuleFailure;
    }
    output.Result(command, exitCode, summary);
    return exitCode;
}

ReportRow RowOf(const SlotWrite& write, std::string file) {
    return {write.slot, std::move(file), SlotWriteStatusName(write.status), write.reason, WriteSucceeded(write.status)};
}

// What a restore does with each entry of the manifest it is asked for: a template to write, or why not.
struct PlannedSlot {
    ReportRow row;  // filled for a refusal
    std::optional<SlotTemplate> item;
};

std::vector<PlannedSlot> Plan(const BackupManifest& manifest, const std::string& folder,
                              const TemplateRequest& request) {
    std::vector<PlannedSlot> plan;
    for (const ManifestEntry& entry : manifest.entries) {
        // binary_search needs request.slots in ascending order. Entries outside the request are
        // not planned at all, not even as refusals.
        if (!std::binary_search(request.slots.begin(), request.slots.end(), entry.slot)) {
            continue;
        }
        PlannedSlot planned;
        // The offset moves the target slot. Entry 10 with --offset -3 goes to slot 7, and entry 2
        // with -3 gives -1, which is refused as outside 1 to MAX_TEMPLATE_NO.
        const int slot = entry.slot + request.offset;
        // Each planned slot starts as a refusal, and the checks below either fill in its reason or
        // give it an item.
        planned.row = {slot, entry.file, "refused", {}, false};
        TemplateRecord record{};
        if (slot < 1 || slot > MAX_TEMPLATE_NO) {
            planned.row.reason = Format("slot %d is not one of the module's (1 to %d)", slot, MAX_TEMPLATE_NO);
        } else if (!entry.valid) {
            planned.row.reason = "the backup marks it invalid: its checksum does not match its data";
        } else if (const std::optional<Refusal> refusal =
                       TemplateLoadRefusal(LoadTemplateRecord(folder + "/" + entry.file, record))) {
            planned.row.reason = refusal->text + (refusal->detail.empty() ? "" : " (" + refusal->detail + ")");
        } else {
            planned.item = SlotTemplate{slot, record};
        }
        plan.push_back(std::move(planned));
    }
    return plan;
}

}  // namespace

bool IsTemplateCommand(std::string_view word) {
    return word == "backup" || word == "restore" || word == "clone";
}

bool ParseTemplateRequest(std::span<const std::string> words, TemplateRequest& request, std::string& error) {
    // The request is reset so that nothing from an earlier parse survives.
    request = TemplateRequest{};
    const std::string& name = words[0];
    // words must not be empty. Any name other than backup or restore is treated as clone.
    request.kind = name == "backup"    ? TemplateCommandKind::Backup
                   : name == "restore" ? TemplateCommandKind::Restore
                                       : TemplateCommandKind::Clone;
    // All slots are used unless --slots narrows them. In that case slotsText stays empty.
    request.slots = AllSlots();
    const bool backup = request.kind == TemplateCommandKind::Backup;
    const bool clone = request.kind == TemplateCommandKind::Clone;
    std::vector<OptionEntry> entries = {{"--slots", "LIST", "", [&](const std::string& value, std::string& problem) {
                                             const std::optional<std::vector<int>> slots =
                                                 ParseSlotList(value, problem);
                                             if (!slots) {
                                                 problem.insert(0, "--slots: ");
                                                 return false;
                                             }
                                             request.slots = *slots;
                                             request.slotsText = value;
                                             return true;
                                         }}};
    // --overwrite and --keep are offered only to restore and clone.
    if (!backup) {
        entries.push_back({"--overwrite", "", "", [&](const std::string&, std::string&) {
                               request.overwrite = true;
                               return true;
                           }});
        entries.push_back({"--keep", "DIR", "", [&](const std::string& value, std::string& problem) {
                               request.keepIn = value;
                               return Taken(!value.empty(), problem, "--keep needs a folder");
                           }});
    }
    if (request.kind == TemplateCommandKind::Restore) {
        entries.push_back({"--offset", "N", "", [&](const std::string& value, std::string& problem) {
                               const std::optional<int> offset = SlotOffset(value);
                               // A bad offset leaves 0, and the problem names the range 1 -
                               // MAX_TEMPLATE_NO to MAX_TEMPLATE_NO - 1.
                               request.offset = offset.value_or(0);
                               return Taken(offset.has_value(), problem,
                                            Format("--offset needs a whole number from %d to %d", 1 - MAX_TEMPLATE_NO,
                                                   MAX_TEMPLATE_NO - 1));
                           }});
    }
    if (clone) {
        // The lambda captures the field pointer and the option name by value, because the loop
        // variables end with the loop.
        for (std::string* port : {&request.from, &request.to}) {
            const std::string option = port == &request.from ? "--from" : "--to";
            entries.push_back({option, "PORT", "", [port, option](const std::string& value, std::string& problem) {
                                   *port = value;
                                   return Taken(!value.empty(), problem, option + " needs a port");
                               }});
        }
    }
    std::vector<std::string> positional;
    // Everything after the command name is parsed. Words that the table does not take are
    // collected in positional.
    if (!OptionTable(std::move(entries)).ParseAll(words.subspan(1), positional, error)) {
        return false;
    }
    // clone takes no positional word. backup and restore take exactly one, the folder.
    if (clone && !positional.empty()) {
        error = "unexpected argument '" + positional.front() + "' after clone";
        return false;
    }
    if (!clone && positional.size() > 1) {
        error = "unexpected argument '" + positional[1] + "' after " + name;
        return false;
    }
    if (clone && (request.from.empty() || request.to.empty())) {
        error = "clone needs --from PORT and --to PORT";
        return false;
    }
    // The two ports are compared as text.
    if (clone && request.from == request.to) {
        error = "clone needs two different ports";
        return false;
    }
    if (!clone && (positional.empty() || positional.front().empty())) {
        error = name + " needs a folder";
        return false;
    }
    if (!clone) {
        request.folder = positional.front();
    }
    return true;
}

std::string TemplateUsageLine(TemplateCommandKind kind) {
    switch (kind) {
        case TemplateCommandKind::Backup:
            return "Usage: quillonctl [OPTION...] backup DIR [--slots LIST]";
        case TemplateCommandKind::Restore:
            return "Usage: quillonctl [OPTION...] restore DIR [--slots LIST] [--offset N] [--overwrite [--keep DIR]]";
        case TemplateCommandKind::Clone:
            break;
    }
    return "Usage: quillonctl [OPTION...] clone --from PORT --to PORT [--slots LIST] [--overwrite [--keep DIR]]";
}

int RunBackup(ModuleWork& work, const TemplateRequest& request, const std::string& folder, ProgressMeter& progress) {
    std::error_code created;
    // create_directories reports no error for an existing folder, so a backup may go into one that
    // already exists.
    fs::create_directories(folder, created);
    if (created) {
        work.output.Failure("cannot create the folder " + folder + ": " + created.message());
        return kExitFile;
    }
    int exitCode = kExitSuccess;
    // The identity is read before any slot, so the manifest can record the module. A failed read
    // ends the backup before any manifest is written.
    const std::optional<ModuleIdentity> identity = Identify(work, exitCode);
    if (!identity) {
        return exitCode;
    }
    BackupFolder sink(folder, progress, work.output);
    // The sink saves each template as it is read, so files already saved stay on disk if the
    // backup ends early.
    const BackupOutcome outcome = BackupTemplates(work.line, request.slots, sink);

    BackupManifest manifest;
    manifest.time = UtcNow();
    manifest.port = work.target.name;
    manifest.path = work.target.path;
    manifest.baud = work.baud;
    manifest.module = *identity;
    manifest.slotsAsked = request.slotsText;
    // The manifest holds only the saved entries. stoppedAt and stopReason record where and why an
    // incomplete backup ended.
    manifest.entries = sink.entries;
    manifest.complete = outcome.end == BackupEnd::Complete;
    manifest.stoppedAt = outcome.stoppedAt;
    switch (outcome.end) {
        case BackupEnd::Complete:
            break;
        case BackupEnd::ModuleFailed:
            manifest.stopReason = outcome.failed.Reason();
            exitCode = QueryFailed(work, outcome.failed);
            break;
        case BackupEnd::LineFailed:
            exitCode = work.session.LineFailed();
            manifest.stopReason = StopReason(work.watch);
            break;
        case BackupEnd::Stopped:
            manifest.stopReason = "a file could not be saved";
            work.output.Failure("Fail to save template file\n" + sink.unsavedReason + "\n" + sink.unsaved);
            exitCode = kExitFile;
            break;
    }
    std::string error;
    // A failed manifest save replaces only a success code. An earlier failure code stays.
    if (!SaveManifest(folder, manifest, error)) {
        work.output.Failure(error);
        exitCode = exitCode == kExitSuccess ? kExitFile : exitCode;
    }
    int invalid = 0;
    for (const ManifestEntry& entry : manifest.entries) {
        invalid += entry.valid ? 0 : 1;
        // One slot event per saved entry, with the checksum as four upper-case hex digits. For
        // example, 0x1a2b prints as 1A2B.
        work.output.Event({{"event", "slot"},
                           {"slot", entry.slot},
                           {"file", Text(entry.file)},
                           {"checksum", Text(Format("%04X", entry.checksum))},
                           {"valid", entry.valid}});
    }
    if (!work.output.Json()) {
        work.output.Line(ManifestTable(manifest));
    }
    // Any invalid template turns a success into a module failure, even though the backup itself
    // finished.
    if (invalid > 0 && exitCode == kExitSuccess) {
        exitCode = kExitModuleFailure;
    }
    const std::string summary =
        manifest.complete
            ? Format("Backed up %zu templates into %s, %d invalid", manifest.entries.size(), folder.c_str(), invalid)
            : Format("Backup incomplete: stopped at slot %d; %zu templates kept in %s, %d invalid",
                     manifest.stoppedAt.value_or(0), manifest.entries.size(), folder.c_str(), invalid);
    work.output.Result("backup", exitCode, summary);
    return exitCode;
}

int RunRestore(ModuleWork& work, const TemplateRequest& request, ProgressMeter& progress) {
    std::string error;
    // Without a readable manifest the restore ends with the file code before the module is
    // touched.
    const std::optional<BackupManifest> manifest = LoadManifest(request.folder, error);
    if (!manifest) {
        work.output.Failure(error);
        return kExitFile;
    }
    // An incomplete backup is still restored. The warning names the slot where it stopped.
    if (!manifest->complete) {
        Warn(work.output, "warning: the backup in " + request.folder + " is incomplete: it stopped at slot " +
                              std::to_string(manifest->stoppedAt.value_or(0)));
    }
    int exitCode = kExitSuccess;
    const std::optional<ModuleIdentity> identity = Identify(work, exitCode);
    if (!identity) {
        return exitCode;
    }
    // Only entries that pass the checks become items to write. Refusals stay in the plan so the
    // report can show them.
    std::vector<PlannedSlot> plan = Plan(*manifest, request.folder, request);
    std::vector<SlotTemplate> items;
    for (const PlannedSlot& planned : plan) {
        if (planned.item) {
            items.push_back(*planned.item);
        }
    }
    // Replaced templates go into a replaced-... folder under --keep, or under the backup folder
    // when --keep is not given.
    ReplacedTemplates kept(ReplacedFolder(request.keepIn.empty() ? request.folder : request.keepIn, work.target),
                           progress, work.output);
    progress.AddTotal(items.size());
    const RestoreOutcome outcome = RestoreTemplates(work.line, items, request.overwrite, kept);

    // Writes are indexed by target slot, so each planned item can find its outcome. An item with
    // no write is reported as not tried.
    std::map<int, const SlotWrite*> written;
    for (const SlotWrite& write : outcome.writes) {
        // The pointers refer into outcome.writes, which lives until the function returns.
        written[write.slot] = &write;
    }
    std::vector<ReportRow> rows;
    for (PlannedSlot& planned : plan) {
        if (planned.item) {
            const auto found = written.find(planned.item->slot);
            planned.row = found != written.end() ? RowOf(*found->second, planned.row.file)
                                                 : ReportRow{planned.item->slot, planned.row.file, "not tried",
                                                             "the restore stopped before it", false};
        }
        rows.push_back(planned.row);
    }
    // Finish runs even after a failed line, so templates already replaced get their manifest.
    if (!kept.Finish(work, *identity, error)) {
        work.output.Failure(error);
        exitCode = kExitFile;
    }
    // A line failure replaces the file code from Finish.
    if (outcome.lineFailed) {
        exitCode = work.session.LineFailed();
    }
    return Report(work.output, "restore", rows, exitCode);
}

int RunClone(ModuleWork& from, ModuleWork& to, const TemplateRequest& request, ProgressMeter& progress) {
    // Both modules must answer before anything is read or written; a module answers the test at once.
    for (ModuleWork* work : {&from, &to}) {
        Connection& connection = work->line.connection;
        // When the gate cannot be entered, the session's line-failure code is returned and nothing
        // is probed.
        if (!work->line.gate->Enter(false)) {
            return work->session.LineFailed();
        }
        // The probe runs with the normal timeout lowered to at most kProbeTimeoutMs. The old value
        // is restored before the gate is left.
        const std::uint32_t normalTimeout = connection.NormalTimeout();
        connection.SetNormalTimeout(std::min(normalTimeout, kProbeTimeoutMs));
        const QueryOutcome probe = ProbeModule(connection, work->output);
        connection.SetNormalTimeout(normalTimeout);
        work->line.gate->Leave();
        if (probe != QueryOutcome::Answered) {
            work->output.Failure(work->target.name + ": " + TEXT_COMMUNICATION_FAILED);
            // Only an exchange failure counts as a failed line. A module that gives no answer ends
            // with the line code.
            return probe == QueryOutcome::ExchangeFailed ? work->session.LineFailed() : kExitLine;
        }
    }
    int exitCode = kExitSuccess;
    const std::optional<ModuleIdentity> source = Identify(from, exitCode);
    // The target is read only after the source is identified, so exitCode keeps the first failure.
    const std::optional<ModuleIdentity> target = source ? Identify(to, exitCode) : std::nullopt;
    if (!source || !target) {
        return exitCode;
    }
    // Different security levels only produce a warning, and the clone goes on.
    if (source->securityLevel != target->securityLevel) {
        const std::string warning =
            Format("warning: the security levels differ: %s has %d, %s has %d", from.target.name.c_str(),
                   source->securityLevel, to.target.name.c_str(), target->securityLevel);
        Warn(from.output, warning);
    }
    // Without --keep, the replaced templates go under the current folder, in a folder named after
    // the target port.
    ReplacedTemplates kept(ReplacedFolder(request.keepIn.empty() ? "." : request.keepIn, to.target), progress,
                           to.output);
    const CloneOutcome outcome = CloneTemplates(from.line, to.line, request.slots, request.overwrite, kept);
    std::vector<ReportRow> rows;
    for (const SlotWrite& write : outcome.writes) {
        // The From column shows the source port's name rather than a file.
        rows.push_back(RowOf(write, from.target.name));
    }
    std::string error;
    if (!kept.Finish(to, *target, error)) {
        to.output.Failure(error);
        exitCode = kExitFile;
    }
    // The stop cause decides which module's failure becomes the exit code. It replaces any file
    // code from Finish, except when there was no stop.
    switch (outcome.stop) {
        case CloneStop::None:
            break;
        case CloneStop::SourceModule:
            exitCode = QueryFailed(from, outcome.failure);
            break;
        case CloneStop::SourceLine:
            exitCode = from.session.LineFailed();
            break;
        case CloneStop::TargetLine:
            exitCode = to.session.LineFailed();
            break;
    }
    // The report is written to the target module's output.
    return Report(to.output, "clone", rows, exitCode);
}
