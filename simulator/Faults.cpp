#include "simulator/Faults.h"

#include <algorithm>

#include "protocol/PacketFrame.h"
#include "simulator/ResponseRet.h"

namespace sim {

namespace {

void RewriteChecksum(std::vector<std::uint8_t>& packet) {
    WriteWord(packet.data(), packet.size() - CHECKSUM_SIZE, ByteSum(packet.data(), packet.size() - CHECKSUM_SIZE));
}

}  // namespace

std::vector<Fault> FaultList::Take(std::uint16_t code) {
    std::vector<Fault> spoiling;
    for (auto fault = m_faults.begin(); fault != m_faults.end();) {
        if (fault->onlyForCode && *fault->onlyForCode != code) {
            ++fault;
        } else if (fault->after > 0) {
            --fault->after;
            ++fault;
        } else {
            spoiling.push_back(*fault);
            fault = fault->times > 0 && --fault->times == 0 ? m_faults.erase(fault) : fault + 1;
        }
    }
    return spoiling;
}

std::uint8_t NoiseGenerator::Next() {
    m_state = m_state * 1664525u + 1013904223u;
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
            packet.resize(std::min(packet.size(), fault.bytes));
            break;
        case FaultKind::CorruptChecksum: {
            std::uint8_t& checksumLow = packet[packet.size() - CHECKSUM_SIZE];
            checksumLow = static_cast<std::uint8_t>(checksumLow + 1);
            break;
        }
        case FaultKind::WrongCode:
            WriteWord(packet.data(), OFFSET_CODE, fault.word);
            RewriteChecksum(packet);
            break;
        case FaultKind::OversizeLen:
            WriteWord(packet.data(), OFFSET_PREFIX, PREFIX_RESPONSE_DATA);
            WriteWord(packet.data(), OFFSET_LEN, kOversizeLen);
            break;
        case FaultKind::Noise: {
            std::vector<std::uint8_t> bytes(fault.bytes);
            std::generate(bytes.begin(), bytes.end(), [&] { return noise.Next(); });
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
        case FaultKind::ReplaceValue:
            WriteWord(packet.data(), OFFSET_VALUE, fault.word);
            RewriteChecksum(packet);
            break;
        case FaultKind::Late:
            delayMs = fault.delayMs;
            break;
    }
    return {std::move(packet), closeLine, delayMs, noise};
}

}  // namespace sim
