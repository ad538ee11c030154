#include "cli/CtlSession.h"

#include <algorithm>
#include <array>

#include "cli/ExitCodes.h"
#include "cli/InterruptWatch.h"
#include "host/CommandRows.h"
#include "host/ConnectSequence.h"
#include "host/ExchangeWorker.h"
#include "host/PacketText.h"
#include "host/ResponseView.h"
#include "host/TemplateFile.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "serial/Serial.h"

namespace {

constexpr const char* kReceiveFailed = "Fail to receive response! \n Please check the connection to target.";

// A response that says nothing in words is shown by its fields, as the dialog shows every response.
std::string Fields(const ResponseView& view) {
    return "RCM " + view.rcm + "  RET " + view.ret + "  DAT " + view.dat + "  CKS " + view.cks;
}

}  // namespace

CtlSession::CtlSession(CSerial& serial, CtlOutput& output, InterruptWatch& watch)
    : m_serial(serial), m_output(output), m_watch(watch), m_exchange(serial, output) {}

int CtlSession::LineFailed() {
    const std::vector<std::string> failures = m_output.TakeTransportFailures();
    if (m_watch.Interrupted()) {
        m_watch.Settled();
        return kExitInterrupted;
    }
    for (const std::string& failure : failures) {
        m_output.Failure(failure);
    }
    m_output.Failure(kReceiveFailed);
    return kExitLine;
}

