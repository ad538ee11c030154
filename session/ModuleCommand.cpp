/*
 * Carries one module command through a CommandRun and DriveRun and folds the drive's end into a
 * CommandOutcome. The shorter overload builds a ModuleCommandCall with a discarded enroll mark and
 * a default RunListener. Reason turns an outcome into one line, checking refusal, stop, line
 * failure and the module's text in that order.
 */
#include "session/ModuleCommand.h"

#include <string_view>

#include "base/Utf8.h"
#include "command/CommandRows.h"
#include "protocol/Connection.h"
#include "session/DriveRun.h"

CommandOutcome RunModuleCommand(const ModuleLine& line, std::uint16_t code, std::optional<int> number,
                                const TemplateRecord& record, bool finishing) {
    ModuleCommandCall call{.code = code, .first = record, .finishing = finishing};
    if (number) {
        call.input.param = FromUtf8(std::to_string(*number));
    }
    // The record is given, not read from a file; the check only asks that there be one.
    call.input.templatePath = "the record given";
    bool enrollMark = false;
    RunListener unshown;
    return RunModuleCommand(line, call, enrollMark, unshown);
}

CommandOutcome RunModuleCommand(const ModuleLine& line, const ModuleCommandCall& call, bool& enrollMark,
                                RunListener& listener) {
    CommandRun run(*CommandRowOf(call.code), call.input, enrollMark);
    CommandOutcome outcome;
    if (run.Refused()) {
        outcome.refused = run.Refused();
        return outcome;
    }
    const DriveOutcome driven = DriveRun(run, run.Begin(call.first, call.second), line, listener, call.finishing);
    // A stop before an exchange leaves end at its LineFailed default, so LineFailed also holds for
    // a stopped command.
    if (driven.Stopped()) {
        outcome.stopped = true;
        return outcome;
    }
    outcome.end = driven.end;
    outcome.received = driven.received;
    if (driven.shown) {
        outcome.result = driven.shown->result;
        // The buffer is copied while it still holds the answer that ended the run; a later
        // exchange on the connection would overwrite it.
        outcome.answer = line.connection.Buffer();
    }
    return outcome;
}

std::string CommandOutcome::Reason() const {
    if (refused) {
        return refused->text;
    }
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
        // Line breaks become spaces: "Result : Fail\r\nNo finger\r\n" gives "No finger" followed
        // by two spaces.
        reason += c == '\r' || c == '\n' ? ' ' : c;
    }
    return reason;
}
