// The simulated module's input: whatever a host sends, cut anywhere and spread over time, through
// the module's packet assembler and engine on a virtual clock. Whatever it answers must be
// well-formed response packets.
//
// Input: records, each a tag byte and its operand. Tag % 2 == 0: the host sends bytes (a length byte,
// then up to that many bytes). Tag % 2 == 1: the clock moves on (two bytes, little-endian
// milliseconds, so up to 65.5 s: past every finger time-out). The module's output is taken after
// each record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/PacketFrame.h"
#include "simulator/ModuleEngine.h"

namespace {

// Whole response packets, each with a matching checksum, and nothing else.
bool IsWellFormedResponses(const std::vector<std::uint8_t>& output) {
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t left = output.size() - at;
        if (left < DATA_HEADER_SIZE) {
            return false;
        }
        const std::uint8_t* packet = output.data() + at;
        const std::uint16_t prefix = ReadWord(packet, OFFSET_PREFIX);
        std::size_t coverage = 0;
        if (prefix == PREFIX_RESPONSE) {
            coverage = OFFSET_FIXED_CKS;
        } else if (prefix == PREFIX_RESPONSE_DATA && ReadWord(packet, OFFSET_LEN) <= MAX_DATA_LEN) {
            coverage = DATA_HEADER_SIZE + ReadWord(packet, OFFSET_LEN);
        } else {
            return false;
        }
        if (left < coverage + CHECKSUM_SIZE || ByteSum(packet, coverage) != ReadWord(packet, coverage)) {
            return false;
        }
        at += coverage + CHECKSUM_SIZE;
    }
    return true;
}

}  // namespace

// Each input runs on a module of its own, and allocates some tens of kilobytes in all, so a freed block
// can only be used again within its own input: a quarantine of 16 MB holds the frees of hundreds of
// inputs. AddressSanitizer's default of 256 MB only makes the process grow to half a gigabyte and run
// through cold memory. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::ModuleEngine engine;
    sim::Millis now = 0;
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        if (next() % 2 == 0) {
            const std::size_t count = std::min<std::size_t>(next(), size - at);
            engine.Receive(data + at, count, now);
            at += count;
        } else {
            const std::uint8_t low = next();
            now += low | (next() << 8);
            engine.Advance(now);
        }
        if (!IsWellFormedResponses(engine.TakeOutput())) {
            __builtin_trap();
        }
    }
    return 0;
}
