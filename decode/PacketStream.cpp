/*
 * Splits captured bytes into packets. SplitPackets looks for a two-byte prefix, emits the bytes
 * before it as a stray run, lets PacketEnd choose where the packet stops, and has Decoded copy it,
 * judge it with FrameFlaw, label it and fill its fields. One CommandFollower is carried through
 * the whole scan, so an answer's label depends on the command packet seen before it. A checksum
 * mismatch over hidden bytes is not reported as a flaw.
 */
#include "decode/PacketStream.h"

#include <algorithm>
#include <array>

#include "base/StringFormat.h"
#include "command/CommandRows.h"
#include "command/CommandRun.h"
#include "command/PacketLabels.h"
#include "command/PacketText.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"

namespace {

struct Prefix {
    std::uint16_t value;
    StreamPart part;
};

// PartAt reads this table from prefix to part, and PrefixOf reads it from part to prefix.
constexpr std::array<Prefix, 4> kPrefixes = {{{PREFIX_COMMAND, StreamPart::Command},
                                              {PREFIX_COMMAND_DATA, StreamPart::CommandData},
                                              {PREFIX_RESPONSE, StreamPart::Response},
                                              {PREFIX_RESPONSE_DATA, StreamPart::ResponseData}}};

// Two bytes must be there at `at`, so the capture's last byte never starts a packet.
std::optional<StreamPart> PartAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    if (at + 1 >= bytes.size()) {
        return std::nullopt;
    }
    const std::uint16_t word = ReadWord(bytes.data(), at);
    for (const Prefix& prefix : kPrefixes) {
        if (prefix.value == word) {
            return prefix.part;
        }
    }
    return std::nullopt;
}

// Callers pass only the four parts in the table, never Stray.
std::uint16_t PrefixOf(StreamPart part) {
    return std::find_if(kPrefixes.begin(), kPrefixes.end(), [&](const Prefix& p) { return p.part == part; })->value;
}

bool IsData(StreamPart part) {
    return part == StreamPart::CommandData || part == StreamPart::ResponseData;
}

// How long a packet of this kind starting at `at` says it is; a LEN too large for any packet counts its
// header alone.
std::size_t ClaimedSize(const std::vector<std::uint8_t>& bytes, std::size_t at, StreamPart part) {
    // Command and response packets have one size; a data packet's size comes from its LEN, e.g.
    // LEN 10 claims DATA_HEADER_SIZE + 10 + CHECKSUM_SIZE.
    if (!IsData(part)) {
        return FIXED_PACKET_SIZE;
    }
    // A data header that the capture cuts off claims only the header; PacketEnd then clips it to
    // the capture's end.
    if (at + DATA_HEADER_SIZE > bytes.size()) {
        return DATA_HEADER_SIZE;
    }
    const std::uint16_t len = ReadWord(bytes.data(), at + OFFSET_LEN);
    // Claiming only the header for an oversized LEN keeps one bad length from swallowing the
    // packets after it.
    return len > MAX_DATA_LEN ? DATA_HEADER_SIZE : DATA_HEADER_SIZE + len + CHECKSUM_SIZE;
}

bool AnyHidden(const std::vector<bool>& hidden, std::size_t at, std::size_t count) {
    return std::any_of(hidden.begin() + static_cast<std::ptrdiff_t>(at),
                       hidden.begin() + static_cast<std::ptrdiff_t>(at + count), [](bool b) { return b; });
}

// What keeps count bytes at `at` from being a sound packet; a checksum over hidden bytes is not judged.
std::optional<std::string> FlawAt(const CapturedBytes& capture, std::size_t at, std::size_t count, StreamPart part) {
    // The span points into the capture itself, so count must stay within it; PacketEnd clips end
    // to the capture's size before calling.
    const std::span<const std::uint8_t> bytes(capture.bytes.data() + at, count);
    std::optional<std::string> flaw = FrameFlaw(bytes, PrefixOf(part));
    // Only a checksum mismatch is forgiven, and it is matched by FrameFlaw's exact text; other
    // flaws are reported even when bytes are hidden.
    if (flaw && *flaw == "Checksum does not match" && AnyHidden(capture.hidden, at, count)) {
        return std::nullopt;
    }
    return flaw;
}

