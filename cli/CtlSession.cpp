/*
 * Runs one parsed request over an open connection and turns what happened into an exit code. Each
 * direct exchange is bracketed by LineWatch BeginExchange and EndExchange. Commands that run a
 * series go through DriveRun, with PrintedRun printing prompts and interim answers; Finish then
 * reports the last answer and keeps any template received. A stop seen through InterruptWatch
 * overrides any command's own verdict: StopCode settles the line, drops the held transport
 * failures and returns the interrupt's code.
 */
#include "cli/CtlSession.h"

#include "base/StringFormat.h"
#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "cli/output/HeldPrompt.h"
#include "command/CommandRows.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"
#include "protocol/ResultCodes.h"
#include "session/ConnectSequence.h"
#include "session/DriveRun.h"
#include "session/StepExchange.h"
#include "templates/TemplateFile.h"

namespace {

// A response that says nothing in words is shown by its fields, as the dialog shows every response.
std::string Fields(const ResponseView& view) {
    // Used by Finish when the response carries no result text.
    return "RCM " + view.rcm + "  RET " + view.ret + "  DAT " + view.dat + "  CKS " + view.cks;
}

// Sixteen bytes a line, as `xxd -r -p` takes them back.
std::string Hex(const TemplateRecord& record) {
    // Bytes are separated by spaces, with a newline after every sixteenth and nothing after the
    // last, so 20 bytes give a line of 16 and a line of 4.
    constexpr std::size_t kPerLine = 16;
    std::string hex;
    for (std::size_t i = 0; i < record.size(); ++i) {
        AppendHexByte(hex, record[i]);
        if (i + 1 < record.size()) {
            hex += (i + 1) % kPerLine == 0 ? "\n" : " ";
        }
    }
    return hex;
}

// What quillonctl prints of a run as it goes: each prompt once it is a cue, and each answer of a series
// that goes on. The answer that ends the run is its result.
class PrintedRun : public RunListener {
public:
    explicit PrintedRun(PortOutput& output) : m_output(output), m_prompt(output) {}

    void StepBegins(const ExchangeStep& step) override {
        if (step.prompt != nullptr) {
            // A step without a prompt leaves the held prompt as it is.
            m_prompt.Hold(step.prompt);
        }
    }
    void Answered(const ResponseView& view, const std::optional<TemplateRecord>& /*received*/, bool goesOn) override {
        // HeldPrompt hears of every answer. Only answers of a series that goes on are printed
        // here, because Finish prints the last one as the result.
        m_prompt.Answered(goesOn);
        if (goesOn) {
            m_output.Line(view.result);
        }
    }
    void ExchangeEnded(const ExchangeStep& /*step*/, bool exchanged) override {
        if (!exchanged) {
            m_prompt.Answered(false);  // the failure is told instead
        }
    }

private:
    PortOutput& m_output;
    HeldPrompt m_prompt;
};

// A failure whose error code has no name says which code it was: "Fail (error code 0x63)".
std::string WithUnknownCode(const ResponseView& view) {
    // dat is read as hex, and an empty dat counts as 0.
    const unsigned value = view.dat.empty() ? 0 : std::stoul(view.dat, nullptr, 16);
    // Only a result ending in "\r\nFail" whose code has no name is changed; any other result comes
    // back as it is.
    if (!view.result.ends_with("\r\nFail") || IsKnownErrorCode(value)) {
        return view.result;
    }
    // Only the low byte is shown, so a dat of "0163" gives "(error code 0x63)".
    return view.result + Format(" (error code 0x%02X)", value & 0xFFu);
}

}  // namespace

std::string RefusalText(const CtlRequest& request, const Refusal& refusal) {
    std::string text = refusal.text;
    // The usage line is added only for commands that take arguments; otherwise the refusal text
    // stands alone.
    if (request.command != nullptr && HasArguments(*request.command)) {
        text += "\n" + CtlUsageLine(*request.command);
    }
    return text;
}

CtlSession::CtlSession(Connection& connection, PortOutput& output, LineWatch& line, const InterruptWatch& watch)
    : m_connection(connection), m_output(output), m_line(line), m_watch(watch) {}

bool CtlSession::Stopped() const {
    return m_watch.Stopped();
}

int CtlSession::StopCode() {
    m_line.Settled();
    m_output.TakeTransportFailures();  // the ended wait is no failure of the line
    return m_watch.ExitCode();
}

