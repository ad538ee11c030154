#pragma once

#include <optional>

#include "base/Deadline.h"
#include "command/CommandRun.h"
#include "session/ModuleLine.h"
#include "session/RunListener.h"

// Driving a command run: what follows each of its advances, for every front end, and the one loop that
// drives a run to its end on the calling thread (quillonctl, the fleet, the template work, the
// conformance run). The dialog carries out each step on its event loop, and hands every advance to
// FollowAdvance as this loop does.

// From when FP CANCEL may end a step's wait: a step that arms it, from its delay on (a cancel must not
// overtake a data packet the module has yet to take); any other step of a capture at once, since the
// module has answered all the host sent; none for a step that must not be cancelled, or once a cancel is
// out.
std::optional<Deadline> CancellableFrom(const ExchangeStep& step, bool cancelling);

// What follows an advance: the answer it shows goes to the listener, with whether the command goes on,
// then the next step begins. That step (it lives in `advance`), or none once the run is over.
const ExchangeStep* FollowAdvance(const RunAdvance& advance, RunListener& listener);

struct DriveOutcome {
    RunEnd end = RunEnd::Running;               // Running when the gate stopped the run
    std::optional<ResponseView> shown;          // the answer that ended it
    std::optional<TemplateRecord> received;     // the template that answer carried
    std::optional<ExchangeStep> stoppedBefore;  // the step the gate did not let go

    bool Stopped() const { return stoppedBefore.has_value(); }
};

// Drives a begun run to its end over the line: each step through the line's gate, its exchange, a cancel
// the gate wrote meanwhile told to the run, then the run's next advance. A stop between two answers of a
// finger capture gets FP CANCEL where the gate writes one, and the run follows the answers; any other
// stop ends the drive before its step. A finishing run goes on after a first stop.
[[nodiscard]] DriveOutcome DriveRun(CommandRun& run, const RunAdvance& begun, const ModuleLine& line,
                                    RunListener& listener, bool finishing = false);

// One exchange of a step whose gate, if the line has one, has been entered: the listener hears it begin
// and end, and the gate is left once it is over. False when the exchange failed.
[[nodiscard]] bool ExchangeInGate(const ExchangeStep& step, const ModuleLine& line, RunListener& listener);