// Where the packet at `at` ends: where it says, or where a sound packet starts inside it, for then it was cut
// short.
std::size_t PacketEnd(const CapturedBytes& capture, std::size_t at, StreamPart part) {
    // A packet cut off by the end of the capture ends there and is judged as it stands.
    const std::size_t end = std::min(at + ClaimedSize(capture.bytes, at, part), capture.bytes.size());
    if (!FlawAt(capture, at, end - at, part)) {
        return end;
    }
    // The search starts two bytes in so the packet's own prefix is not found again. An inner
    // prefix counts only when its whole claimed packet is present and sound: a command cut after
    // five bytes and followed by a complete response ends where the response begins.
    for (std::size_t next = at + 2; next < end; ++next) {
        const std::optional<StreamPart> inner = PartAt(capture.bytes, next);
        if (!inner) {
            continue;
        }
        const std::size_t innerEnd = next + ClaimedSize(capture.bytes, next, *inner);
        if (innerEnd <= capture.bytes.size() && !FlawAt(capture, next, innerEnd - next, *inner)) {
            return next;
        }
    }
    // With no sound packet inside, a flawed packet keeps its claimed length.
    return end;
}

// The command whose packets come, and which of its phases the next answer is to: the packet log's labels
// depend on it.
class CommandFollower {
public:
    ExchangeStep StepFor(const StreamPacket& packet);
    void After(const StreamPacket& packet, const ExchangeStep& step);

private:
    // The row, code and phase index of the last command packet seen; a command packet resets all
    // three.
    const CommandRow* m_row = nullptr;
    std::uint16_t m_code = 0;
    std::size_t m_phase = 0;
};

ExchangeStep CommandFollower::StepFor(const StreamPacket& packet) {
    ExchangeStep step;
    step.code = packet.code.value_or(0);
    if (packet.part == StreamPart::Command) {
        m_row = CommandRowOf(step.code);
        m_code = step.code;
        m_phase = 0;
    }
    // A response maps to ReceiveResponse, either data part to ReceiveData, and a command to
    // SendCommand.
    step.op = packet.part == StreamPart::Response ? ExchangeOp::ReceiveResponse
              : IsData(packet.part)               ? ExchangeOp::ReceiveData
                                                  : ExchangeOp::SendCommand;
    // A packet with another code, or one that comes after the row's phases have run out, gets no
    // phase step and is labelled without one.
    if (m_row != nullptr && step.code == m_code && m_phase < m_row->phases.size()) {
        step.phaseStep = m_row->phases[m_phase];
        step.phase = m_phase;
        step.intermediate = m_phase + 1 < m_row->phases.size();
    }
    return step;
}

void CommandFollower::After(const StreamPacket& packet, const ExchangeStep& step) {
    // Sent packets never move the phase.
    if (packet.Sent() || !step.phase) {
        return;
    }
    // An accepted phase lets the command go on with the next; any other answer ends what can be followed.
    const bool accepted = packet.problem.empty() && step.intermediate && packet.bytes[OFFSET_DATA] == 0 &&
                          packet.bytes[OFFSET_DATA + 1] == 0;
    // Setting the phase to the row's count leaves later packets of this command without a phase
    // until the next command packet.
    m_phase = accepted ? m_phase + 1 : m_row->phases.size();
}