// A stop takes precedence over a line failure. Otherwise each held failure is printed, and only
// when none was held does the generic exchange-failed text appear, followed by the cut answer text
// when there is one.
int CtlSession::LineFailed() {
    if (m_watch.Stopped()) {
        return StopCode();
    }
    // One message for every failure: the line's own where it gave one, else that no answer was taken.
    const std::vector<std::string> failures = m_output.TakeTransportFailures();
    if (failures.empty()) {
        const std::string cut = m_output.CutAnswerText();
        m_output.Failure(TEXT_EXCHANGE_FAILED + (cut.empty() ? "" : "\n" + cut));
    }
    for (const std::string& failure : failures) {
        m_output.Failure(failure);
    }
    return kExitLine;
}

int CtlSession::Check() {
    // A refused BeginExchange is handled as a stop, so StopCode supplies the exit code.
    if (!m_line.BeginExchange(std::nullopt)) {
        return StopCode();
    }
    ModuleSettings settings;
    // Settings are queried only after the probe is answered; the first outcome that is not
    // Answered decides the result.
    QueryOutcome outcome = ProbeModule(m_connection, m_output);
    if (outcome == QueryOutcome::Answered) {
        outcome = QueryModuleSettings(m_connection, m_output, settings);
    }
    // Ended before the switch, so the line is released whatever the outcome.
    m_line.EndExchange();
    switch (outcome) {
        case QueryOutcome::Answered:
            return kExitSuccess;
        case QueryOutcome::ExchangeFailed:
            return LineFailed();
        case QueryOutcome::Refused:
            // Here a refusal counts as a line failure (kExitLine), unlike test-connection, which
            // reports it as a module failure.
            m_output.Failure(TEXT_COMMUNICATION_FAILED);
            return kExitLine;
    }
    return kExitLine;
}

int CtlSession::Authorize() {
    // Without a password nothing is sent and authorization succeeds at once.
    if (!m_connection.Password()) {
        return kExitSuccess;
    }
    if (!m_line.BeginExchange(std::nullopt)) {
        return StopCode();
    }
    const bool exchanged = AuthorizePassword(m_connection, m_output);
    m_line.EndExchange();
    return exchanged ? kExitSuccess : LineFailed();
}

int CtlSession::Run(const CtlRequest& request) {
    const int code = RunCommand(request);
    // Ended early, the command's own verdict is not the program's.
    return m_watch.Stopped() ? StopCode() : code;
}

int CtlSession::RunCommand(const CtlRequest& request) {
    switch (request.command->kind) {
        case CtlKind::ListEntry:
            return RunListEntry(request);
        case CtlKind::Led: {
            // The LED word is 1 for on and 0 for off.
            CommandRun run = CommandRun::Single(CMD_SLED_CONTROL, Words({static_cast<std::uint16_t>(request.ledOn)}));
            return Drive(run, request.command->name);
        }
        case CtlKind::Cancel:
            return RunCancel();
        case CtlKind::TestConnection:
            return RunTestConnection();
        case CtlKind::Raw: {
            CommandRun run = CommandRun::Single(request.rawCode, Words(request.rawWords));
            return Drive(run, request.command->name);
        }
    }
    // Reached only for a kind the switch does not list.
    return kExitUsage;
}

bool CtlSession::LoadTemplate(const std::string& path, TemplateRecord& record) {
    if (const std::optional<Refusal> refusal = TemplateLoadRefusal(LoadTemplateRecord(path, record))) {
        // The message is the refusal text, then its detail when there is one, then the path, each
        // on a line of its own.
        m_output.Failure(refusal->text + (refusal->detail.empty() ? "" : "\n" + refusal->detail) + "\n" + path);
        return false;
    }
    return true;
}

int CtlSession::RunListEntry(const CtlRequest& request) {
    // m_enrollStored belongs to the session rather than the request, so it is passed to every
    // list-entry run made through this CtlSession.
    CommandRun run(CommandRowAt(request.command->index), request.input, m_enrollStored);
    // The run's own refusal is checked first; StrictNumberRefusal is asked only when the run has
    // none, so the run's message takes precedence.
    std::optional<Refusal> refusal = run.Refused();
    if (!refusal) {
        refusal = StrictNumberRefusal(request);
    }
    if (refusal) {
        m_output.Failure(RefusalText(request, *refusal));
        return kExitUsage;
    }
    TemplateRecord first{};
    TemplateRecord second{};
    // Files are loaded before anything is sent, so an unreadable template ends with kExitFile and
    // never reaches Drive.
    if ((run.SendsFirstTemplate() && !LoadTemplate(request.firstFile, first)) ||
        (run.SendsSecondTemplate() && !LoadTemplate(request.secondFile, second))) {
        return kExitFile;
    }
    // Set only around this one drive when the template goes to standard output, and reset right
    // after so it never carries over to the next command.
    m_output.SetWordsAside(request.outFile == kStandardOutput);
    const int code = Drive(run, request.command->name, request.outFile, first, second);
    m_output.SetWordsAside(false);
    return code;
}

