#pragma once

#include <optional>

#include "command/CommandRun.h"

// What a driver of a command run is told as the run goes, besides the packets and transport failures that
// the line's own listener hears. Each front end shows what it shows of it; the rest it leaves alone.
class RunListener {
public:
    virtual ~RunListener() = default;
    // A step is about to go: its prompt, where it has one, is the operator's cue now.
    virtual void StepBegins(const ExchangeStep& /*step*/) {}
    // An answer to show, with the template it carried; goesOn: more of the command follows.
    virtual void Answered(const ResponseView& /*view*/, const std::optional<TemplateRecord>& /*received*/,
                          bool /*goesOn*/) {}
    // The step's exchange now goes on the line, past the gate; then it has ended, before the run hears of
    // it: for a driver that times and judges every exchange.
    virtual void ExchangeBegins(const ExchangeStep& /*step*/) {}
    virtual void ExchangeEnded(const ExchangeStep& /*step*/, bool /*exchanged*/) {}
};
