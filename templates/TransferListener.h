#pragma once

#include <cstddef>
#include <string>

#include "templates/TemplateRestore.h"

// What a front end hears of templates moved slot by slot between modules and folders, as it happens: for a
// progress bar, and for what must be said at once. It decides nothing of the work.
class TransferListener {
public:
    virtual ~TransferListener() = default;
    // So many more slots are to be done.
    virtual void Planned(std::size_t slots) { static_cast<void>(slots); }
    // A backup read a slot's template and kept it.
    virtual void Kept(int slot) { static_cast<void>(slot); }
    // The folder an overwrite keeps what it replaces in was made.
    virtual void KeptIn(const std::string& folder) { static_cast<void>(folder); }
    // A restore or a clone is done with a slot, whatever became of it.
    virtual void Written(const SlotWrite& write) { static_cast<void>(write); }
    // Why the line's work ended before its end, as a manifest says it: a front end that stops work knows
    // more than that the line failed.
    virtual std::string LineStopReason() const { return "the line failed"; }
};
