/*
 * Turns a finger command's run into calls to the caller's handlers. StepBegins tells a step's
 * prompt. Answered sorts each answer that is not the last one into a progress prompt, a bad image,
 * an Identify Free result or another failure. Every handler runs through Call, which catches what
 * it throws, stores it and sets the shared CallStop so the command ends; after that, no handler is
 * called again. Impl::Finger reads StoppedByHandler and RethrowHandlerFailure once Run returns or
 * throws.
 */
#include "library/PromptListener.h"

#include "command/ResponseView.h"
#include "library/CallStop.h"
#include "protocol/Connection.h"
#include "protocol/ResultCodes.h"

namespace quillon {

namespace {

// Maps the four progress values to prompts. Any other value gives none, so it is not told as
// progress.
std::optional<PromptKind> ProgressPrompt(std::uint16_t value) {
    switch (value) {
        case PROGRESS_INPUT_FINGER:
            return PromptKind::InputFinger;
        case PROGRESS_TWO_MORE:
            return PromptKind::TwoMore;
        case PROGRESS_ONE_MORE:
            return PromptKind::OneMore;
        case PROGRESS_RELEASE_FINGER:
            return PromptKind::ReleaseFinger;
        default:
            return std::nullopt;
    }
}

}  // namespace

PromptListener::PromptListener(const Connection& connection, CallStop& stop, const PromptHandler& onPrompt,
                               const IdentifyHandler& onResult)
    : m_connection(connection), m_stop(stop), m_onPrompt(onPrompt), m_onResult(onResult) {}

void PromptListener::Call(const std::function<void()>& handler) {
    // Once a handler has failed or asked to stop, later answers in the same run are no longer told
    // to anyone.
    if (m_failure || m_stoppedByHandler) {
        return;
    }
    try {
        handler();
    } catch (...) {
        // The exception is stored rather than left to unwind through the drive loop, and the stop
        // asks the run to end.
        m_failure = std::current_exception();
        m_stop.Stop();
    }
}

void PromptListener::Tell(PromptKind kind, const std::string& text) {
    if (m_onPrompt) {
        Call([&] { m_onPrompt(Prompt{kind, text}); });
    }
}

void PromptListener::StepBegins(const ExchangeStep& step) {
    if (step.prompt != nullptr) {
        Tell(PromptKind::InputFinger, step.prompt);
    }
}

void PromptListener::Answered(const ResponseView& /*view*/, const std::optional<TemplateRecord>& /*received*/,
                              bool goesOn) {
    if (!goesOn) {
        return;  // the answer that ends the command is its caller's result
    }
    // The answer shown is the one the last exchange left in the connection's buffer.
    const PacketBuffer& answer = m_connection.Buffer();
    const std::uint8_t outcome = answer[OFFSET_DATA];
    const std::uint16_t value = answer.Word(OFFSET_VALUE);
    const auto error = static_cast<std::uint8_t>(value & 0xFF);
    // A success whose value is a progress code becomes that prompt. For example, outcome 0 with
    // PROGRESS_ONE_MORE becomes OneMore.
    if (outcome == 0 && ProgressPrompt(value)) {
        Tell(*ProgressPrompt(value), ProgressText(value));
    } else if (outcome != 0 && error == ERR_BAD_QUALITY_IMAGE) {
        Tell(PromptKind::BadQuality, ResultText(value));
    } else if (m_onResult && (outcome == 0 || error == ERR_IDENTIFY_NG)) {
        const std::optional<int> slot = outcome == 0 ? std::optional<int>(value) : std::nullopt;
        Call([&] {
            if (!m_onResult(slot)) {
                m_stoppedByHandler = true;
                m_stop.Stop();
            }
        });
    } else if (outcome != 0) {
        Tell(PromptKind::Other, ResultText(value));
    }
}

void PromptListener::RethrowHandlerFailure() const {
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
}

}  // namespace quillon
