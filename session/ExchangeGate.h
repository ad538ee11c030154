#pragma once

#include <optional>

#include "base/Deadline.h"

// What an exchange is, as it asks the gate to go on the line.
struct GateEntry {
    // FP CANCEL may end its wait from then on; none: it must not be cancelled.
    std::optional<Deadline> cancellableFrom;
    // It takes the answers to a cancel already written.
    bool followsCancel = false;
    // It completes what must not be left half done (a slot cleared and not yet written again).
    bool finishing = false;
};

// What lets work of many commands be stopped from outside it (a signal, a time limit): each exchange asks
// before it goes on the line and says when it is over, so that a stop finds the wait it is in and ends it,
// or cancels the finger wait it is in.
class ExchangeGate {
public:
    virtual ~ExchangeGate() = default;
    // False once a stop has come: nothing more goes on the line, but the answers to a cancel the gate wrote
    // itself. A finishing exchange goes on after a first stop; a second one ends it.
    [[nodiscard]] virtual bool Enter(const GateEntry& entry) = 0;
    virtual void Leave() = 0;
    // Whether the gate wrote FP CANCEL since it was last asked; a gate that never cancels never did.
    [[nodiscard]] virtual bool TakeCancelWritten() { return false; }
    // A stop found the run between two answers of a finger capture: FP CANCEL now, where the gate writes
    // one. True once it is on the line.
    [[nodiscard]] virtual bool CancelNow() { return false; }
};
