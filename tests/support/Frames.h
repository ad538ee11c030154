#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"

// Packets as the tests need them, all made by the protocol's own builder.

using PacketArea = std::array<std::uint8_t, PACKET_BUFFER_SIZE>;

// A command packet with no parameter, or with one word.
std::vector<std::uint8_t> CommandFrame(std::uint16_t code, std::optional<std::uint16_t> word = {});
// The same, built in a connection's buffer as a run leaves it before an exchange.
void LoadCommand(PacketBuffer& buffer, std::uint16_t code, std::optional<std::uint16_t> word = {});
// A command data packet carrying these bytes, built in a connection's buffer.
void LoadCommandData(PacketBuffer& buffer, std::uint16_t code, const std::vector<std::uint8_t>& data);

// A 24-byte response: RET and the result value (LEN 4), or with a second value too (LEN 6). A fixed
// response's LEN can be given: it plays no part in its size or checksum.
std::vector<std::uint8_t> ResponseFrame(std::uint16_t code, std::uint16_t ret, std::uint16_t value = 0,
                                        std::optional<std::uint16_t> value2 = {},
                                        std::optional<std::uint16_t> len = {});
// A data response of LEN data bytes: RET, the result value, then zeros.
std::vector<std::uint8_t> DataResponseFrame(std::uint16_t code, std::uint16_t ret, std::uint16_t value,
                                            std::uint16_t len);
// A data response: RET, then the payload.
std::vector<std::uint8_t> DataResponseFrame(std::uint16_t code, std::uint16_t ret,
                                            const std::vector<std::uint8_t>& payload);

// A frame laid into a packet area, as PacketBuffer holds it after a receive.
PacketArea InPacketArea(const std::vector<std::uint8_t>& frame);