void DescribeFields(StreamPacket& packet) {
    // The copy into a zeroed buffer of fixed size lets LEN, RET and the checksum be read at their
    // offsets even from a short packet; missing bytes read as 0.
    std::array<std::uint8_t, PACKET_BUFFER_SIZE> area{};
    std::copy_n(packet.bytes.begin(), std::min(packet.bytes.size(), area.size()), area.begin());
    const bool data = IsData(packet.part);
    const std::uint16_t len = ReadWord(area.data(), OFFSET_LEN);
    // Where the checksum sits, which is also where the bytes it covers end, from the packet's kind
    // and LEN.
    const std::size_t cksAt = ChecksumCoverage(!data, len);
    // Stops at the packet's real end, so a short packet shows only the bytes it has.
    auto hex = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < std::min(to, packet.bytes.size()); ++i) {
            if (!text.empty()) {
                text += ' ';
            }
            if (packet.hidden[i]) {
                text += "**";
            } else {
                AppendHexByte(text, area[i]);
            }
        }
        return text;
    };
    // Decoded calls this only once code is set; the command's name follows the code when
    // CommandName gives a non-empty one.
    packet.fields.push_back(
        {packet.Sent() ? "CMD" : "RCM",
         Hex4(*packet.code) +
             (*CommandName(*packet.code) != '\0' ? std::string("  ") + CommandName(*packet.code) : std::string())});
    // A packet shorter than a data header gets the CMD or RCM field alone.
    if (packet.bytes.size() < DATA_HEADER_SIZE) {
        return;
    }
    packet.fields.push_back({"LEN", Format("%u", static_cast<unsigned>(len))});
    const std::size_t dataEnd = data ? cksAt : OFFSET_FIXED_CKS;
    // An answer long enough for RET shows that word apart from the data after it; a sent packet
    // shows all of its data from OFFSET_DATA.
    if (!packet.Sent() && packet.bytes.size() >= OFFSET_VALUE) {
        packet.fields.push_back({"RET", Hex4(ReadWord(area.data(), OFFSET_DATA))});
        packet.fields.push_back({"DAT", hex(OFFSET_VALUE, dataEnd)});
    } else {
        packet.fields.push_back({"DAT", hex(OFFSET_DATA, dataEnd)});
    }
    // CKS is shown only when the checksum bytes were captured. A hidden byte anywhere in the
    // packet masks it, and a mismatch shows both the stored value and the sum.
    if (packet.bytes.size() >= cksAt + CHECKSUM_SIZE) {
        const bool hidden = AnyHidden(packet.hidden, 0, packet.bytes.size());
        const std::uint16_t sum = ByteSum(area.data(), cksAt);
        const std::uint16_t stored = ReadWord(area.data(), cksAt);
        packet.fields.push_back({"CKS", hidden          ? std::string("**** (over hidden bytes)")
                                        : sum == stored ? Hex4(stored)
                                                        : Hex4(stored) + " (the bytes sum to " + Hex4(sum) + ")"});
    }
}

// Copies the bytes in [at, end). A stray run gets its problem text and nothing else.
StreamPacket Decoded(const CapturedBytes& capture, std::size_t at, std::size_t end, StreamPart part,
                     CommandFollower& follower) {
    StreamPacket packet;
    packet.offset = at;
    packet.part = part;
    packet.bytes.assign(capture.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        capture.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    packet.hidden.assign(capture.hidden.begin() + static_cast<std::ptrdiff_t>(at),
                         capture.hidden.begin() + static_cast<std::ptrdiff_t>(end));
    if (part == StreamPart::Stray) {
        packet.problem = Format("%zu bytes that start no packet", packet.bytes.size());
        return packet;
    }
    // The code is read once the bytes reach LEN's offset, since CODE lies before it.
    if (packet.bytes.size() >= OFFSET_LEN) {
        packet.code = ReadWord(packet.bytes.data(), OFFSET_CODE);
    }
    packet.problem = FlawAt(capture, at, end - at, part).value_or("");
    // A packet too short for its code gets no label and no fields, and it leaves the follower
    // untouched.
    if (!packet.code) {
        return packet;
    }
    const ExchangeStep step = follower.StepFor(packet);
    packet.label = packet.Sent() ? LabelSent(step, packet.bytes) : LabelReceived(step, packet.bytes);
    // A label that repeats the problem is dropped, since the heading already shows the problem.
    if (packet.label == packet.problem) {
        packet.label.clear();
    }
    DescribeFields(packet);
    // After must run for the same packet StepFor just saw, so that the next answer gets the next
    // phase.
    follower.After(packet, step);
    return packet;
}

}  // namespace

const char* StreamPartName(StreamPart part) {
    switch (part) {
        case StreamPart::Command:
            return "command";
        case StreamPart::CommandData:
            return "command data";
        case StreamPart::Response:
            return "response";
        case StreamPart::ResponseData:
            return "response data";
        case StreamPart::Stray:
            return "stray bytes";
    }
    // Reached only by a value outside the enum.
    return "";
}

std::vector<StreamPacket> SplitPackets(const CapturedBytes& capture) {
    std::vector<StreamPacket> packets;
    CommandFollower follower;
    const std::vector<std::uint8_t>& bytes = capture.bytes;
    std::size_t at = 0;
    // Each pass emits at most one stray run and one packet. PacketEnd always returns past start,
    // so at keeps growing and the loop ends.
    while (at < bytes.size()) {
        std::size_t start = at;
        while (start < bytes.size() && !PartAt(bytes, start)) {
            ++start;
        }
        if (start > at) {
            packets.push_back(Decoded(capture, at, start, StreamPart::Stray, follower));
        }
        // The capture ended in a stray run.
        if (start == bytes.size()) {
            break;
        }
        const StreamPart part = *PartAt(bytes, start);
        at = PacketEnd(capture, start, part);
        packets.push_back(Decoded(capture, start, at, part, follower));
    }
    return packets;
}
