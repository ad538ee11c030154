/*
 * Carries out Module's commands over one line, which is either a device or a bridge. Open checks
 * the rate, opens the line (searching the rates when asked) and probes it with a connection test
 * and an optional password. Every command goes through Run or RunSingle: these drive the exchange
 * with a HeardRun, so that CallHeard records what came in, and then turn the outcome into an
 * Answer or throw. ThrowUnanswered sorts what is not the module's own answer into a refusal, a
 * cancellation or a line failure, and LineReason puts a line failure into words. BeginCall resets
 * the per-call state under the call mutex.
 */
#include "library/ModuleImpl.h"

#include <algorithm>
#include <cstring>

#include "base/StringFormat.h"
#include "base/Utf8.h"
#include "command/PacketLabels.h"
#include "library/BridgeOptions.h"
#include "library/PromptListener.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/ResultCodes.h"
#include "quillon/Errors.h"
#include "session/ConnectSequence.h"
#include "session/DriveRun.h"
#include "session/PortProbe.h"

namespace quillon {

namespace {

// "Result : Fail\r\nVerify NG" as one line without its head: "Verify NG".
std::string OneLine(std::string text) {
    // Only a leading fail head is cut. For example, "Result : Fail\r\nVerify NG" becomes "Verify
    // NG".
    static constexpr std::string_view kFailHead = "Result : Fail\r\n";
    if (text.starts_with(kFailHead)) {
        text.erase(0, kFailHead.size());
    }
    // Carriage returns are dropped and the remaining line feeds become spaces, so "A\r\nB" becomes
    // "A B" and fits one exception message.
    std::erase(text, '\r');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The outcome byte at OFFSET_DATA and the words at OFFSET_VALUE and OFFSET_VALUE2 are all read
// from the same final packet, so every field describes one answer.
Answer AnswerOf(std::uint16_t code, const CommandOutcome& outcome) {
    Answer answer;
    answer.code = code;
    answer.packet = outcome.answer;
    answer.outcome = outcome.answer[OFFSET_DATA];
    answer.value = outcome.answer.Word(OFFSET_VALUE);
    answer.value2 = outcome.answer.Word(OFFSET_VALUE2);
    answer.result = outcome.result;
    answer.received = outcome.received;
    return answer;
}

}  // namespace

// The caller's listener hears the run; the exchanges' own listener learns where each begins.
class HeardRun : public RunListener {
public:
    HeardRun(RunListener& caller, CallHeard& heard) : m_caller(caller), m_heard(heard) {}
    void StepBegins(const ExchangeStep& step) override { m_caller.StepBegins(step); }
    void Answered(const ResponseView& view, const std::optional<TemplateRecord>& received, bool goesOn) override {
        m_caller.Answered(view, received, goesOn);
    }
    // The received bytes are cleared before the caller hears of the exchange, so ReceivedLabel
    // only ever describes the exchange now running, not an earlier one.
    void ExchangeBegins(const ExchangeStep& step) override {
        m_heard.ExchangeBegins();
        m_caller.ExchangeBegins(step);
    }
    void ExchangeEnded(const ExchangeStep& step, bool exchanged) override { m_caller.ExchangeEnded(step, exchanged); }

private:
    RunListener& m_caller;
    CallHeard& m_heard;
};

// BeginCall calls this, so failures and bytes from a previous call never show up in this call's
// error text.
void CallHeard::Begin() {
    m_failures.clear();
    m_received.clear();
}

void CallHeard::TransportFailure(const std::string& text, const std::string& /*caption*/) {
    m_failures.push_back(text);
}

void CallHeard::PacketMoved(const ExchangeStep& step, PacketDirection direction, std::span<const std::uint8_t> bytes) {
    // Only incoming packets are kept. Their step is stored with them so that LabelReceived can
    // label the bytes against the exchange they came in.
    if (direction == PacketDirection::Received) {
        m_step = step;
        m_received.assign(bytes.begin(), bytes.end());
    }
}

std::string CallHeard::ReceivedLabel() const {
    return m_received.empty() ? std::string() : LabelReceived(m_step, m_received);
}

// The number is sent as its decimal text: slot 5 becomes the parameter "5". With no number, the
// parameter is left at its default.
ModuleCommandCall CallOf(std::uint16_t code, std::optional<int> number) {
    ModuleCommandCall call{.code = code};
    if (number) {
        call.input.param = FromUtf8(std::to_string(*number));
    }
    return call;
}

Module::Impl::Impl() = default;

// Callers keep the returned lock for the whole call. Stop, heard state and last failure are reset
// while it is held, so a Cancel or a failure from the previous call cannot leak into this one.
std::unique_lock<std::mutex> Module::Impl::BeginCall() {
    std::unique_lock lock(m_call);
    m_stop.Begin();
    m_heard.Begin();
    m_line.Forget();
    return lock;
}

void Module::Impl::Open(const std::string& port, const OpenOptions& options) {
    // kAutoBaud asks for a rate search. Any other rate must be listed in kBaudRates, and this is
    // checked before an open line is closed.
    const bool searchRate = options.baud == kAutoBaud;
    if (!searchRate && std::find(kBaudRates.begin(), kBaudRates.end(), options.baud) == kBaudRates.end()) {
        throw InputError(Format("the module speaks at 9600, 19200, 38400, 57600 or 115200 baud, not %u",
                                static_cast<unsigned>(options.baud)));
    }
    ::NetworkOptions network = BridgeOptions(port, options.network);
    // Close takes the call lock itself, so it must run before BeginCall here: std::mutex is not
    // recursive, and calling it after BeginCall would deadlock.
    Close();
    auto call = BeginCall();
    m_device.SetNetworkOptions(std::move(network));
    m_port = port;
    if (searchRate) {
        const RateSearch search = OpenAtAnsweringRate(Line(), port);
        if (!search.opened) {
            throw LineError(port, search.opened.Reason(), search.opened.OsError());
        }
        // A Cancel that arrives during the search closes the line the search opened and throws
        // Cancelled.
        if (search.stopped) {
            m_line.Close();
            ThrowCancelled();
        }
        // The line opened, but no rate drew an answer from a module.
        if (!search.baud) {
            throw LineError(port, NoModuleAnsweredText());
        }
        m_baud = *search.baud;
    } else if (const Status opened = OpenModulePort(m_connection, port, options.baud); !opened) {
        m_line.Close();
        throw LineError(port, opened.Reason(), opened.OsError());
    } else {
        m_baud = options.baud;
    }
    // If the probe throws, the line is closed so that a half-opened module is not left open, and
    // the exception goes on to the caller.
    try {
        Probe(options.password);
    } catch (...) {
        m_line.Close();
        throw;
    }
}

void Module::Impl::Probe(const std::string& password) {
    // The whole RET must be 0 for the connection to count as working.
    if (RunSingle(CMD_TEST_CONNECTION).packet.Word(OFFSET_DATA) != 0) {
        throw LineError(m_port, TEXT_COMMUNICATION_FAILED);
    }
    if (!password.empty()) {
        ModuleCommandCall authorize{.code = CMD_AUTHORIZE_DEVICE_PASSWORD};
        authorize.input.param = FromUtf8(password);
        // Succeed throws when the module rejects the password; the answer itself is not needed.
        static_cast<void>(Succeed(authorize));
    }
}

void Module::Impl::Close() {
    auto call = BeginCall();
    if (m_line.IsOpen()) {
        m_line.Close();
    }
    // Clearing the mark means a RAM enrolment from before Close cannot be fetched after a reopen.
    m_enrollMark = false;
}

void Module::Impl::MustBeOpen() const {
    if (!IsOpen()) {
        throw Error("the module is not open");
    }
}

Answer Module::Impl::Run(const ModuleCommandCall& call, RunListener& listener) {
    MustBeOpen();
    // HeardRun passes each event on to the caller's listener and also tells m_heard where each
    // exchange begins.
    HeardRun heard(listener, m_heard);
    const CommandOutcome outcome = RunModuleCommand(Line(), call, m_enrollMark, heard);
    // Refusals, stops and line failures throw here. Only an answer the module actually sent
    // reaches AnswerOf, whether it succeeded or not.
    ThrowUnanswered(call.code, outcome);
    return AnswerOf(call.code, outcome);
}

Answer Module::Impl::RunSingle(std::uint16_t code, std::optional<std::uint16_t> word) {
    MustBeOpen();
    RunListener unheard;
    HeardRun heard(unheard, m_heard);
    // With a word given, the data is that word encoded by Words; otherwise the data is empty.
    const std::vector<std::uint8_t> data = word ? Words({*word}) : std::vector<std::uint8_t>();
    CommandRun run = CommandRun::Single(code, data);
    const DriveOutcome driven = DriveRun(run, run.Begin(), Line(), heard);
    CommandOutcome outcome{.end = driven.end, .stopped = driven.Stopped()};
    ThrowUnanswered(code, outcome);
    Answer answer;
    answer.code = code;
    // The answer is read from the connection buffer, where the last exchange left it. Unlike Run,
    // RunSingle throws the module's own failure too.
    answer.packet = m_connection.Buffer();
    answer.outcome = answer.packet[OFFSET_DATA];
    answer.value = answer.packet.Word(OFFSET_VALUE);
    // The result text comes from the outcome that was shown, or is empty if none was.
    answer.result = driven.shown ? driven.shown->result : std::string();
    if (!answer.Succeeded()) {
        ThrowModuleFailed(answer);
    }
    return answer;
}

std::optional<Answer> Module::Impl::Finger(const ModuleCommandCall& call, const PromptHandler& onPrompt,
                                           const IdentifyHandler& onResult) {
    PromptListener listener(m_connection, m_stop, onPrompt, onResult);
    try {
        Answer answer = Run(call, listener);
        // A handler that threw has set m_stop. Even if Run still returned an answer, the handler's
        // exception takes precedence over it.
        listener.RethrowHandlerFailure();
        return answer;
    } catch (const Cancelled&) {
        listener.RethrowHandlerFailure();
        if (listener.StoppedByHandler()) {
            return std::nullopt;
        }
        throw;
    }
}

Answer Module::Impl::Run(const ModuleCommandCall& call) {
    RunListener unheard;
    return Run(call, unheard);
}

Answer Module::Impl::Succeed(const ModuleCommandCall& call, RunListener& listener) {
    Answer answer = Run(call, listener);
    if (!answer.Succeeded()) {
        ThrowModuleFailed(answer);
    }
    return answer;
}

Answer Module::Impl::Succeed(const ModuleCommandCall& call) {
    RunListener unheard;
    return Succeed(call, unheard);
}

// The order matters: a refusal is checked first, then a stop. A line failure while m_stop is set
// counts as a cancellation, because a stop can break the line's wait. Only a line failure with no
// stop becomes a LineError.
void Module::Impl::ThrowUnanswered(std::uint16_t code, const CommandOutcome& outcome) {
    if (outcome.refused) {
        const Refusal& refusal = *outcome.refused;
        // Produces a message such as "Enroll: Verify NG (detail)", with the parentheses only when
        // detail is not empty.
        throw InputError(std::string(CommandName(code)) + ": " + OneLine(refusal.text) +
                         (refusal.detail.empty() ? "" : " (" + refusal.detail + ")"));
    }
    if (outcome.stopped || outcome.end == RunEnd::Cancelled || (outcome.LineFailed() && m_stop.Stopped())) {
        ThrowCancelled();
    }
    if (outcome.LineFailed()) {
        ThrowLineFailed(code);
    }
}

void Module::Impl::ThrowFailed(const CommandOutcome& outcome) {
    // A line that failed may have left no answer, or a broken one: its words say which.
    if (outcome.LineFailed() && !outcome.stopped && !m_stop.Stopped()) {
        throw LineError(m_port, LineReason(), m_line.LastFailure().osError);
    }
    // The command code is taken from the answer packet itself.
    const std::uint16_t code = outcome.answer.Code();
    ThrowUnanswered(code, outcome);
    // This line is reached only when the outcome is the module's own failed answer.
    ThrowModuleFailed(AnswerOf(code, outcome));
}

std::string Module::Impl::LineReason() {
    // A bridge that closed is why an answer broke off; otherwise what came in the exchange that failed is
    // what failed it.
    if (std::string trouble = m_device.Trouble(); !trouble.empty()) {
        return trouble;
    }
    if (const std::string label = m_heard.ReceivedLabel(); !label.empty()) {
        return "a broken answer: " + label;
    }
    // This falls back to the kind of the last failed transfer when neither the bridge nor a
    // received packet explains the failure.
    switch (m_line.LastFailure().outcome) {
        case LineOutcome::TimedOut:
            return "no answer in time";
        case LineOutcome::HungUp:
            return "the line hung up: the adapter was pulled, or the module went away";
        case LineOutcome::NotOpen:
            return "the line is closed";
        case LineOutcome::Failed:
            // For a system failure, the text is strerror of the OS error code.
            return std::strerror(m_line.LastFailure().osError);
        // Ok and Woken carry no reason of their own, so they fall through to the transport
        // failures.
        case LineOutcome::Ok:
        case LineOutcome::Woken:
            break;
    }
    // The most recent transport failure is used, or the generic text when there was none.
    return m_heard.Failures().empty() ? TEXT_EXCHANGE_FAILED : m_heard.Failures().back();
}

void Module::Impl::ThrowLineFailed(std::uint16_t code) {
    throw LineError(m_port, std::string(CommandName(code)) + ": " + LineReason(), m_line.LastFailure().osError);
}

void Module::Impl::ThrowCancelled() const {
    throw Cancelled(m_port + ": cancelled");
}

// The error code is the low byte of value. The message is the command's name followed by its
// result text on one line.
void ThrowModuleFailed(const Answer& answer) {
    throw ModuleError(answer.code, answer.Error(), ResultText(answer.value),
                      std::string(CommandName(answer.code)) + ": " + OneLine(answer.result));
}

}  // namespace quillon
