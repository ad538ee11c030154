#include "cli/CtlSession.h"

#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "host/CommandRows.h"
#include "host/ConnectSequence.h"
#include "host/StepExchange.h"
#include "host/TemplateFile.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/Exchange.h"
#include "protocol/PacketBuilder.h"

namespace {

// A response that says nothing in words is shown by its fields, as the dialog shows every response.
std::string Fields(const ResponseView& view) {
    return "RCM " + view.rcm + "  RET " + view.ret + "  DAT " + view.dat + "  CKS " + view.cks;
}

}  // namespace

CtlSession::CtlSession(Connection& connection, CtlOutput& output, InterruptWatch& watch)
    : m_connection(connection), m_output(output), m_watch(watch) {}

int CtlSession::LineFailed() {
    const std::vector<std::string> failures = m_output.TakeTransportFailures();
    if (m_watch.Interrupted()) {
        m_watch.Settled();
        return kExitInterrupted;
    }
    // One message for every failure: the line's own where it gave one, else that no answer was taken.
    if (failures.empty()) {
        m_output.Failure(TEXT_EXCHANGE_FAILED);
    }
    for (const std::string& failure : failures) {
        m_output.Failure(failure);
    }
    return kExitLine;
}

int CtlSession::Check() {
    ModuleSettings settings;
    QueryOutcome outcome = ProbeModule(m_connection, m_output);
    if (outcome == QueryOutcome::Answered) {
        outcome = QueryModuleSettings(m_connection, m_output, settings);
    }
    switch (outcome) {
        case QueryOutcome::Answered:
            return kExitSuccess;
        case QueryOutcome::ExchangeFailed:
            return LineFailed();
        case QueryOutcome::Refused:
            m_output.Failure(TEXT_COMMUNICATION_FAILED);
            return kExitLine;
    }
    return kExitLine;
}

std::optional<Refusal> CtlSession::CheckInput(const CtlRequest& request) const {
    if (request.command->kind != CtlKind::ListEntry) {
        return std::nullopt;
    }
    bool mark = m_enrollStored;
    return CommandRun(CommandRowAt(request.command->index), request.input, mark).Refused();
}

int CtlSession::Run(const CtlRequest& request) {
    switch (request.command->kind) {
        case CtlKind::ListEntry:
            return RunListEntry(request);
        case CtlKind::Led: {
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
    return kExitUsage;
}

bool CtlSession::LoadTemplate(const std::string& path, TemplateRecord& record) {
    if (const std::optional<Refusal> refusal = TemplateLoadRefusal(LoadTemplateRecord(path, record))) {
        m_output.Failure(refusal->text + (refusal->detail.empty() ? "" : "\n" + refusal->detail) + "\n" + path);
        return false;
    }
    return true;
}

int CtlSession::RunListEntry(const CtlRequest& request) {
    CommandRun run(CommandRowAt(request.command->index), request.input, m_enrollStored);
    if (run.Refused()) {
        m_output.Failure(run.Refused()->text);
        return kExitUsage;
    }
    TemplateRecord first{};
    TemplateRecord second{};
    if ((run.SendsFirstTemplate() && !LoadTemplate(request.firstFile, first)) ||
        (run.SendsSecondTemplate() && !LoadTemplate(request.secondFile, second))) {
        return kExitFile;
    }
    return Drive(run, request.command->name, request.outFile, first, second);
}

int CtlSession::Drive(CommandRun& run, const std::string& name, const std::string& outFile, const TemplateRecord& first,
                      const TemplateRecord& second) {
    RunAdvance advance = run.Begin(first, second);
    for (;;) {
        if (advance.shown && advance.next) {
            m_output.Line(advance.shown->result);  // a prompt, or one result of a series that goes on
        }
        if (!advance.next) {
            return Finish(advance, name, outFile);
        }
        const ExchangeStep& step = *advance.next;
        if (step.prompt != nullptr) {
            m_output.Line(step.prompt);
        }
        if (step.cancellable) {
            const auto arming = step.armCancel.value_or(std::chrono::milliseconds(0));
            m_watch.SetFingerWait(Deadline::After(static_cast<std::uint32_t>(arming.count())));
        }
        const bool exchanged = RunExchangeStep(m_connection, step, m_output);
        m_watch.SetFingerWait(std::nullopt);
        if (m_watch.CancelWritten()) {
            run.CancelWritten();
        }
        advance = run.Exchanged(exchanged, m_connection.Buffer());
    }
}

int CtlSession::Finish(const RunAdvance& last, const std::string& name, const std::string& outFile) {
    switch (last.end) {
        case RunEnd::LineFailed:
        case RunEnd::Running:
            return LineFailed();
        case RunEnd::Cancelled:
            m_watch.Settled();
            m_output.TakeTransportFailures();
            m_output.Result("cancel", kExitInterrupted, last.shown ? last.shown->result : std::string());
            return kExitInterrupted;
        case RunEnd::Succeeded:
        case RunEnd::ModuleFailed:
            break;
    }
    const int exitCode = last.end == RunEnd::Succeeded ? kExitSuccess : kExitModuleFailure;
    const ResponseView& view = *last.shown;
    m_output.Result(name, exitCode, view.result.empty() ? Fields(view) : view.result);
    if (!last.received || outFile.empty()) {
        return exitCode;
    }
    if (!SaveTemplateRecord(outFile, *last.received)) {
        m_output.Failure("Fail to save template file\n" + outFile);
        return kExitFile;
    }
    m_output.Line("Success to save template file");
    return exitCode;
}

int CtlSession::RunTestConnection() {
    switch (ProbeModule(m_connection, m_output)) {
        case QueryOutcome::Answered:
            m_output.Result("test-connection", kExitSuccess, "Result : Success");
            return kExitSuccess;
        case QueryOutcome::ExchangeFailed:
            return LineFailed();
        case QueryOutcome::Refused:
            m_output.Result("test-connection", kExitModuleFailure, TEXT_COMMUNICATION_FAILED);
            return kExitModuleFailure;
    }
    return kExitLine;
}

int CtlSession::RunCancel() {
    if (!WriteCancel(m_connection, m_connection.NormalTimeout(), m_output)) {
        m_output.Failure(TEXT_SEND_FAILED);
        return kExitLine;
    }
    // A command that another program left waiting is answered first, then the cancel.
    CommandRun run = CommandRun::CancelAnswer(true);
    return Drive(run, "cancel");
}
