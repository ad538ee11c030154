/*
 * Judges one packet the module sent, one rule set per function, and returns a one-line description
 * of the first fault found, or nothing. ResponseFrameProblem and DataFrameProblem check the frame
 * first: size, then prefix and RCM through HeaderProblem, then the checksum through
 * ChecksumProblem. ValueProblem and ErrorCodeProblem expect a frame already found right, and read
 * the RET byte to choose between the kRanges table and the module's error codes. CarriedTemplate
 * uses the same DataLen table to find where a successful data packet's template starts. The label
 * functions format codes, bytes and counts for these messages.
 */
#include "conformance/ConformanceJudge.h"

#include <algorithm>
#include <vector>

#include "base/StringFormat.h"
#include "command/PacketText.h"
#include "packetlog/PacketLog.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"

namespace {

// Keeps the dump to one fixed packet's length, so a long data packet shows only its head and its
// total size.
constexpr std::size_t kBytesShown = FIXED_PACKET_SIZE;

// The values a success of a command carries, where the protocol bounds them. A finger command's answers
// may also be prompts; a command whose value rides in its data packet is judged there.
struct ValueRange {
    // ValueProblem picks a row by code and inDataPacket together, so a command listed only with
    // inDataPacket set is not judged in its fixed response.
    std::uint16_t code;
    // Names the value in the problem text, as in "security level 7, outside 1-5".
    const char* what;
    // low and high are inclusive, and the unsigned 16-bit word is compared to them as int.
    int low;
    int high;
    // When set, any value IsProgressValue accepts passes before the range is tested.
    bool orPrompt = false;
    bool inDataPacket = false;
};

// Searched front to back by find_if, and the first row that matches wins. A code with no row has
// its success value left unjudged.
constexpr ValueRange kRanges[] = {
    {CMD_SET_SECURITY_LEVEL, "security level", 1, 5},
    {CMD_GET_SECURITY_LEVEL, "security level", 1, 5},
    {CMD_SET_FINGER_TIME_OUT, "finger time-out", 0, 60},
    {CMD_GET_FINGER_TIME_OUT, "finger time-out", 0, 60},
    {CMD_SET_DEVICE_ID, "device ID", 1, 254},
    {CMD_GET_DEVICE_ID, "device ID", 1, 254},
    {CMD_SET_DUPLICATION_CHECK, "duplication check", 0, 1},
    {CMD_GET_DUPLICATION_CHECK, "duplication check", 0, 1},
    {CMD_SET_BAUDRATE, "baud-rate number", 1, 5},
    {CMD_FINGER_DETECT, "finger detect", 0, 1},
    {CMD_GET_TEMPLATE_STATUS, "template status", 0, 1},
    {CMD_GET_EMPTY_ID, "empty ID", 1, MAX_TEMPLATE_NO},
    {CMD_GET_ENROLL_COUNT, "enroll count", 0, MAX_TEMPLATE_NO},
    {CMD_CLEAR_ALL_TEMPLATE, "cleared count", 0, MAX_TEMPLATE_NO},
    {CMD_GET_BROKEN_TEMPLATE, "broken template count", 1, MAX_TEMPLATE_NO},
    {CMD_CLEAR_TEMPLATE, "template number", 1, MAX_TEMPLATE_NO},
    {CMD_READ_TEMPLATE, "template number", 1, MAX_TEMPLATE_NO, false, true},
    {CMD_WRITE_TEMPLATE, "template number", 1, MAX_TEMPLATE_NO, false, true},
    {CMD_VERIFY, "template number", 1, MAX_TEMPLATE_NO, true},
    {CMD_IDENTIFY, "template number", 1, MAX_TEMPLATE_NO, true},
    {CMD_IDENTIFY_FREE, "template number", 1, MAX_TEMPLATE_NO, true},
    {CMD_ENROLL, "template number", 1, MAX_TEMPLATE_NO, true},
    {CMD_ENROLL_ONE_TIME, "template number", 1, MAX_TEMPLATE_NO, true},
};

// The LEN of a command's data packet on success, where the protocol gives one.
std::optional<std::uint16_t> DataLen(std::uint16_t code) {
    // DataFrameProblem holds a success's LEN to this value, and CarriedTemplate uses it to find
    // the template, which is always the last TEMPLATE_SIZE bytes of the data.
    switch (code) {
        case CMD_READ_TEMPLATE:
            return TEMPLATE_SIZE + 4;  // RET, the template number, the template
        case CMD_GET_ENROLL_DATA:
        case CMD_GET_FEATURE_DATA_OF_CAPTURED_FP:
            return TEMPLATE_SIZE + 2;  // RET, the template
        default:
            return std::nullopt;
    }
}

// Only the byte at OFFSET_DATA is read, matching Answer::Accepted, which masks the word there to
// its low byte.
bool Succeeded(std::span<const std::uint8_t> packet) {
    return packet[OFFSET_DATA] == 0;
}

// The prefix is tested before the RCM, so a packet of the other kind reports its prefix. The
// expected word prints low byte first, in the same order as the received bytes.
std::optional<std::string> HeaderProblem(std::uint16_t code, std::span<const std::uint8_t> bytes,
                                         std::uint16_t prefix) {
    const std::uint16_t got = ReadWord(bytes.data(), OFFSET_PREFIX);
    if (got != prefix) {
        return Format("prefix %02X %02X, not %02X %02X", bytes[0], bytes[1], prefix & 0xFF, prefix >> 8);
    }
    const std::uint16_t rcm = ReadWord(bytes.data(), OFFSET_CODE);
    if (rcm != code) {
        return "RCM " + Hex4(rcm) + ", not " + Hex4(code);
    }
    return std::nullopt;
}

// The stored checksum is the word right after the covered bytes, and the sum covers bytes 0 up to
// covered.
std::optional<std::string> ChecksumProblem(std::span<const std::uint8_t> bytes, std::size_t covered) {
    const std::uint16_t stored = ReadWord(bytes.data(), covered);
    const std::uint16_t sum = ByteSum(bytes.data(), covered);
    if (stored != sum) {
        return "CKS " + Hex4(stored) + ", but its bytes sum to " + Hex4(sum);
    }
    return std::nullopt;
}

}  // namespace

