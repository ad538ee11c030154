/*
 * Runs the clone subcommand. It copies templates from a source module to a target module over both
 * open lines through CloneModules, then reports the outcome. A side that did not answer, or could
 * not be identified, ends the run early with that side's own failure. Otherwise every written slot
 * and every untried slot gets a row in the report. The exit code starts from TellKept's result,
 * and a stop on either side replaces it.
 */
#include "base/StringFormat.h"
#include "cli/ExitCodes.h"
#include "cli/Fleet.h"
#include "cli/commands/Subcommand.h"
#include "cli/commands/Subcommands.h"
#include "cli/commands/TemplateCommands.h"
#include "cli/commands/TemplateReport.h"
#include "session/ConnectSequence.h"
#include "templates/ModuleClone.h"
#include "templates/ReplacedTemplates.h"

namespace {

// The target's progress, and the source's word on security levels that differ.
class CloneProgress : public TransferProgress {
public:
    // Progress is counted on the target; the source is held only so the security-level warning can
    // name it and use its output.
    CloneProgress(FleetModule& from, FleetModule& to) : TransferProgress(to), m_from(from), m_to(to) {}

    // The warning goes to the source's output and names both modules with their levels.
    void SecurityLevelsDiffer(int source, int target) override {
        Warn(m_from.output, Format("warning: the security levels differ: %s has %d, %s has %d",
                                   m_from.target.name.c_str(), source, m_to.target.name.c_str(), target));
    }

private:
    FleetModule& m_from;
    FleetModule& m_to;
};

// A module that did not answer before anything was read or written.
int Unreached(FleetModule& module, CloneReach reach) {
    // A stop prints nothing here and leaves the exit code to the session; other failures say which
    // module did not answer first.
    if (reach == CloneReach::Stopped) {
        return module.session.LineFailed();
    }
    module.output.Failure(module.target.name + ": " + TEXT_COMMUNICATION_FAILED);
    return reach == CloneReach::LineFailed ? module.session.LineFailed() : kExitLine;
}

int Clone(FleetModule& from, FleetModule& to, const TemplateRequest& request) {
    const ModuleOrigin target{to.target.name, to.target.path, to.baud};
    // An empty --keep falls back to DefaultKeepFolder().
    const std::string keepIn = request.keepIn.empty() ? DefaultKeepFolder() : request.keepIn;
    CloneProgress progress(from, to);
    from.WarnIfUnsealed("the module's templates");
    to.WarnIfUnsealed("the module's templates");
    const ModuleClone clone =
        CloneModules(from.Line(), to.Line(), {request.slots, request.overwrite, keepIn, target}, progress);
    if (clone.unreached) {
        // The side named by the clone picks whose session and output report the failure.
        return Unreached(*clone.unreached == CloneSide::Source ? from : to, clone.reach);
    }
    if (clone.unidentified) {
        return QueryFailed(*clone.unidentified == CloneSide::Source ? from : to, clone.identityFailure);
    }
    std::vector<SlotReport> slots;
    for (const SlotWrite& write : clone.cloned.writes) {
        slots.push_back(ReportOf(write, from.target.name));
    }
    // Slots left untried after a stop still appear in the report, marked false with the reason.
    for (const int slot : clone.cloned.untried) {
        slots.push_back({slot, from.target.name, "not tried", "the clone stopped before it", false});
    }
    int exitCode = TellKept(to.output, clone.kept, kExitSuccess);
    // CloneStop::None keeps the code from TellKept; each stop case listed replaces it with the
    // failure on the side that stopped.
    switch (clone.cloned.stop) {
        case CloneStop::None:
            break;
        case CloneStop::SourceModule:
            exitCode = QueryFailed(from, clone.cloned.failure);
            break;
        case CloneStop::SourceLine:
            exitCode = from.session.LineFailed();
            break;
        case CloneStop::TargetLine:
            exitCode = to.session.LineFailed();
            break;
    }
    // The report goes to the target's output.
    return Report(to.output, "clone", slots, exitCode);
}

}  // namespace

int RunCloneCommand(const Invocation& invocation) {
    const Result<TemplateRequest> request = ParseTemplateRequest(invocation.words);
    if (!request) {
        invocation.output.Failure(request.Reason() + "\n" + UsageLine("clone"));
        return kExitUsage;
    }
    return OnSourceAndTarget(invocation, request->from, request->to,
                             [&request](FleetModule& from, FleetModule& to) { return Clone(from, to, *request); });
}
