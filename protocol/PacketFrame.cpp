/*
 * Implements the frame primitives: little-endian word access, the 16-bit byte sum, how many bytes
 * a checksum covers, and the PacketBuffer operations that lay out a command header, store its
 * checksum and check an answer in place.
 */
#include "protocol/PacketFrame.h"

#include <algorithm>

std::uint16_t ReadWord(const std::uint8_t* bytes, std::size_t offset) {
    // Low byte first: bytes 34 12 read as 0x1234.
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void WriteWord(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t ByteSum(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The sum wraps modulo 65536.
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
    }
    return sum;
}

std::size_t ChecksumCoverage(bool isFixed, std::uint16_t len) {
    if (isFixed) {
        return OFFSET_FIXED_CKS;
    }
    // Clamping LEN to 514 caps coverage at 520, so the checksum word at 520 and 521 stays inside
    // the 522-byte buffer.
    return DATA_HEADER_SIZE + std::min<std::size_t>(len, MAX_DATA_LEN);
}

void PacketBuffer::InitPacket(std::uint16_t code, bool isCommand) {
    // LEN and the data are left at zero and no checksum is written; the caller sets LEN and data,
    // then calls SetChecksum.
    fill(0);
    SetWord(OFFSET_PREFIX, isCommand ? PREFIX_COMMAND : PREFIX_COMMAND_DATA);
    SetWord(OFFSET_CODE, code);
}

std::uint16_t PacketBuffer::ComputeChecksum(bool isFixed) const {
    return ByteSum(data(), ChecksumCoverage(isFixed, Len()));
}

std::uint16_t PacketBuffer::SetChecksum(bool isFixed) {
    const std::uint16_t sum = ComputeChecksum(isFixed);
    // The sum is stored straight after the bytes it covers: at 22 for a fixed packet, at 6 + LEN
    // for a data packet.
    SetWord(ChecksumCoverage(isFixed, Len()), sum);
    return sum;
}

bool PacketBuffer::CheckResponse(std::uint16_t expectedPrefix, std::uint16_t expectedCode) const {
    if (Prefix() != expectedPrefix || Code() != expectedCode) {
        return false;
    }
    // Only the response prefix is checked as fixed; any other expected prefix is checked as a data
    // packet.
    const bool isFixed = expectedPrefix == PREFIX_RESPONSE;
    // A data packet whose checksum would lie beyond the buffer cannot be a valid one.
    if (!isFixed && Len() > MAX_DATA_LEN) {
        return false;
    }
    const std::size_t coverage = ChecksumCoverage(isFixed, Len());
    return ByteSum(data(), coverage) == Word(coverage);
}
