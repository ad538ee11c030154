#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command/CommandRun.h"
#include "session/ModuleLine.h"
#include "session/RunListener.h"

// A command of the Command list carried out to its end on the calling thread, for work that sends many
// commands (backups, restores, probes, a library's calls): the command run says every step, the drive loop
// carries them out, and this keeps what the command ended with.
struct CommandOutcome {
    RunEnd end = RunEnd::LineFailed;
    std::string result;  // the result text of the answer that ended it; empty when none came
    std::optional<TemplateRecord> received;
    PacketBuffer answer{};           // the answer that ended it, as it came
    bool stopped = false;            // the gate stopped it before an exchange: it counts as a failed line
    std::optional<Refusal> refused;  // the input was refused: nothing was sent

    bool Succeeded() const { return end == RunEnd::Succeeded; }
    bool LineFailed() const { return end == RunEnd::LineFailed || end == RunEnd::Running; }
    // The result value: the command's value, or the error code of a failure in its low byte.
    std::uint16_t Value() const { return answer.Word(OFFSET_VALUE); }
    // Why it did not succeed, on one line: the module's words without "Result : Fail", or that the line
    // failed or the work was stopped.
    std::string Reason() const;
};

// The command with code and, for one that takes a number, that number; a command that sends a template
// sends `record`. A finishing command completes what must not be left half done, and goes on after a first
// stop.
[[nodiscard]] CommandOutcome RunModuleCommand(const ModuleLine& line, std::uint16_t code,
                                              std::optional<int> number = std::nullopt,
                                              const TemplateRecord& record = {}, bool finishing = false);

// The command with the whole of its input, checked first, and the templates it sends; `listener` hears the
// run as it goes (its prompts, the answers of a series). The "Enroll And Store in RAM" mark is kept in
// enrollMark from one command to the next.
struct ModuleCommandCall {
    std::uint16_t code = 0;
    CommandInput input;
    TemplateRecord first{};
    TemplateRecord second{};
    bool finishing = false;
};
[[nodiscard]] CommandOutcome RunModuleCommand(const ModuleLine& line, const ModuleCommandCall& call, bool& enrollMark,
                                              RunListener& listener);
