#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Ways the simulated module can misbehave, injected from a test.
enum class FaultKind {
    Silent,           // the response is not sent
    Truncate,         // only the first `bytes` bytes are sent
    CorruptChecksum,  // the checksum is off by one
    WrongCode,        // the response carries `code` as its RCM (checksum still right)
    OversizeLen,      // a data header announcing LEN 600 is sent in place of the packet
    Noise,            // `bytes` bytes of noise go out before the packet
    CloseMidPacket,   // `bytes` bytes are sent, then the line is closed (an adapter pulled)
    Reject,           // the response reports a failure: RET 1, error `code` (checksum still right)
};

struct Fault {
    FaultKind kind = FaultKind::Silent;
    std::size_t bytes = 0;
    std::uint16_t code = 0;
    std::optional<std::uint16_t> onlyForCode;  // only responses to this command; else the next of any
    int times = 1;                             // responses it applies to; -1: all from now on
    int after = 0;                             // matching responses let through untouched first

    static Fault Of(FaultKind kind, std::size_t bytes = 0) {
        Fault fault;
        fault.kind = kind;
        fault.bytes = bytes;
        return fault;
    }
    static Fault AnswerAs(std::uint16_t otherCode) {
        Fault fault = Of(FaultKind::WrongCode);
        fault.code = otherCode;
        return fault;
    }
    static Fault Rejecting(std::uint8_t error) {
        Fault fault = Of(FaultKind::Reject);
        fault.code = error;
        return fault;
    }
    Fault For(std::uint16_t command) const {
        Fault fault = *this;
        fault.onlyForCode = command;
        return fault;
    }
};

inline constexpr std::uint16_t kOversizeLen = 600;

// The faults injected and not yet used up, oldest first.
class FaultList {
public:
    void Add(const Fault& fault) { m_faults.push_back(fault); }
    void Clear() { m_faults.clear(); }
    // The fault that shapes this response to `code`, if any, counted as used. The oldest fault that
    // concerns the code decides: while it still lets responses through (`after`), no fault applies.
    std::optional<Fault> Take(std::uint16_t code);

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
    NoiseGenerator noise;             // the generator, moved on past the noise it gave
};

// What a fault makes of a whole packet as the module built it.
FaultedPacket ApplyFault(const Fault& fault, std::vector<std::uint8_t> packet, NoiseGenerator noise);

}  // namespace sim
