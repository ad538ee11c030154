#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Ways the simulated module can misbehave, injected from a test or a start option. Several faults that
// spoil one answer are applied in this order: what it says, then its frame, then what is cut off, then
// noise in front, and its delay last.
enum class FaultKind {
    WrongCode,        // the response carries `word` as its RCM (checksum still right)
    Reject,           // the response reports a failure: RET 1, error `word`, known or not (checksum still right)
    Accept,           // the response reports success: RET 0, result value `word` (checksum still right)
    ReplaceValue,     // the result value, the word after RET, is `word` (checksum still right)
    OtherTemplate,    // a data packet that carries a template carries another one (every checksum still right);
                      // only such packets count for it
    OversizeLen,      // a data header announcing LEN 600 is sent in place of the packet
    CorruptChecksum,  // the checksum is off by one
    Truncate,         // only the first `bytes` bytes are sent
    CloseMidPacket,   // `bytes` bytes are sent, then the line is closed (an adapter pulled)
    Silent,           // the response is not sent
    Noise,            // `bytes` bytes of noise go out before the packet
    Late,             // the response goes out `delayMs` later; what the module sends after it waits behind it
};

struct Fault {
    FaultKind kind = FaultKind::Silent;
    std::size_t bytes = 0;
    std::uint16_t word = 0;
    std::uint32_t delayMs = 0;
    std::optional<std::uint16_t> onlyForCode;  // only answers to this command; else the next of any
    int times = 1;                             // answers it spoils; -1: all from now on
    int after = 0;                             // answers it concerns that it lets through untouched first

    static Fault Of(FaultKind kind, std::size_t bytes = 0) {
        Fault fault;
        fault.kind = kind;
        fault.bytes = bytes;
        return fault;
    }
    static Fault AnswerAs(std::uint16_t otherCode) {
        Fault fault = Of(FaultKind::WrongCode);
        fault.word = otherCode;
        return fault;
    }
    static Fault Rejecting(std::uint8_t error) {
        Fault fault = Of(FaultKind::Reject);
        fault.word = error;
        return fault;
    }
    static Fault Accepting(std::uint16_t value) {
        Fault fault = Of(FaultKind::Accept);
        fault.word = value;
        return fault;
    }
    static Fault WithValue(std::uint16_t value) {
        Fault fault = Of(FaultKind::ReplaceValue);
        fault.word = value;
        return fault;
    }
    static Fault Late(std::uint32_t delayMs) {
        Fault fault = Of(FaultKind::Late);
        fault.delayMs = delayMs;
        return fault;
    }
    Fault For(std::uint16_t command) const {
        Fault fault = *this;
        fault.onlyForCode = command;
        return fault;
    }
};

inline constexpr std::uint16_t kOversizeLen = 600;

// Whether a packet is a data packet with a template in it (Read Template's, Get Enroll Data's).
bool CarriesTemplate(const std::vector<std::uint8_t>& packet);

// The faults injected and not yet used up, oldest first. Every packet the module sends is an answer to
// the command whose code it carries (a data packet too). Each fault counts the answers it concerns by
// itself, whatever the others do.
class FaultList {
public:
    void Add(const Fault& fault) { m_faults.push_back(fault); }
    void Clear() { m_faults.clear(); }
    // The faults that spoil this answer to `code` (a data packet with a template, or not), oldest first,
    // counted as used.
    std::vector<Fault> Take(std::uint16_t code, bool carriesTemplate = false);

private:
    std::vector<Fault> m_faults;
};

// The bytes of a Noise fault: a fixed pseudo-random sequence, so that a failing test fails the same way
// again.
class NoiseGenerator {
public:
    explicit NoiseGenerator(std::uint32_t seed = 0x2545F491u) : m_state(seed) {}
    std::uint8_t Next();

private:
    std::uint32_t m_state;
};

struct FaultedPacket {
    std::vector<std::uint8_t> bytes;  // what goes on the line, possibly nothing
    bool closeLine = false;           // the line is closed right after these bytes
    std::uint32_t delayMs = 0;        // how much later than due the bytes go out
    NoiseGenerator noise;             // the generator, moved on past the noise it gave
};

// What a fault makes of a packet as the module built it, or as the faults before it in FaultKind's order
// left it.
FaultedPacket ApplyFault(const Fault& fault, std::vector<std::uint8_t> packet, NoiseGenerator noise);

}  // namespace sim
