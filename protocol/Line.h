#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/Result.h"

// What came of one operation on a line: one outcome for every kind of line, and the system's reason
// where it gave one.
enum class LineOutcome {
    Ok,
    TimedOut,  // the time-out passed before the operation was done
    Woken,     // Wake from another thread ended the wait, or the line was closed meanwhile
    HungUp,    // the other end went away: an adapter pulled, a peer that closed its end
    NotOpen,
    Failed,  // the system refused: osError says why
};

struct LineResult {
    LineOutcome outcome = LineOutcome::Ok;
    std::size_t count = 0;  // bytes written, read or dropped
    int osError = 0;        // errno, where the system gave one

    bool Ok() const { return outcome == LineOutcome::Ok; }
};

// A byte asked for that never came reads as this.
inline constexpr std::uint8_t kLineFiller = 0xDC;

// The one way the host reaches a module: a termios port today, a network line tomorrow, a scripted line in
// the fuzzers and tests. A line is used by one thread at a time, but for Wake, and for the Write of a cancel,
// which may go out while another thread's Read waits.
class Line {
public:
    Line() = default;
    virtual ~Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens the line to what address names (a device path); the reason, in words for the operator, when
    // it cannot be opened.
    [[nodiscard]] virtual Status Open(const std::string& address) = 0;
    // Bits per second, 8N1; refused with the reason for a rate the line cannot take.
    [[nodiscard]] virtual Status SetRate(std::uint32_t baud) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    [[nodiscard]] virtual LineResult Write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) = 0;
    // Fills `into`, or less: a read also ends when the line's own pause after a byte has passed (the end of
    // a packet on this line). Bytes that did not come hold kLineFiller. Nothing at all by the time-out:
    // TimedOut, with nothing read.
    [[nodiscard]] virtual LineResult Read(std::span<std::uint8_t> into, std::uint32_t timeoutMs) = 0;

    // Drops what already waits (a late answer, noise); the count says how much.
    virtual LineResult Discard() = 0;
    // Drops what comes until none has come for quietMs, boundMs at most in all: the rest of an answer that
    // was given up for.
    virtual LineResult Settle(std::uint32_t quietMs, std::uint32_t boundMs) = 0;

    // Waits, while no transfer runs, for the other end to go away: HungUp then, Woken when Wake ends it.
    // Bytes that arrive do not end it.
    [[nodiscard]] virtual LineResult WaitHangup(std::uint32_t timeoutMs) = 0;

    // Ends the pending wait of another thread with Woken, and every later one until WithdrawWake. Safe from
    // any thread.
    virtual void Wake() = 0;
    // Takes a Wake back before the next exchange; only while no operation is pending.
    virtual void WithdrawWake() = 0;

    // Why the last operation that failed did, in one line for the operator, where the line knows more than
    // its outcome (what a bridge said as it closed the connection); empty otherwise. Asked by the thread
    // that reads.
    virtual std::string Trouble() { return {}; }
};