// An unknown code, for which CommandName gives an empty name, is labelled "command (XXXX)" with
// its hex code.
std::string CommandLabel(std::uint16_t code) {
    const std::string name = CommandName(code);
    return (name.empty() ? std::string("command") : name) + " (" + Hex4(code) + ")";
}

// A 30-byte packet shows its first 24 bytes, then " ... (30 bytes)". A packet of 24 bytes or fewer
// shows every byte and no count.
std::string PacketBytes(std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint8_t> shown(bytes.begin(), bytes.begin() + std::min(bytes.size(), kBytesShown));
    std::string text = MaskedHex(shown);
    if (bytes.size() > kBytesShown) {
        text += Format(" ... (%zu bytes)", bytes.size());
    }
    return text;
}

// Only a count of exactly 1 takes the singular, so 0 gives "0 answers".
std::string Counted(int count, const char* one, const char* many) {
    return Format("%d ", count) + (count == 1 ? one : many);
}

// Only the low byte is looked up, so 0x0160 and 0x60 give the same label.
std::string ErrorLabel(unsigned value) {
    const unsigned code = value & 0xFF;
    return Format("%02X ", code) + (IsKnownErrorCode(code) ? ResultText(code) : std::string("(no such error code)"));
}

// The size is tested first because the header and checksum reads assume a full fixed packet.
std::optional<std::string> ResponseFrameProblem(std::uint16_t code, std::span<const std::uint8_t> bytes) {
    if (bytes.size() != FIXED_PACKET_SIZE) {
        return Format("%zu bytes of %zu", bytes.size(), FIXED_PACKET_SIZE);
    }
    if (auto problem = HeaderProblem(code, bytes, PREFIX_RESPONSE)) {
        return problem;
    }
    return ChecksumProblem(bytes, OFFSET_FIXED_CKS);
}