int CtlSession::Drive(CommandRun& run, const std::string& name, const std::string& outFile, const TemplateRecord& first,
                      const TemplateRecord& second) {
    PrintedRun printed(m_output);
    // DriveRun gets the connection, the output and this session's LineWatch; a stop it reports
    // skips Finish altogether.
    const DriveOutcome outcome = DriveRun(run, run.Begin(first, second), {m_connection, m_output, &m_line}, printed);
    if (outcome.Stopped()) {
        return StopCode();
    }
    return Finish(outcome, name, outFile);
}

int CtlSession::Finish(const DriveOutcome& last, const std::string& name, const std::string& outFile) {
    switch (last.end) {
        // A run still Running when the drive returns is treated as a failed line.
        case RunEnd::LineFailed:
        case RunEnd::Running:
            return LineFailed();
        case RunEnd::Cancelled: {
            const int code = StopCode();
            // A cancelled run is reported as the cancel command, with the interrupt's code and the
            // last shown result, if there is one.
            m_output.Result("cancel", code, last.shown ? last.shown->result : std::string());
            return code;
        }
        case RunEnd::Succeeded:
        case RunEnd::ModuleFailed:
            break;
    }
    const int exitCode = last.end == RunEnd::Succeeded ? kExitSuccess : kExitModuleFailure;
    // For Succeeded and ModuleFailed the outcome must carry a shown response; when its result text
    // is empty, its fields are shown instead.
    const ResponseView& view = *last.shown;
    m_output.Result(name, exitCode, view.result.empty() ? Fields(view) : WithUnknownCode(view));
    // A raw command keeps nothing of what it receives.
    return last.received && !outFile.empty() ? Keep(*last.received, outFile, exitCode) : exitCode;
}

int CtlSession::Keep(const TemplateRecord& record, const std::string& outFile, int exitCode) {
    // A record that fails its own checksum cannot be written back: it is kept apart from a good file of
    // the same name.
    const bool intact = HasValidChecksum(record);
    // With --out t.fpt and a record that fails its checksum, the record is written to t.fpt.bad.
    const std::string path = intact ? outFile : outFile + ".bad";
    if (outFile == kStandardOutput) {
        // Standard output gets the hex even for a bad record; the checksum failure is reported
        // after it.
        m_output.TemplateHex(Hex(record));
    } else {
        // A failed save returns kExitFile before any checksum failure is reported.
        if (Status saved = SaveTemplateRecord(path, record); !saved) {
            m_output.Failure("Fail to save template file\n" + saved.Reason() + "\n" + path);
            return kExitFile;
        }
        if (intact) {
            m_output.Line("Success to save template file");
        }
    }
    if (!intact) {
        m_output.Failure("The template received fails its checksum: it cannot be written back to a module" +
                         (outFile == kStandardOutput ? std::string() : ". It was saved as " + path));
        // A bad record turns even a module success into kExitModuleFailure.
        return kExitModuleFailure;
    }
    return exitCode;
}

int CtlSession::RunTestConnection() {
    if (!m_line.BeginExchange(std::nullopt)) {
        return StopCode();
    }
    const QueryOutcome outcome = ProbeModule(m_connection, m_output);
    m_line.EndExchange();
    switch (outcome) {
        case QueryOutcome::Answered:
            m_output.Result("test-connection", kExitSuccess, "Result : Success");
            return kExitSuccess;
        case QueryOutcome::ExchangeFailed:
            return LineFailed();
        case QueryOutcome::Refused:
            // Here a refused probe is the module's failure, reported as the command's result
            // rather than as a line failure.
            m_output.Result("test-connection", kExitModuleFailure, TEXT_COMMUNICATION_FAILED);
            return kExitModuleFailure;
    }
    return kExitLine;
}

int CtlSession::RunCancel() {
    if (!m_line.BeginExchange(std::nullopt)) {
        return StopCode();
    }
    // The cancel is written with the connection's normal timeout, on its own exchange.
    const bool written = WriteCancel(m_connection, m_connection.NormalTimeout(), m_output);
    m_line.EndExchange();
    if (!written) {
        // A write that failed because of a stop gives the interrupt's code, not a send failure.
        if (m_watch.Stopped()) {
            return StopCode();
        }
        m_output.Failure(TEXT_SEND_FAILED);
        return kExitLine;
    }
    // A command that another program left waiting is answered first, then the cancel.
    CommandRun run = CommandRun::CancelAnswer(true);
    return Drive(run, "cancel");
}
