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
    if (line.gate != nullptr && !line.gate->Enter({})) {
        return CloneReach::Stopped;
    }
    Connection& connection = line.connection;
    const std::uint32_t normalTimeout = connection.NormalTimeout();
    connection.SetNormalTimeout(std::min(normalTimeout, kProbeTimeoutMs));
    const QueryOutcome probe = ProbeModule(connection, line.listener);
    connection.SetNormalTimeout(normalTimeout);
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
    return CloneReach::Refused;
}

}  // namespace

ModuleClone CloneModules(const ModuleLine& from, const ModuleLine& to, const CloneRequest& request,
                         CloneListener& listener) {
    ModuleClone clone;
    for (const CloneSide side : {CloneSide::Source, CloneSide::Target}) {
        clone.reach = Reach(side == CloneSide::Source ? from : to);
        if (clone.reach != CloneReach::Answered) {
            clone.unreached = side;
            return clone;
        }
    }
    const IdentityRead source = ReadModuleIdentity(from);
    const IdentityRead target = source.complete ? ReadModuleIdentity(to) : IdentityRead{};
    if (!source.complete || !target.complete) {
        clone.unidentified = source.complete ? CloneSide::Target : CloneSide::Source;
        clone.identityFailure = source.complete ? target.failed : source.failed;
        return clone;
    }
    if (source.identity.securityLevel != target.identity.securityLevel) {
        listener.SecurityLevelsDiffer(source.identity.securityLevel, target.identity.securityLevel);
    }
    ReplacedTemplates kept(request.keepIn, ManifestOf(request.target, target.identity, "replaced"), listener);
    clone.cloned = CloneTemplates(from, to, request.slots, request.overwrite, kept);
    clone.kept = kept.Finish();
    return clone;
}