int CtlSession::Check() {
    ModuleSettings settings;
    QueryOutcome outcome = ProbeModule(m_exchange);
    if (outcome == QueryOutcome::Answered) {
        outcome = QueryModuleSettings(m_exchange, settings);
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
    const CommandRow& row = CommandRowAt(request.command->index);
    CommandInput input = request.input;
    input.enrollStored = m_enrollStored && row.keepsEnrollRecord;
    return row.check != nullptr ? row.check(input) : std::nullopt;
}

int CtlSession::Run(const CtlRequest& request) {
    switch (request.command->kind) {
        case CtlKind::ListEntry:
            return RunListEntry(request);
        case CtlKind::Led:
            BuildInPacketBuffer(PacketKind::Command, CMD_SLED_CONTROL,
                                Words({static_cast<std::uint16_t>(request.ledOn ? 1 : 0)}));
            return RunOneCommand(CMD_SLED_CONTROL, request.command->name);
        case CtlKind::Cancel:
            return RunCancel();
        case CtlKind::TestConnection:
            return RunTestConnection();
        case CtlKind::Raw:
            BuildInPacketBuffer(PacketKind::Command, request.rawCode, Words(request.rawWords));
            return RunOneCommand(request.rawCode, request.command->name);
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
    const CommandRow& row = CommandRowAt(request.command->index);
    if (const std::optional<Refusal> refusal = CheckInput(request)) {
        m_output.Failure(refusal->text);
        return kExitUsage;
    }
    if (!row.keepsEnrollRecord) {
        m_enrollStored = false;
    }
    TemplateRecord first{};
    TemplateRecord second{};
    if ((LoadsFirstTemplate(row) && !LoadTemplate(request.firstFile, first)) ||
        (LoadsSecondTemplate(row) && !LoadTemplate(request.secondFile, second))) {
        return kExitFile;
    }
    const bool cancellable = row.cancel != CancelArming::Never;
    for (std::size_t index = 0; index < row.phases.size(); ++index) {
        const Phase& phase = row.phases[index];
        if (static_cast<int>(index) == row.promptAtPhase) {
            m_output.Line("Input your finger");
        }
        BuildPhasePacket(phase.step, row, request.input, first, second);
        // Where the dialog hands a phase to the worker, the module may be waiting for a finger.
        m_watch.SetFingerWait(cancellable && phase.onWorker);
        const bool exchanged = RunPhase(m_exchange, phase.step, row.code);
        m_watch.SetFingerWait(false);
        if (!exchanged) {
            return LineFailed();
        }
        if (m_watch.CancelWritten() || (index + 1 < row.phases.size() && GetPacketWord(OFFSET_DATA) != 0)) {
            break;
        }
    }
    return FollowResponses(row.code, cancellable, request.command->name, request.outFile);
}

int CtlSession::RunOneCommand(std::uint16_t code, const std::string& name) {
    const bool cancellable = UsesFingerCaptureTimeout(code);
    m_watch.SetFingerWait(cancellable);
    const bool exchanged = m_exchange.SendCommandPacket(code);
    m_watch.SetFingerWait(false);
    if (!exchanged) {
        return LineFailed();
    }
    return FollowResponses(code, cancellable, name, {});
}

int CtlSession::FollowResponses(std::uint16_t code, bool cancellable, const std::string& name,
                                const std::string& outFile) {
    for (;;) {
        if (m_watch.CancelWritten()) {
            return Cancelled(code);
        }
        const ResponseView view = InterpretResponse(code, PacketBuffer.data());
        if (view.enrollStored) {
            m_enrollStored = true;
        }
        if (view.next == NextStep::Finish) {
            return Finish(code, name, outFile);
        }
        m_output.Line(view.result);
        m_watch.SetFingerWait(cancellable);
        const bool exchanged = RunExchangeStep(m_exchange, code);
        m_watch.SetFingerWait(false);
        if (!exchanged) {
            return LineFailed();
        }
    }
}

int CtlSession::Finish(std::uint16_t code, const std::string& name, const std::string& outFile) {
    const ResponseView view = InterpretResponse(code, PacketBuffer.data());
    const bool succeeded = PacketBuffer[OFFSET_DATA] == 0 && view.beep != Beep::Failure;
    const int exitCode = succeeded ? kExitSuccess : kExitModuleFailure;
    m_output.Result(name, exitCode, view.result.empty() ? Fields(view) : view.result);
    if (!view.templateOffset || outFile.empty()) {
        return exitCode;
    }
    TemplateRecord record{};
    std::copy_n(PacketBuffer.begin() + static_cast<std::ptrdiff_t>(*view.templateOffset), record.size(),
                record.begin());
    if (!SaveTemplateRecord(outFile, record)) {
        m_output.Failure("Fail to save template file\n" + outFile);
        return kExitFile;
    }
    m_output.Line("Success to save template file");
    return exitCode;
}

int CtlSession::Cancelled(std::uint16_t code) {
    // The module answers the interrupted command first; whatever it still had to say ends its series.
    while (InterpretResponse(code, PacketBuffer.data()).next == NextStep::ReceiveMore) {
        if (!RunExchangeStep(m_exchange, code)) {
            return LineFailed();
        }
    }
    if (!m_exchange.ReceiveResponse(CMD_FP_CANCEL)) {
        return LineFailed();
    }
    m_watch.Settled();
    m_output.TakeTransportFailures();
    m_output.Result("cancel", kExitInterrupted, InterpretResponse(CMD_FP_CANCEL, PacketBuffer.data()).result);
    return kExitInterrupted;
}

int CtlSession::RunTestConnection() {
    switch (ProbeModule(m_exchange)) {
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
    std::array<std::uint8_t, FIXED_PACKET_SIZE> cancel{};
    BuildPacket(cancel, PacketKind::Command, CMD_FP_CANCEL);
    if (m_serial.Write(cancel.data(), FIXED_PACKET_SIZE, nullptr, nullptr, NORMAL_TIMEOUT_MS) != ERROR_SUCCESS) {
        m_output.Failure(TEXT_SEND_FAILED);
        return kExitLine;
    }
    m_output.PacketSent(cancel);
    // A command that another program left waiting is answered first, then the cancel.
    for (int answer = 0; answer < 2; ++answer) {
        if (m_exchange.ReceiveResponse(CMD_FP_CANCEL)) {
            return Finish(CMD_FP_CANCEL, "cancel", {});
        }
        if (!CheckResponse(PREFIX_RESPONSE, PacketCode())) {
            break;
        }
    }
    return LineFailed();
}
