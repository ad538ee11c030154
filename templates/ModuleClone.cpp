/*
 * Clones templates from one module into another. Each side is first reached with a quick
 * connection test, then identified. Only after both steps succeed on the source is it read through
 * ReadCloneSource, and on the target it is written through CloneIntoTarget, with replaced
 * templates kept aside. CloneModules runs the two halves in order and reports which side stopped
 * it through unreached or unidentified.
 */
#include "templates/ModuleClone.h"

#include <algorithm>

#include "protocol/Connection.h"
#include "session/ConnectSequence.h"
#include "session/ExchangeGate.h"
#include "session/ModuleIdentity.h"
#include "session/PortProbe.h"

namespace {

// The connection test, on the probe's short time-out: a module answers it at once.
CloneReach Reach(const ModuleLine& line) {
    // When the gate refuses entry, the work was stopped and nothing is sent to the module.
    if (line.gate != nullptr && !line.gate->Enter({})) {
        return CloneReach::Stopped;
    }
    Connection& connection = line.connection;
    const std::uint32_t normalTimeout = connection.NormalTimeout();
    // Lowered to at most kProbeTimeoutMs only for the probe and put back right after, so later
    // commands run with the line's usual time-out.
    connection.SetNormalTimeout(std::min(normalTimeout, kProbeTimeoutMs));
    const QueryOutcome probe = ProbeModule(connection, line.listener);
    connection.SetNormalTimeout(normalTimeout);
    // Reached only when Enter succeeded above, so the gate is left exactly once.
    if (line.gate != nullptr) {
        line.gate->Leave();
    }
    switch (probe) {
        case QueryOutcome::Answered:
            return CloneReach::Answered;
        case QueryOutcome::ExchangeFailed:
            return CloneReach::LineFailed;
        case QueryOutcome::Refused:
            break;
    }
    // A refused probe, and any other outcome, counts as a module that answered with a refusal.
    return CloneReach::Refused;
}

}  // namespace

ClonedSource ReadSourceModule(const ModuleLine& from, std::span<const int> among) {
    ClonedSource source;
    source.reach = Reach(from);
    // The identity is read only from a module that answered the probe.
    if (source.reach != CloneReach::Answered) {
        return source;
    }
    IdentityRead identity = ReadModuleIdentity(from);
    if (!identity.complete) {
        source.identityFailure = std::move(identity.failed);
        return source;
    }
    source.identified = true;
    source.identity = identity.identity;
    source.read = ReadCloneSource(from, among);
    return source;
}

ModuleClone CloneIntoModule(const ClonedSource& source, const ModuleLine& to, const CloneRequest& request,
                            CloneListener& listener) {
    ModuleClone clone;
    clone.reach = Reach(to);
    if (clone.reach != CloneReach::Answered) {
        clone.unreached = CloneSide::Target;
        return clone;
    }
    const IdentityRead target = ReadModuleIdentity(to);
    if (!target.complete) {
        clone.unidentified = CloneSide::Target;
        clone.identityFailure = target.failed;
        return clone;
    }
    // Differing security levels are only reported to the listener; the clone goes on.
    if (source.identity.securityLevel != target.identity.securityLevel) {
        listener.SecurityLevelsDiffer(source.identity.securityLevel, target.identity.securityLevel);
    }
    // The kept templates' manifest names the target module and its origin, with "replaced" as the
    // slot list.
    ReplacedTemplates kept(request.keepIn, ManifestOf(request.target, target.identity, "replaced"), listener);
    clone.cloned = CloneIntoTarget(source.read, to, {request.slots, request.overwrite, request.mirror}, kept);
    clone.kept = kept.Finish();
    return clone;
}

ModuleClone CloneModules(const ModuleLine& from, const ModuleLine& to, const CloneRequest& request,
                         CloneListener& listener) {
    const ClonedSource source = ReadSourceModule(from, request.slots);
    if (source.reach != CloneReach::Answered || !source.identified) {
        ModuleClone clone;
        clone.reach = source.reach;
        (source.reach != CloneReach::Answered ? clone.unreached : clone.unidentified) = CloneSide::Source;
        clone.identityFailure = source.identityFailure;
        return clone;
    }
    return CloneIntoModule(source, to, request, listener);
}
