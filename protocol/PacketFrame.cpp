#include "protocol/PacketFrame.h"

#include <algorithm>

std::array<std::uint8_t, PACKET_BUFFER_SIZE> PacketBuffer{};

std::uint16_t ReadWord(const std::uint8_t* bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void WriteWord(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t ByteSum(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
    }
    return sum;
}

std::size_t ChecksumCoverage(bool isFixed, std::uint16_t len) {
    if (isFixed) {
        return OFFSET_FIXED_CKS;
    }
    return DATA_HEADER_SIZE + std::min<std::size_t>(len, MAX_DATA_LEN);
}

std::uint16_t GetPacketWord(std::size_t offset) {
    return ReadWord(PacketBuffer.data(), offset);
}

void SetPacketWord(std::size_t offset, std::uint16_t value) {
    WriteWord(PacketBuffer.data(), offset, value);
}

void InitPacket(std::uint16_t code, bool isCommand) {
    PacketBuffer.fill(0);
    SetPacketWord(OFFSET_PREFIX, isCommand ? PREFIX_COMMAND : PREFIX_COMMAND_DATA);
    SetPacketWord(OFFSET_CODE, code);
}

std::uint16_t ComputeChecksum(bool isFixed) {
    return ByteSum(PacketBuffer.data(), ChecksumCoverage(isFixed, PacketLen()));
}

std::uint16_t SetChecksum(bool isFixed) {
    const std::uint16_t sum = ComputeChecksum(isFixed);
    SetPacketWord(ChecksumCoverage(isFixed, PacketLen()), sum);
    return sum;
}

bool CheckResponse(std::uint16_t expectedPrefix, std::uint16_t expectedCode) {
    if (PacketPrefix() != expectedPrefix || PacketCode() != expectedCode) {
        return false;
    }
    const bool isFixed = expectedPrefix == PREFIX_RESPONSE;
    // A data packet whose checksum would lie beyond the buffer cannot be a valid one.
    if (!isFixed && PacketLen() > MAX_DATA_LEN) {
        return false;
    }
    const std::size_t coverage = ChecksumCoverage(isFixed, PacketLen());
    return ByteSum(PacketBuffer.data(), coverage) == GetPacketWord(coverage);
}
