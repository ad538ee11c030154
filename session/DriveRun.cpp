/*
 * Drives a command run step by step. FollowAdvance tells the listener of each advance and yields
 * the next step. The line's gate, when there is one, is entered before each exchange and left
 * after it. The run's Exchanged then turns the exchange's success and the connection buffer into
 * the next advance. With a null gate every step goes straight on the line.
 */
#include "session/DriveRun.h"

#include "protocol/Connection.h"
#include "session/ExchangeGate.h"
#include "session/StepExchange.h"

namespace {

// Through the gate for a step of the run.
bool Enter(ExchangeGate& gate, CommandRun& run, const ExchangeStep& step, bool finishing) {
    if (gate.Enter({.cancellableFrom = CancellableFrom(step, run.Cancelling()),
                    .followsCancel = run.Cancelling(),
                    .finishing = finishing})) {
        return true;
    }
    // A stop came between two exchanges. A module that is in a capture of this command gets FP CANCEL, and
    // its answers are followed; anything else is not sent.
    const bool captureGoesOn =
        step.cancellable && (step.op == ExchangeOp::ReceiveResponse || step.op == ExchangeOp::ReceiveData);
    // Gives up when the step is not a cancellable receive, when a cancel is already out, or when
    // the gate writes none; otherwise the run learns of the cancel and the step enters again as
    // one that follows it.
    if (!captureGoesOn || run.Cancelling() || !gate.CancelNow()) {
        return false;
    }
    run.CancelWritten();
    return gate.Enter({.followsCancel = true, .finishing = finishing});
}

}  // namespace

std::optional<Deadline> CancellableFrom(const ExchangeStep& step, bool cancelling) {
    if (!step.cancellable || cancelling) {
        return std::nullopt;
    }
    // A cancellable step without armCancel may be cancelled at once, through a 0 ms deadline.
    return Deadline::After(static_cast<std::uint32_t>(step.armCancel.value_or(std::chrono::milliseconds(0)).count()));
}

const ExchangeStep* FollowAdvance(const RunAdvance& advance, RunListener& listener) {
    if (advance.shown) {
        listener.Answered(*advance.shown, advance.received, advance.next.has_value());
    }
    if (!advance.next) {
        return nullptr;
    }
    listener.StepBegins(*advance.next);
    // Points into advance, so it is valid only until advance is next reassigned; the loop finishes
    // with the step before that.
    return &*advance.next;
}

bool ExchangeInGate(const ExchangeStep& step, const ModuleLine& line, RunListener& listener) {
    listener.ExchangeBegins(step);
    const bool exchanged = RunExchangeStep(line.connection, step, line.listener);
    if (line.gate != nullptr) {
        line.gate->Leave();
    }
    listener.ExchangeEnded(step, exchanged);
    return exchanged;
}

DriveOutcome DriveRun(CommandRun& run, const RunAdvance& begun, const ModuleLine& line, RunListener& listener,
                      bool finishing) {
    RunAdvance advance = begun;
    for (const ExchangeStep* step = FollowAdvance(advance, listener); step != nullptr;
         step = FollowAdvance(advance, listener)) {
        if (line.gate != nullptr && !Enter(*line.gate, run, *step, finishing)) {
            return {.stoppedBefore = *step};
        }
        const bool exchanged = ExchangeInGate(*step, line, listener);
        // Asked after every exchange, so a cancel the gate wrote during it reaches the run before
        // the next advance is computed.
        if (line.gate != nullptr && line.gate->TakeCancelWritten()) {
            run.CancelWritten();
        }
        advance = run.Exchanged(exchanged, line.connection.Buffer());
    }
    return {.end = advance.end, .shown = advance.shown, .received = advance.received};
}
