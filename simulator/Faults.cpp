/*
 * Spoils the packets the simulated module sends, as its injected faults ask. FaultList::Take
 * decides for each answer which stored faults hit it: each fault counts down its own after and
 * times, and a fault that is used up is erased. ApplyFault then rewrites the packet for one fault.
 * For the kinds meant to stay valid it recomputes the checksum, and it hands back the noise
 * generator so the caller can keep its sequence going. TemplateOffset finds a template-carrying
 * data packet by its length alone.
 */
#include "simulator/Faults.h"

#include <algorithm>

#include "protocol/PacketFrame.h"
#include "protocol/TemplateRecord.h"
#include "simulator/ResponseRet.h"

namespace sim {

namespace {

void RewriteChecksum(std::vector<std::uint8_t>& packet) {
    // The checksum word at the end is written as the byte sum of everything before it.
    WriteWord(packet.data(), packet.size() - CHECKSUM_SIZE, ByteSum(packet.data(), packet.size() - CHECKSUM_SIZE));
}

// Where the template starts in a data packet that carries one: after RET and the slot in Read Template's,
// after RET in Get Enroll Data's.
std::optional<std::size_t> TemplateOffset(const std::vector<std::uint8_t>& packet) {
    // Anything shorter than a data header, or whose prefix is not a response data packet's,
    // carries no template.
    if (packet.size() < DATA_HEADER_SIZE || ReadWord(packet.data(), OFFSET_PREFIX) != PREFIX_RESPONSE_DATA) {
        return std::nullopt;
    }
    const std::size_t len = ReadWord(packet.data(), OFFSET_LEN);
    // LEN must match the packet's real size exactly, or no offset is given.
    if (packet.size() != DATA_HEADER_SIZE + len + CHECKSUM_SIZE) {
        return std::nullopt;
    }
    // LEN alone chooses the layout: four bytes ahead of the template (RET and slot) or two (RET
    // only).
    if (len == 4u + TEMPLATE_SIZE) {
        return DATA_HEADER_SIZE + 4;
    }
    if (len == 2u + TEMPLATE_SIZE) {
        return DATA_HEADER_SIZE + 2;
    }
    return std::nullopt;
}

void ChangeTemplate(std::vector<std::uint8_t>& packet) {
    const std::optional<std::size_t> offset = TemplateOffset(packet);
    if (!offset) {
        return;
    }
    TemplateRecord record{};
    std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(*offset), record.size(), record.begin());
    // Flipping every bit of the first byte makes the template differ. Its own checksum and then
    // the packet's are recomputed, so both still check.
    record[0] = static_cast<std::uint8_t>(record[0] ^ 0xFF);
    WriteWord(record.data(), TEMPLATE_DATA_SIZE, TemplateChecksum(record));
    std::copy(record.begin(), record.end(), packet.begin() + static_cast<std::ptrdiff_t>(*offset));
    RewriteChecksum(packet);
}

}  // namespace

bool CarriesTemplate(const std::vector<std::uint8_t>& packet) {
    return TemplateOffset(packet).has_value();
}

std::vector<Fault> FaultList::Take(std::uint16_t code, bool carriesTemplate) {
    std::vector<Fault> spoiling;
    for (auto fault = m_faults.begin(); fault != m_faults.end();) {
        // A fault tied to another code, or an OtherTemplate fault meeting a packet without a
        // template, is passed over with its counters untouched: such answers do not count toward
        // its after.
        if ((fault->onlyForCode && *fault->onlyForCode != code) ||
            (fault->kind == FaultKind::OtherTemplate && !carriesTemplate)) {
            ++fault;
        } else if (fault->after > 0) {
            --fault->after;
            ++fault;
        } else {
            spoiling.push_back(*fault);
            // A times of -1 fails the times > 0 test, so the fault stays forever. A times of 1
            // drops to 0 and is erased, and erase hands back the next position.
            fault = fault->times > 0 && --fault->times == 0 ? m_faults.erase(fault) : fault + 1;
        }
    }
    return spoiling;
}

std::uint8_t NoiseGenerator::Next() {
    m_state = m_state * 1664525u + 1013904223u;
    // Each call advances the state by one multiply-add, wrapping as unsigned 32-bit arithmetic
    // does, and returns its top eight bits.
    return static_cast<std::uint8_t>(m_state >> 24);
}

FaultedPacket ApplyFault(const Fault& fault, std::vector<std::uint8_t> packet, NoiseGenerator noise) {
    bool closeLine = false;
    std::uint32_t delayMs = 0;
    switch (fault.kind) {
        case FaultKind::Silent:
            packet.clear();
            break;
        case FaultKind::Truncate:
            // The min never lengthens the packet: a packet already shorter than bytes goes out
            // whole.
            packet.resize(std::min(packet.size(), fault.bytes));
            break;
        case FaultKind::CorruptChecksum: {
            // Adds one to the checksum's low byte and leaves the rest of the packet as it was.
            std::uint8_t& checksumLow = packet[packet.size() - CHECKSUM_SIZE];
            checksumLow = static_cast<std::uint8_t>(checksumLow + 1);
            break;
        }
        case FaultKind::WrongCode:
            WriteWord(packet.data(), OFFSET_CODE, fault.word);
            RewriteChecksum(packet);
            break;
        case FaultKind::OversizeLen:
            // Only the prefix and LEN words change and the checksum is left alone, so the header
            // announces a data packet of kOversizeLen bytes.
            WriteWord(packet.data(), OFFSET_PREFIX, PREFIX_RESPONSE_DATA);
            WriteWord(packet.data(), OFFSET_LEN, kOversizeLen);
            break;
        case FaultKind::Noise: {
            std::vector<std::uint8_t> bytes(fault.bytes);
            std::generate(bytes.begin(), bytes.end(), [&] { return noise.Next(); });
            // The noise goes in front of the packet, and the generator's copy has moved on by
            // fault.bytes steps.
            packet.insert(packet.begin(), bytes.begin(), bytes.end());
            break;
        }
        case FaultKind::CloseMidPacket:
            packet.resize(std::min(packet.size(), fault.bytes));
            closeLine = true;
            break;
        case FaultKind::Reject:
            WriteWord(packet.data(), OFFSET_DATA, RET_FAILURE);
            WriteWord(packet.data(), OFFSET_VALUE, fault.word);
            RewriteChecksum(packet);
            break;
        case FaultKind::Accept:
            WriteWord(packet.data(), OFFSET_DATA, RET_SUCCESS);
            WriteWord(packet.data(), OFFSET_VALUE, fault.word);
            RewriteChecksum(packet);
            break;
        case FaultKind::ReplaceValue:
            WriteWord(packet.data(), OFFSET_VALUE, fault.word);
            RewriteChecksum(packet);
            break;
        case FaultKind::OtherTemplate:
            ChangeTemplate(packet);
            break;
        case FaultKind::Late:
            delayMs = fault.delayMs;
            break;
    }
    return {std::move(packet), closeLine, delayMs, noise};
}

}  // namespace sim
