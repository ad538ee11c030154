// A command run fed whatever a module (or a broken line) may answer: every command of the list, the LED
// and the cancel's answer, through the exchange operations over a scripted line, with a cancel written at
// any point. No pty and no thread: the run has no I/O of its own, and the line is the input.
//
// Input: byte 0 picks the command (the 35 of the list, then the LED, then the cancel's answer), byte 1 its
// parameter from a small table, byte 2 the step before whose outcome FP CANCEL is written (none from 8
// on). What follows is the line: each Write and Read of a step takes one control byte in turn: 0xFE fails
// it, 0xFF times it out; any other value lets it through, a Read with the bytes that follow, at most that
// many (0 for as many as it asks). A Read with no input left times out, so every input ends.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Utf8.h"
#include "command/CommandRun.h"
#include "fuzz/ScriptedLine.h"
#include "protocol/CommandSet.h"
#include "protocol/Connection.h"
#include "protocol/PacketBuilder.h"
#include "session/ExchangeListener.h"
#include "session/StepExchange.h"

namespace {

// Labels are made as each packet is caught; nothing more is kept.
class Discard : public ExchangeListener {
public:
    void TransportFailure(const std::string&, const std::string&) override {}
    void Packet(const LoggedPacket&) override {}
};

// Parameters that pass each check, and some that do not.
constexpr const char* kParameters[] = {"1", "3", "3000", "0", "5", "60", "254", "abc", "", "12345678901234", "-7"};

CommandRun MakeRun(std::uint8_t which, std::uint8_t parameter, bool& enrollMark) {
    if (which % (COMMAND_COUNT + 2) == COMMAND_COUNT) {
        return CommandRun::Single(CMD_SLED_CONTROL, Words({parameter}));
    }
    if (which % (COMMAND_COUNT + 2) == COMMAND_COUNT + 1) {
        return CommandRun::CancelAnswer((parameter & 1) != 0);
    }
    CommandInput input;
    input.param = FromUtf8(kParameters[parameter % std::size(kParameters)]);
    input.baudSelection = parameter % 6 - 1;
    input.enrollStored = true;
    input.templatePath = "t.fpt";
    enrollMark = (parameter & 0x80) != 0;
    return CommandRun(CommandRowAt(which % (COMMAND_COUNT + 2)), input, enrollMark);
}

// What a step asks for must be a packet the host can send as it is.
void CheckStep(const ExchangeStep& step) {
    const bool sends = step.op == ExchangeOp::SendCommand || step.op == ExchangeOp::SendData;
    if (sends != (step.packetSize > 0) || step.packetSize > PACKET_BUFFER_SIZE) {
        __builtin_trap();
    }
    if (step.op == ExchangeOp::SendCommand && step.packetSize != FIXED_PACKET_SIZE) {
        __builtin_trap();
    }
}

}  // namespace

// Each input allocates a few kilobytes: a small quarantine keeps the process small and warm. ASAN_OPTIONS
// still overrides it.
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    bool enrollMark = false;
    CommandRun run = MakeRun(data[0], data[1], enrollMark);
    if (run.Refused()) {
        return 0;
    }
    const std::uint8_t cancelAt = data[2];
    ScriptedLine line(data + 3, size - 3);
    Connection connection(line);
    Discard listener;
    TemplateRecord first{};
    first.fill(0x5A);
    RunAdvance advance = run.Begin(first, first);
    for (std::uint8_t step = 0; advance.next; ++step) {
        CheckStep(*advance.next);
        const bool exchanged = RunExchangeStep(connection, *advance.next, listener);
        if (step == cancelAt) {
            run.CancelWritten();
        }
        advance = run.Exchanged(exchanged, connection.Buffer());
        if (advance.shown && advance.next && advance.end != RunEnd::Running) {
            __builtin_trap();  // a command that goes on has not ended
        }
    }
    if (!run.Over() || advance.end == RunEnd::Running) {
        __builtin_trap();
    }
    return 0;
}
