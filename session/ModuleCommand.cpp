#include "session/ModuleCommand.h"

#include <string_view>

#include "base/Utf8.h"
#include "command/CommandRows.h"
#include "protocol/Connection.h"
#include "session/DriveRun.h"

CommandOutcome RunModuleCommand(const ModuleLine& line, std::uint16_t code, std::optional<int> number,
                                const TemplateRecord& record, bool finishing) {
    CommandInput input;
    if (number) {
        input.param = FromUtf8(std::to_string(*number));
    }
    // The record is given, not read from a file; the check only asks that there be one.
    input.templatePath = "the record given";
    bool enrollMark = false;
    CommandRun run(*CommandRowOf(code), input, enrollMark);
    RunListener unshown;
    const DriveOutcome driven = DriveRun(run, run.Begin(record), line, unshown, finishing);
    CommandOutcome outcome;
    if (driven.Stopped()) {
        outcome.stopped = true;
        return outcome;
    }
    outcome.end = driven.end;
    outcome.received = driven.received;
    if (driven.shown) {
        outcome.result = driven.shown->result;
        outcome.answer = line.connection.Buffer();
    }
    return outcome;
}

std::string CommandOutcome::Reason() const {
    if (stopped) {
        return "stopped";
    }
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
