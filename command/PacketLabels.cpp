/*
 * Names packets for the packet log and says what keeps bytes from being a valid frame. FrameFlaw
 * copies the bytes into a zeroed buffer, then checks them in a fixed order (header length, LEN
 * bound, whole length, prefix, code, checksum) and reports the first failure. LabelReceived runs
 * that check against the prefix and code the step waits for, then names an accepted intermediate
 * phase as an acknowledgement, or else gives the interpreted result on one line. LabelSent names
 * only command data packets, by the step's phase.
 */
#include "command/PacketLabels.h"

#include <algorithm>

#include "base/StringFormat.h"
#include "command/PacketText.h"
#include "protocol/PacketFrame.h"

namespace {

bool ReceivesData(ExchangeOp op) {
    return op == ExchangeOp::SendData || op == ExchangeOp::ReceiveData;
}

// What keeps the bytes from being the answer the step waits for; nothing when they are.
std::optional<std::string> Flaw(const ExchangeStep& step, std::span<const std::uint8_t> bytes) {
    const bool data = ReceivesData(step.op);
    // A step that sends or receives data waits for a data response; every other step waits for a
    // plain response. In both cases the answer must carry the step's own code.
    return FrameFlaw(bytes, data ? PREFIX_RESPONSE_DATA : PREFIX_RESPONSE, step.code);
}

std::string OneLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The carriage return of each CRLF is dropped and every line feed becomes " / ", so
        // "Result : Fail\r\nX" becomes "Result : Fail / X".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        line += text[i] == '\n' ? std::string(" / ") : std::string(1, text[i]);
    }
    return line;
}

}  // namespace

std::optional<std::string> FrameFlaw(std::span<const std::uint8_t> bytes, std::uint16_t prefix,
                                     std::optional<std::uint16_t> code) {
    const bool data = prefix == PREFIX_COMMAND_DATA || prefix == PREFIX_RESPONSE_DATA;
    // Bytes past the packet area are ignored. The copy into a zeroed buffer lets the accessors
    // read fixed offsets even when fewer bytes came in.
    const std::size_t size = std::min(bytes.size(), PACKET_BUFFER_SIZE);
    PacketBuffer area{};
    std::copy_n(bytes.begin(), size, area.begin());
    const std::size_t header = data ? DATA_HEADER_SIZE : FIXED_PACKET_SIZE;
    if (size < header) {
        return Format("Incomplete: %zu of %zu bytes", size, header);
    }
    // LEN is bounded before it is used to work out the whole size, so an oversized LEN cannot
    // point the checksum read past the area.
    if (data && area.Len() > MAX_DATA_LEN) {
        return Format("LEN %u does not fit in a packet", static_cast<unsigned>(area.Len()));
    }
    // A data packet ends after its checksum coverage plus the checksum, while a command or
    // response is always the fixed size.
    const std::size_t whole = data ? ChecksumCoverage(false, area.Len()) + CHECKSUM_SIZE : FIXED_PACKET_SIZE;
    if (size < whole) {
        return Format("Incomplete: %zu of %zu bytes", size, whole);
    }
    if (area.Prefix() != prefix) {
        const bool response = prefix == PREFIX_RESPONSE || prefix == PREFIX_RESPONSE_DATA;
        return "Not a " +
               std::string(response ? (data ? "data response" : "response") : (data ? "data packet" : "command")) +
               ": prefix " + Hex4(area.Prefix());
    }
    if (code && area.Code() != *code) {
        return "Answers another command: RCM " + Hex4(area.Code());
    }
    // The stored checksum is the word that directly follows the covered bytes.
    if (area.ComputeChecksum(!data) != area.Word(ChecksumCoverage(!data, area.Len()))) {
        return "Checksum does not match";
    }
    return std::nullopt;
}

std::string LabelSent(const ExchangeStep& step, std::span<const std::uint8_t> bytes) {
    // Command packets, and bytes too short for a data header, get an empty label.
    if (bytes.size() < DATA_HEADER_SIZE || ReadWord(bytes.data(), OFFSET_PREFIX) != PREFIX_COMMAND_DATA) {
        return {};
    }
    switch (step.phaseStep) {
        case PhaseStep::NumberAndTemplate:
            // The template number is the first data word; it is shown only when the bytes reach
            // that far.
            return bytes.size() >= OFFSET_VALUE
                       ? Format("Data: template for No %u", static_cast<unsigned>(ReadWord(bytes.data(), OFFSET_DATA)))
                       : "Data: template";
        case PhaseStep::FirstOfTwo:
            return "Data: template 1 of 2";
        case PhaseStep::SecondOfTwo:
            return "Data: template 2 of 2";
        default:
            return "Data: template";
    }
}

std::string LabelReceived(const ExchangeStep& step, std::span<const std::uint8_t> bytes) {
    if (const std::optional<std::string> flaw = Flaw(step, bytes)) {
        return *flaw;
    }
    PacketBuffer area{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), area.size()), area.begin());
    // Only an intermediate step's accepted answer (RET 0) is called an acknowledgement. A refusal
    // falls through to its interpreted result.
    if (step.intermediate && PhaseAccepted(area)) {
        return "Acknowledgement";
    }
    return OneLine(InterpretResponse(step.code, area.data()).result);
}
