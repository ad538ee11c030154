#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The packet frame: four packet kinds, little-endian 16-bit fields, and a 16-bit byte-sum checksum.

inline constexpr std::size_t PACKET_BUFFER_SIZE = 522;
inline constexpr std::size_t FIXED_PACKET_SIZE = 24;  // CommandPacket and ResponsePacket
inline constexpr std::size_t DATA_HEADER_SIZE = 6;    // prefix, code, LEN
inline constexpr std::size_t CHECKSUM_SIZE = 2;
inline constexpr std::size_t MAX_DATA_LEN = PACKET_BUFFER_SIZE - DATA_HEADER_SIZE - CHECKSUM_SIZE;  // 514

inline constexpr std::uint16_t PREFIX_COMMAND = 0xAA55;        // CommandPacket, "55 AA" on the line
inline constexpr std::uint16_t PREFIX_COMMAND_DATA = 0xA55A;   // CommandDataPacket, "5A A5"
inline constexpr std::uint16_t PREFIX_RESPONSE = 0x55AA;       // ResponsePacket, "AA 55"
inline constexpr std::uint16_t PREFIX_RESPONSE_DATA = 0x5AA5;  // ResponseDataPacket, "A5 5A"

inline constexpr std::size_t OFFSET_PREFIX = 0;
inline constexpr std::size_t OFFSET_CODE = 2;  // CMD or RCM
inline constexpr std::size_t OFFSET_LEN = 4;
inline constexpr std::size_t OFFSET_DATA = 6;     // DAT; RET in a response
inline constexpr std::size_t OFFSET_VALUE = 8;    // result value of a response
inline constexpr std::size_t OFFSET_VALUE2 = 10;  // second value of some responses
inline constexpr std::size_t OFFSET_FIXED_CKS = 22;

// Word access to any byte area (the simulated module builds its packets with these too).
std::uint16_t ReadWord(const std::uint8_t* bytes, std::size_t offset);
void WriteWord(std::uint8_t* bytes, std::size_t offset, std::uint16_t value);
std::uint16_t ByteSum(const std::uint8_t* bytes, std::size_t count);

// Bytes the checksum of a packet covers: 22 for the fixed kinds, 6 + LEN for the data kinds. A LEN too
// large for the buffer is cut to the largest that fits, so no caller reads past it.
std::size_t ChecksumCoverage(bool isFixed, std::uint16_t len);

// A packet area of 522 bytes, in which a connection builds its commands and reads the module's answers
// over them. Each connection has its own; the operations below act on the packet now in it.
class PacketBuffer : public std::array<std::uint8_t, PACKET_BUFFER_SIZE> {
public:
    std::uint16_t Word(std::size_t offset) const { return ReadWord(data(), offset); }
    void SetWord(std::size_t offset, std::uint16_t value) { WriteWord(data(), offset, value); }
    std::uint16_t Prefix() const { return Word(OFFSET_PREFIX); }
    std::uint16_t Code() const { return Word(OFFSET_CODE); }
    std::uint16_t Len() const { return Word(OFFSET_LEN); }
    void SetLen(std::uint16_t len) { SetWord(OFFSET_LEN, len); }

    // Clears all 522 bytes, then writes the prefix of a command (or command data) packet and its code.
    void InitPacket(std::uint16_t code, bool isCommand);
    std::uint16_t ComputeChecksum(bool isFixed) const;
    std::uint16_t SetChecksum(bool isFixed);
    // Whether the packet has this prefix, this code and a checksum that matches.
    bool CheckResponse(std::uint16_t expectedPrefix, std::uint16_t expectedCode) const;
};
