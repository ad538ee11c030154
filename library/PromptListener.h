#pragma once

#include <exception>
#include <functional>
#include <optional>

#include "quillon/Module.h"
#include "session/RunListener.h"

class Connection;

namespace quillon {

class CallStop;

// Hears a finger command's run for its caller: each prompt (a step's, and each answer of the series that
// asks for a finger), and for Identify Free each result of its loop. What the caller's handlers throw stops
// the command (a finger wait is cancelled on the module) and is thrown again once it has ended.
class PromptListener : public RunListener {
public:
    PromptListener(const Connection& connection, CallStop& stop, const PromptHandler& onPrompt,
                   const IdentifyHandler& onResult = {});

    void StepBegins(const ExchangeStep& step) override;
    void Answered(const ResponseView& view, const std::optional<TemplateRecord>& received, bool goesOn) override;

    // The handler asked to stop; the command ended as it asked.
    bool StoppedByHandler() const { return m_stoppedByHandler; }
    // Throws what a handler threw, if one did.
    void RethrowHandlerFailure() const;

private:
    void Call(const std::function<void()>& handler);
    void Tell(PromptKind kind, const std::string& text);

    const Connection& m_connection;
    CallStop& m_stop;
    const PromptHandler& m_onPrompt;
    const IdentifyHandler& m_onResult;
    bool m_stoppedByHandler = false;
    std::exception_ptr m_failure;
};

}  // namespace quillon
