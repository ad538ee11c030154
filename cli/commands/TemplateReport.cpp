/*
 * Gathers what backup, restore and clone report alike: warnings, a query that failed, the per-slot
 * table with its summary, and where replaced templates went. It also holds a CloneListener that
 * turns transfer events into progress steps. Report and TellKept both take the exit code so far
 * and return it, possibly changed, so a caller can pass one's result into the other.
 */
#include "cli/commands/TemplateReport.h"

#include <QJsonObject>
#include <algorithm>
#include <map>

#include "base/Counted.h"
#include "base/StringFormat.h"
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/output/ProgressMeter.h"

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void Warn(PortOutput& output, const std::string& text) {
    output.Notice({{"event", "warning"}}, text);
}

// A failed line is left to the session, whose LineFailed gives the exit code. Anything else is the
// module's refusal, told with its reason.
int QueryFailed(FleetModule& module, const CommandOutcome& failed) {
    if (failed.LineFailed()) {
        return module.session.LineFailed();
    }
    module.output.Failure(failed.Reason());
    return kExitModuleFailure;
}

int Report(PortOutput& output, const std::string& command, const std::vector<SlotReport>& slots, int exitCode) {
    std::map<std::string, int> counts;
    int succeeded = 0;
    // A network source is a long URL: the column is as wide as the longest, so the outcomes stay in line.
    int fromWidth = 13;
    for (const SlotReport& slot : slots) {
        fromWidth = std::max(fromWidth, static_cast<int>(slot.from.size()));
    }
    std::string table = Format("Slot  %-*s  Outcome        Reason", fromWidth, "From");
    for (const SlotReport& slot : slots) {
        ++counts[slot.outcome];
        succeeded += slot.succeeded ? 1 : 0;
        if (output.Json()) {
            output.Event({{"event", "slot"},
                          {"slot", slot.slot},
                          {"from", Text(slot.from)},
                          {"outcome", Text(slot.outcome)},
                          {"reason", Text(slot.reason)}});
        } else {
            table += Format("\n%4d  %-*s  %-13s  %s", slot.slot, fromWidth, slot.from.c_str(), slot.outcome.c_str(),
                            slot.reason.c_str());
            // Trims the spaces left at the end of the row just added, as happens when the reason
            // is empty.
            table.erase(table.find_last_not_of(' ') + 1);
        }
    }
    if (!output.Json()) {
        output.Line(table);
    }
    // A slot a mirror cleared holds no template: it is told apart, not counted among those in place.
    const int cleared = counts.contains("cleared") ? counts.at("cleared") : 0;
    // Example: five slots, four succeeded, one of those four cleared. That gives "3 of" counted
    // over the four slots that were not cleared. The map lists the outcome counts in name order.
    std::string summary = Format("%d of ", succeeded - cleared) +
                          Counted(slots.size() - static_cast<std::size_t>(cleared), "template") + " in place";
    for (const auto& [outcome, count] : counts) {
        summary += Format(", %d %s", count, outcome.c_str());
    }
    // Only a success is lowered. Any slot that did not succeed turns exit 0 into
    // kExitModuleFailure, while a failure code already set is kept.
    if (exitCode == kExitSuccess && succeeded != static_cast<int>(slots.size())) {
        exitCode = kExitModuleFailure;
    }
    output.Result(command, exitCode, summary);
    return exitCode;
}

int TellKept(PortOutput& output, const KeptReplaced& kept, int exitCode) {
    // A template that could not be kept sets kExitFile over whatever code came in, and is told
    // even when the count is zero.
    if (!kept.saved) {
        output.Failure(kept.saved.Reason());
        exitCode = kExitFile;
    }
    if (kept.count == 0) {
        return exitCode;
    }
    if (output.Json()) {
        output.Event({{"event", "kept"}, {"folder", Text(kept.folder)}});
    } else {
        output.Line("The replaced templates are kept in " + kept.folder);
    }
    return exitCode;
}

TransferProgress::TransferProgress(FleetModule& module)
    : m_progress(*module.progress), m_output(module.output), m_watch(module.watch) {}

void TransferProgress::KeptIn(const std::string& folder) {
    m_keptFolder = folder;
}

void TransferProgress::Planned(std::size_t slots) {
    m_progress.AddTotal(slots);
}

// Each call is one step of the meter, whichever slot it names.
void TransferProgress::Kept(int) {
    m_progress.Step(m_output);
}

void TransferProgress::Written(const SlotWrite& write) {
    m_progress.Step(m_output);
    if (write.status == SlotWriteStatus::LeftEmpty) {
        // m_keptFolder is whatever KeptIn last set, so the message names the file the slot's old
        // template went into.
        m_output.Failure(Format("slot %d may be EMPTY now (%s); the template it held is kept in %s/%s", write.slot,
                                write.reason.c_str(), m_keptFolder.c_str(), SlotFileName(write.slot).c_str()));
    }
}

std::string TransferProgress::LineStopReason() const {
    // Only a stop the watch knows of gets its own reason. With no cause, the line itself is taken
    // to have failed.
    switch (m_watch.Cause()) {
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
