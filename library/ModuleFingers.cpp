/*
 * Runs the module's fingerprint commands for Module through its Impl. Each method first takes the
 * lock from BeginCall and keeps it in a local until it returns, so only one call runs on the
 * module at a time. It then builds the input with CallOf or WithTemplates and runs it through
 * Impl::Finger, so the caller's handler hears each prompt. The answer is sorted by one of three
 * helpers: MustSucceed throws on any failure, Matched turns the command's own no-match error into
 * an empty result, and TemplateOf requires a template in a successful answer.
 */
#include "quillon/Module.h"

#include "library/ModuleImpl.h"
#include "protocol/CommandSet.h"
#include "protocol/ResultCodes.h"
#include "quillon/Errors.h"

// The module's finger commands: each tells its caller of every prompt as the module asks, and ends with the
// finger's result.

namespace quillon {

namespace {

// Whether the finger matched: none for the failure that says it did not (`noMatch`); any other is thrown.
std::optional<Answer> Matched(const std::optional<Answer>& answer, std::uint8_t noMatch) {
    // A success is returned whole, so Identify can read the matched slot from its value.
    if (answer->Succeeded()) {
        return answer;
    }
    // Error() is the low byte of value. For example, ERR_VERIFY_NG on Verify means the finger was
    // read but did not match, which is an ordinary false rather than an exception.
    if (answer->Error() != noMatch) {
        ThrowModuleFailed(*answer);
    }
    return std::nullopt;
}

void MustSucceed(const std::optional<Answer>& answer) {
    if (!answer->Succeeded()) {
        ThrowModuleFailed(*answer);
    }
}

// Builds a call that carries one or two templates. `second` defaults to an empty Template, and its
// Data() fills the second field.
ModuleCommandCall WithTemplates(std::uint16_t code, const Template& first, const Template& second = {}) {
    ModuleCommandCall call{.code = code};
    call.input.templatePath = "the template given";
    call.first = first.Data();
    call.second = second.Data();
    return call;
}

// MustSucceed runs first, so a failed answer throws ModuleError before the template is looked for.
// A successful answer with no template throws LineError naming the port.
Template TemplateOf(const std::optional<Answer>& answer, const std::string& port) {
    MustSucceed(answer);
    if (!answer->received) {
        throw LineError(port, std::string(CommandName(answer->code)) + ": the answer carried no template");
    }
    return Template(*answer->received);
}

}  // namespace

bool Module::Verify(int slot, const PromptHandler& onPrompt) {
    // The lock is held in `call` to the end of the method. Without it, another thread's BeginCall
    // could reset the stop and the heard state while this command runs.
    auto call = Inner().BeginCall();
    return Matched(Inner().Finger(CallOf(CMD_VERIFY, slot), onPrompt), ERR_VERIFY_NG).has_value();
}

std::optional<int> Module::Identify(const PromptHandler& onPrompt) {
    auto call = Inner().BeginCall();
    const std::optional<Answer> matched = Matched(Inner().Finger(CallOf(CMD_IDENTIFY), onPrompt), ERR_IDENTIFY_NG);
    // On a match, the answer's value holds the slot that matched.
    return matched ? std::optional<int>(matched->value) : std::nullopt;
}

void Module::IdentifyFree(const IdentifyHandler& onResult, const PromptHandler& onPrompt) {
    // An empty result handler is refused before the lock is taken, because the loop could then end
    // only by a module failure or by Cancel.
    if (!onResult) {
        throw InputError("Identify Free: its loop needs a handler for its results, which says when to stop");
    }
    auto call = Inner().BeginCall();
    const std::optional<Answer> answer = Inner().Finger(CallOf(CMD_IDENTIFY_FREE), onPrompt, onResult);
    // The loop ends by a handler's stop, or by a failure the module ends it with.
    if (answer && !answer->Succeeded()) {
        ThrowModuleFailed(*answer);
    }
}

void Module::Enroll(int slot, const PromptHandler& onPrompt) {
    auto call = Inner().BeginCall();
    MustSucceed(Inner().Finger(CallOf(CMD_ENROLL, slot), onPrompt));
}

void Module::EnrollOneTime(int slot, const PromptHandler& onPrompt) {
    auto call = Inner().BeginCall();
    MustSucceed(Inner().Finger(CallOf(CMD_ENROLL_ONE_TIME, slot), onPrompt));
}

void Module::EnrollAndStoreInRam(const PromptHandler& onPrompt) {
    auto call = Inner().BeginCall();
    MustSucceed(Inner().Finger(CallOf(CMD_ENROLL_AND_STORE_IN_RAM), onPrompt));
}

Template Module::GetFeatureData(const PromptHandler& onPrompt) {
    auto call = Inner().BeginCall();
    return TemplateOf(Inner().Finger(CallOf(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP), onPrompt), Inner().Port());
}

bool Module::VerifyDownloaded(const Template& record, const PromptHandler& onPrompt) {
    auto call = Inner().BeginCall();
    return Matched(Inner().Finger(WithTemplates(CMD_VERIFY_DOWNLOADED_FEATURE, record), onPrompt), ERR_VERIFY_NG)
        .has_value();
}

std::optional<int> Module::IdentifyDownloaded(const Template& first, const Template& second,
                                              const PromptHandler& onPrompt) {
    auto call = Inner().BeginCall();
    const std::optional<Answer> matched = Matched(
        Inner().Finger(WithTemplates(CMD_IDENTIFY_DOWNLOADED_FEATURE, first, second), onPrompt), ERR_IDENTIFY_NG);
    return matched ? std::optional<int>(matched->value) : std::nullopt;
}

bool Module::FingerDetect() {
    auto call = Inner().BeginCall();
    // Succeed throws on a failed answer. A value of 1 reads as a finger on the sensor, and any
    // other value as none.
    return Inner().Succeed(CallOf(CMD_FINGER_DETECT)).value == 1;
}

}  // namespace quillon
