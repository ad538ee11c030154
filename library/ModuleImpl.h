#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/CallStop.h"
#include "library/NotedLine.h"
#include "network/PortLine.h"
#include "protocol/Connection.h"
#include "quillon/Module.h"
#include "session/ExchangeListener.h"
#include "session/LineWatch.h"
#include "session/ModuleCommand.h"

namespace quillon {

// What the module's exchanges told of the line during one call: the transport failures, and what came in the
// last exchange, kept as it came and labelled only when a failure asks what is wrong with it.
class CallHeard : public ExchangeListener {
public:
    void Begin();
    void ExchangeBegins() { m_received.clear(); }
    void TransportFailure(const std::string& text, const std::string& caption) override;
    void Packet(const LoggedPacket& /*packet*/) override {}
    void PacketMoved(const ExchangeStep& step, PacketDirection direction, std::span<const std::uint8_t> bytes) override;

    const std::vector<std::string>& Failures() const { return m_failures; }
    // What the packet that came in the last exchange is, or what is wrong with it; empty when none came.
    std::string ReceivedLabel() const;

private:
    std::vector<std::string> m_failures;
    ExchangeStep m_step;
    std::vector<std::uint8_t> m_received;
};

// The answer that ended a command that the module answered.
struct Answer {
    std::uint16_t code = 0;
    std::uint8_t outcome = 0;  // the low byte of RET: 0 is success
    std::uint16_t value = 0;   // the result value
    std::uint16_t value2 = 0;  // the second value of some answers
    std::string result;        // the host's text for it
    std::optional<TemplateRecord> received;
    PacketBuffer packet{};

    bool Succeeded() const { return outcome == 0; }
    std::uint8_t Error() const { return static_cast<std::uint8_t>(value & 0xFF); }
};

class Module::Impl {
public:
    Impl();

    void Open(const std::string& port, const OpenOptions& options);
    void Close();
    bool IsOpen() const { return m_line.IsOpen(); }
    const std::string& Port() const { return m_port; }
    std::uint32_t Baud() const { return m_baud; }
    void Cancel() { m_stop.Stop(); }

    // One call on the module at a time; each begins with no stop and nothing heard.
    std::unique_lock<std::mutex> BeginCall();
    // The line as the drive loop reaches it, stopped through this module's watch.
    ModuleLine Line() { return {m_connection, m_heard, &m_watch}; }

    // A command of the list, carried out to its end with `listener` hearing it. The module's answer, whether
    // it reports success or not; anything else (a refused input, a failed line, a stop) is thrown.
    Answer Run(const ModuleCommandCall& call, RunListener& listener);
    Answer Run(const ModuleCommandCall& call);
    // The same, and a failure the module reports is thrown too.
    Answer Succeed(const ModuleCommandCall& call, RunListener& listener);
    Answer Succeed(const ModuleCommandCall& call);

    // A command packet outside the list (the LED, the connection test), with a word where given; its answer must
    // report success.
    Answer RunSingle(std::uint16_t code, std::optional<std::uint16_t> word = std::nullopt);
    // A finger command, its prompts told to onPrompt (and Identify Free's results to onResult): what the
    // handlers throw comes out, and a stop they ask for ends it quietly, with no answer.
    std::optional<Answer> Finger(const ModuleCommandCall& call, const PromptHandler& onPrompt,
                                 const IdentifyHandler& onResult = {});

    void MustBeOpen() const;
    // The call's own work ran other commands than those of the list: no enrolment is left to fetch.
    void ForgetEnrolment() { m_enrollMark = false; }
    bool Cancelling() const { return m_stop.Stopped(); }

    // Why the line failed, from what it told during the call.
    std::string LineReason();
    [[noreturn]] void ThrowLineFailed(std::uint16_t code);
    [[noreturn]] void ThrowCancelled() const;
    // Throws what CommandOutcome says went wrong, when it is not the module's own answer.
    void ThrowUnanswered(std::uint16_t code, const CommandOutcome& outcome);
    // Throws what a command of the library's own work over several ended with, the module's failure too.
    [[noreturn]] void ThrowFailed(const CommandOutcome& outcome);

private:
    void Probe(const std::string& password);

    PortLine m_device;  // a device or a bridge, whichever the port given at Open names
    NotedLine m_line{m_device};
    Connection m_connection{m_line};
    CallHeard m_heard;
    CallStop m_stop;
    LineWatch m_watch{m_stop, m_connection, m_heard};
    std::mutex m_call;
    bool m_enrollMark = false;  // "Enroll And Store in RAM" succeeded since the last other command
    std::string m_port;
    std::uint32_t m_baud = 0;
};

// Gives the library's own work over several commands the module's state.
struct ModuleAccess {
    using Impl = Module::Impl;
    static Impl& Of(Module& module) { return module.Inner(); }
};

// The module's failure as the exception that carries its code and text.
[[noreturn]] void ThrowModuleFailed(const Answer& answer);

// A call's input for a command that takes a number, or none.
ModuleCommandCall CallOf(std::uint16_t code, std::optional<int> number = std::nullopt);

}  // namespace quillon
