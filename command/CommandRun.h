#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "command/CommandRows.h"
#include "command/InputChecks.h"
#include "command/ResponseView.h"
#include "protocol/PacketFrame.h"
#include "protocol/TemplateRecord.h"

// How one command is run, with no I/O of its own: the host's mirror of the module's engine. Fed the
// command, the operator's input, the templates it sends and the outcome of each exchange, it says what
// comes next: the next packet to send (or the next answer to wait for), what to show of an answer, a
// template received, when FP CANCEL may end the command, and when the command is over. The dialog drives
// it on its event loop and quillonctl in a plain loop; neither walks a command's phases itself.

enum class ExchangeOp {
    SendCommand,      // a command packet, then its response
    SendData,         // a command data packet, then a data response
    ReceiveResponse,  // nothing is sent: a response
    ReceiveData,      // nothing is sent: a data response
};

struct ExchangeStep {
    std::uint16_t code = 0;
    ExchangeOp op = ExchangeOp::SendCommand;
    std::array<std::uint8_t, PACKET_BUFFER_SIZE> packet{};  // what is sent: packetSize bytes
    std::size_t packetSize = 0;
    PhaseStep phaseStep = PhaseStep::Request;
    // Which of the command's phases this is; none for a further answer of a series, or a cancel's.
    std::optional<std::size_t> phase;
    // More phases follow: an answer with RET 0 only lets the command go on.
    bool intermediate = false;
    const char* prompt = nullptr;  // shown as the step begins
    // The module may be waiting for a finger: FP CANCEL may end the command during this exchange...
    bool cancellable = false;
    // ...and this step arms it: from this long after its packet has gone out.
    std::optional<std::chrono::milliseconds> armCancel;

    std::span<const std::uint8_t> Packet() const { return {packet.data(), packetSize}; }
};

// An answer to an intermediate phase lets its command go on with the next phase when its RET is 0.
bool PhaseAccepted(const PacketBuffer& answer);

// One command packet and its response, outside any command run (the connect sequence).
ExchangeStep CommandPacketStep(std::uint16_t code, std::span<const std::uint8_t> data = {});

enum class RunEnd {
    Running,
    Succeeded,     // the module reported success
    ModuleFailed,  // the module reported a failure
    LineFailed,    // an exchange failed: the line, a time-out, or a packet that fails its check
    Cancelled,     // FP CANCEL ended it; the cancel's own answer was shown
};

// What follows an outcome, in this order: show an answer, keep the template it carried, then the next
// exchange; no next exchange: the command is over.
struct RunAdvance {
    std::optional<ResponseView> shown;
    std::optional<TemplateRecord> received;
    std::optional<ExchangeStep> next;
    RunEnd end = RunEnd::Running;
};

class CommandRun {
public:
    // A command of the Command list. Sending any command but one that keeps it clears the "Enroll And
    // Store in RAM" mark first, refused or not; the input is then checked against the mark left.
    CommandRun(const CommandRow& row, const CommandInput& input, bool& enrollMark);
    // A command packet outside the list (the LED, a raw code) and whatever series its code answers with.
    static CommandRun Single(std::uint16_t code, std::span<const std::uint8_t> data);
    // Only the answer to a cancel already written; where told, a module that was still answering a
    // command another program left waiting may answer that first.
    static CommandRun CancelAnswer(bool mayAnswerWaitingCommandFirst = false);

    // Why the input is refused; nothing is sent then.
    const std::optional<Refusal>& Refused() const { return m_refusal; }
    bool SendsFirstTemplate() const { return m_row != nullptr && m_row->templatesSent >= 1; }
    bool SendsSecondTemplate() const { return m_row != nullptr && m_row->templatesSent >= 2; }
    bool ReceivesTemplate() const { return m_row != nullptr && m_row->receivesTemplate; }

    [[nodiscard]] RunAdvance Begin(const TemplateRecord& first = {}, const TemplateRecord& second = {});
    // The exchange of the step last given ended: succeeded with its validated answer in buffer, or not.
    [[nodiscard]] RunAdvance Exchanged(bool succeeded, const PacketBuffer& buffer);
    // FP CANCEL went out while an exchange of this command waited. The command's own answers are followed
    // to their end without being shown, then the cancel's answer is received and shown. Told again, or
    // when no command waits, it changes nothing.
    void CancelWritten();

    bool FromCommandList() const { return m_row != nullptr; }
    bool Cancelling() const;
    bool Over() const { return m_stage == Stage::Over; }
    std::uint16_t Code() const { return m_code; }

private:
    // Where the run stands: which answer comes next, and whether it is shown.
    enum class Stage {
        NotBegun,
        Phase,           // the answer to the phase m_phase; a command outside the list has the one phase 0
        Series,          // a further answer of the command's series
        PhaseUnseen,     // FP CANCEL went out: the command's own answers are followed to their end, unseen
        SeriesUnseen,    //   likewise, in its series
        CancelAnswer,    // then the cancel's own answer, shown: the command was cancelled
        LoneCancel,      // the answer to a cancel written on its own, shown with its own verdict
        LoneCancelLate,  //   likewise, but a command another program left waiting may answer first
        Over,
    };
    // What the module sends after an answer to the command.
    enum class Follows { NextPhase, FurtherAnswer, Nothing };

    CommandRun() = default;
    // Moves to a stage that waits for an answer, which `step` is to bring.
    RunAdvance Await(Stage stage, const ExchangeStep& step);
    ExchangeStep PhaseStepAt(std::size_t phase) const;
    // An answer that comes with nothing sent: a further one of the command's, or the cancel's.
    ExchangeStep FurtherAnswer(std::uint16_t code, bool cancellable) const;
    // A series may be cancelled wherever the phase that began it could be.
    bool SeriesCancellable() const;
    Follows AfterAnswer(const PacketBuffer& buffer) const;
    RunAdvance Answered(const PacketBuffer& buffer);
    RunAdvance FollowedUnseen(const PacketBuffer& buffer);
    // The answer shown; a further answer next when goesOn, else the end: `end`, or the module's verdict.
    bool AnswersAnotherSlot(std::uint16_t code, const PacketBuffer& buffer) const;
    void RefuseAnotherSlot(ResponseView& view, std::uint16_t slot) const;
    RunAdvance Show(std::uint16_t code, const PacketBuffer& buffer, bool goesOn,
                    std::optional<RunEnd> end = std::nullopt);
    RunAdvance End(RunEnd end);

    const CommandRow* m_row = nullptr;  // none: a command outside the list, or a cancel's answer alone
    std::uint16_t m_code = 0;
    CommandInput m_input;
    bool* m_enrollMark = nullptr;
    std::optional<Refusal> m_refusal;
    TemplateRecord m_first{};
    TemplateRecord m_second{};
    std::optional<ExchangeStep> m_single;  // the packet of a command outside the list
    Stage m_stage = Stage::NotBegun;
    std::size_t m_phase = 0;
};

// The text every driver shows when an exchange that the module was to answer failed.
inline constexpr const char* TEXT_EXCHANGE_FAILED =
    "Fail to receive response! \n Please check the connection to target.";