// The header size is tested first so that prefix, RCM and LEN can be read. LEN is bounded before
// it sizes the packet. With LEN 4, for example, exactly DATA_HEADER_SIZE + 4 + CHECKSUM_SIZE bytes
// must have come.
std::optional<std::string> DataFrameProblem(std::uint16_t code, std::span<const std::uint8_t> bytes) {
    if (bytes.size() < DATA_HEADER_SIZE) {
        return Format("%zu bytes of a %zu-byte data header", bytes.size(), DATA_HEADER_SIZE);
    }
    if (auto problem = HeaderProblem(code, bytes, PREFIX_RESPONSE_DATA)) {
        return problem;
    }
    const std::uint16_t len = ReadWord(bytes.data(), OFFSET_LEN);
    if (len > MAX_DATA_LEN) {
        return Format("LEN %u does not fit a packet (%zu at most)", len, MAX_DATA_LEN);
    }
    const std::size_t wanted = DATA_HEADER_SIZE + len + CHECKSUM_SIZE;
    if (bytes.size() != wanted) {
        return Format("LEN %u makes %zu bytes, %zu came", len, wanted, bytes.size());
    }
    if (auto problem = ChecksumProblem(bytes, DATA_HEADER_SIZE + len)) {
        return problem;
    }
    // Only a success whose LEN is at least 2 is held to DataLen. A failure, or a shorter data
    // part, passes with whatever LEN it has.
    if (const auto given = DataLen(code); given && len >= 2 && Succeeded(bytes) && len != *given) {
        return Format("LEN %u where %s gives %u", len, CommandName(code), *given);
    }
    return std::nullopt;
}

// Failures, and packets too short to hold the second value word, are left to ErrorCodeProblem or
// pass. The prefix tells a data packet from a response, and that decides which kRanges row
// applies.
std::optional<std::string> ValueProblem(std::uint16_t code, std::span<const std::uint8_t> packet) {
    if (!Succeeded(packet) || packet.size() < OFFSET_VALUE2 + 2) {
        return std::nullopt;
    }
    const bool dataPacket = ReadWord(packet.data(), OFFSET_PREFIX) == PREFIX_RESPONSE_DATA;
    const auto range = std::find_if(std::begin(kRanges), std::end(kRanges), [&](const ValueRange& r) {
        return r.code == code && r.inDataPacket == dataPacket;
    });
    if (range == std::end(kRanges)) {
        return std::nullopt;
    }
    const std::uint16_t value = ReadWord(packet.data(), OFFSET_VALUE);
    // A finger command may answer with a prompt instead of a template number, and a prompt is not
    // held to the range.
    if (range->orPrompt && IsProgressValue(value)) {
        return std::nullopt;
    }
    if (value < range->low || value > range->high) {
        return Format("%s %u, outside %d-%d", range->what, value, range->low, range->high);
    }
    // The first broken template comes with the count.
    const std::uint16_t first = ReadWord(packet.data(), OFFSET_VALUE2);
    // This second word is judged only for CMD_GET_BROKEN_TEMPLATE. Every other command's second
    // word passes unread.
    if (code == CMD_GET_BROKEN_TEMPLATE && (first < 1 || first > MAX_TEMPLATE_NO)) {
        return Format("first broken template %u, outside 1-%d", first, MAX_TEMPLATE_NO);
    }
    return std::nullopt;
}

// Only a failure is judged. The whole value word goes to IsKnownErrorCode, while the message shows
// the RET word and the value's low byte.
std::optional<std::string> ErrorCodeProblem(std::span<const std::uint8_t> packet) {
    if (Succeeded(packet) || packet.size() < OFFSET_VALUE + 2) {
        return std::nullopt;
    }
    const std::uint16_t value = ReadWord(packet.data(), OFFSET_VALUE);
    if (!IsKnownErrorCode(value)) {
        return Format("RET %04X with error code %02X, which is none of the module's",
                      ReadWord(packet.data(), OFFSET_DATA), value & 0xFF);
    }
    return std::nullopt;
}

// A template is returned only from a data packet that reports success and whose LEN is exactly the
// command's DataLen. It starts at DATA_HEADER_SIZE + LEN - TEMPLATE_SIZE, which is header + 4 for
// CMD_READ_TEMPLATE and header + 2 for the other two commands.
std::optional<TemplateRecord> CarriedTemplate(std::uint16_t code, std::span<const std::uint8_t> packet) {
    const auto len = DataLen(code);
    if (!len || ReadWord(packet.data(), OFFSET_PREFIX) != PREFIX_RESPONSE_DATA || !Succeeded(packet) ||
        ReadWord(packet.data(), OFFSET_LEN) != *len) {
        return std::nullopt;
    }
    TemplateRecord record{};
    const std::size_t at = DATA_HEADER_SIZE + *len - TEMPLATE_SIZE;
    std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(at), record.size(), record.begin());
    return record;
}
