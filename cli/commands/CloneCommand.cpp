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

// A target's progress, and the word on security levels that differ.
class CloneProgress : public TransferProgress {
public:
    CloneProgress(const FleetModule& from, FleetModule& to) : TransferProgress(to), m_from(from), m_to(to) {}

    void SecurityLevelsDiffer(int source, int target) override {
        Warn(m_to.output, Format("warning: the security levels differ: %s has %d, %s has %d",
                                 m_from.target.name.c_str(), source, m_to.target.name.c_str(), target));
    }

private:
    const FleetModule& m_from;
    FleetModule& m_to;
};

// A module that did not answer before anything was read from it or written into it.
int Unreached(FleetModule& module, CloneReach reach) {
    if (reach == CloneReach::Stopped) {
        return module.session.LineFailed();
    }
    module.output.Failure(module.target.name + ": " + TEXT_COMMUNICATION_FAILED);
    return reach == CloneReach::LineFailed ? module.session.LineFailed() : kExitLine;
}

// The source read once for every target. A source that stops midway leaves the targets what was read.
class CloneRun {
public:
    explicit CloneRun(const TemplateRequest& request) : m_request(request) {}

    SourceDone Read(FleetModule& from) {
        m_from = &from;
        from.WarnIfUnsealed("the module's templates");
        m_source = ReadSourceModule(from.Line(), m_request.slots);
        if (m_source.reach != CloneReach::Answered) {
            return {Unreached(from, m_source.reach), false};
        }
        if (!m_source.identified) {
            return {QueryFailed(from, m_source.identityFailure), false};
        }
        switch (m_source.read.stop) {
            case CloneStop::SourceModule:
                return {QueryFailed(from, m_source.read.failure), false};
            case CloneStop::SourceLine:
                m_sourceExit = from.session.LineFailed();
                return {m_sourceExit, m_source.read.stoppedAt.has_value()};
            case CloneStop::None:
            case CloneStop::TargetLine:
            case CloneStop::TargetModule:
                break;
        }
        return {kExitSuccess, true};
    }

    int Write(FleetModule& to) const {
        const std::string keepIn = m_request.keepIn.empty() ? DefaultKeepFolder() : m_request.keepIn;
        CloneProgress progress(*m_from, to);
        to.WarnIfUnsealed("the module's templates");
        const CloneRequest request{m_request.slots, m_request.overwrite, keepIn,
                                   ModuleOrigin{to.target.name, to.target.path, to.baud}, m_request.mirror};
        const ModuleClone clone = CloneIntoModule(m_source, to.Line(), request, progress);
        if (clone.unreached) {
            return Unreached(to, clone.reach);
        }
        if (clone.unidentified) {
            return QueryFailed(to, clone.identityFailure);
        }
        return Tell(to, clone);
    }

private:
    int Tell(FleetModule& to, const ModuleClone& clone) const {
        std::vector<SlotReport> slots;
        for (const SlotWrite& write : clone.cloned.writes) {
            slots.push_back(ReportOf(write, write.status == SlotWriteStatus::Cleared ? "-" : m_from->target.name));
        }
        for (const int slot : clone.cloned.untried) {
            slots.push_back({slot, m_from->target.name, "not tried", "the clone stopped before it", false});
        }
        int exitCode = TellKept(to.output, clone.kept, m_sourceExit);
        switch (clone.cloned.stop) {
            case CloneStop::None:
            case CloneStop::SourceModule:
            case CloneStop::SourceLine:
                break;
            case CloneStop::TargetLine:
                exitCode = to.session.LineFailed();
                break;
            case CloneStop::TargetModule:
                exitCode = QueryFailed(to, clone.cloned.failure);
                break;
        }
        return Report(to.output, "clone", slots, exitCode);
    }

    const TemplateRequest& m_request;
    const FleetModule* m_from = nullptr;
    ClonedSource m_source;
    int m_sourceExit = kExitSuccess;
};

}  // namespace

int RunCloneCommand(const Invocation& invocation) {
    const Result<TemplateRequest> request = ParseTemplateRequest(invocation.words);
    if (!request) {
        invocation.output.Failure(request.Reason() + "\n" + UsageLine("clone"));
        return kExitUsage;
    }
    CloneRun run(*request);
    return OnSourceAndTargets(
        invocation, request->from, request->to, [&run](FleetModule& from) { return run.Read(from); },
        [&run](FleetModule& to) { return run.Write(to); });
}
