/*
 * Runs one command from the command table against a given template record, synchronously on the
 * calling thread. CommandRun drives the steps: Begin names the first step, and each Exchanged call
 * takes that step's success and the connection's buffer and names the next. This continues until
 * no step is left. The outcome keeps the last received data, the end, and the shown result
 * together with the final buffer. Reason turns an outcome into one line of text.
 */
#include "host/ModuleCommand.h"

#include <string_view>

#include "host/CommandRows.h"
#include "host/StepExchange.h"
#include "host/Utf8.h"
#include "protocol/Connection.h"

// CommandRowOf(code) is dereferenced, so code must have a row. The number, when given, becomes the
// command's text parameter.
CommandOutcome RunModuleCommand(Connection& connection, ExchangeListener& listener, std::uint16_t code,
                                std::optional<int> number, const TemplateRecord& record) {
    CommandInput input;
    if (number) {
        input.param = FromUtf8(std::to_string(*number));
    }
    // The record is given, not read from a file; the check only asks that there be one.
    input.templatePath = "the record given";
    bool enrollMark = false;
    CommandRun run(*CommandRowOf(code), input, enrollMark);
    CommandOutcome outcome;
    RunAdvance advance = run.Begin(record);
    while (advance.next) {
        const bool exchanged = RunExchangeStep(connection, *advance.next, listener);
        advance = run.Exchanged(exchanged, connection.Buffer());
        // Only the latest step that reported received data is kept.
        if (advance.received) {
            outcome.received = advance.received;
        }
    }
    outcome.end = advance.end;
    if (advance.shown) {
        outcome.result = advance.shown->result;
        outcome.answer = connection.Buffer();
    }
    return outcome;
}

// For example, "Result : Fail\r\nTime Out\r\n" loses its head and gives "Time Out" followed by two
// spaces. A failure with nothing after the head gives "the module refused".
std::string CommandOutcome::Reason() const {
    if (LineFailed()) {
        return "the line failed";
    }
    static constexpr std::string_view kFailHead = "Result : Fail\r\n";
    std::string_view text = result;
    if (text.starts_with(kFailHead)) {
        text.remove_prefix(kFailHead.size());
    }
    if (text.empty()) {
        return "the module refused";
    }
    std::string reason;
    for (const char c : text) {
        reason += c == '\r' || c == '\n' ? ' ' : c;
    }
    return reason;
}
