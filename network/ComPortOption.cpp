/*
 * Builds the byte strings the host sends to an RFC 2217 bridge, and reads a bridge's rate answer
 * back into a number. Each request is one TelnetCodec::ComPortCommand. LineSettings concatenates a
 * SET-BAUDRATE request, with the rate as four bytes, and four one-byte framing requests.
 */
#include "network/ComPortOption.h"

namespace comport {

namespace {

constexpr std::uint8_t kEightDataBits = 8;
constexpr std::uint8_t kNoParity = 1;
constexpr std::uint8_t kOneStopBit = 1;
constexpr std::uint8_t kNoFlowControl = 1;
constexpr std::uint8_t kPurgeReceiveBuffer = 1;

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> One(std::uint8_t command, std::uint8_t value) {
    const std::uint8_t bytes[] = {value};
    return TelnetCodec::ComPortCommand(command, bytes);
}

}  // namespace

// The rate goes most significant byte first: 9600 (0x00002580) is sent as 00 00 25 80.
std::vector<std::uint8_t> LineSettings(std::uint32_t baud) {
    // Network byte order.
    const std::uint8_t rate[] = {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                                 static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    std::vector<std::uint8_t> requests = TelnetCodec::ComPortCommand(SET_BAUDRATE, rate);
    Append(requests, One(SET_DATASIZE, kEightDataBits));
    Append(requests, One(SET_PARITY, kNoParity));
    Append(requests, One(SET_STOPSIZE, kOneStopBit));
    Append(requests, One(SET_CONTROL, kNoFlowControl));
    return requests;
}

std::vector<std::uint8_t> PurgeReceived() {
    return One(PURGE_DATA, kPurgeReceiveBuffer);
}

std::optional<std::uint32_t> BaudRateSet(const TelnetCodec::ComPortAnswer& answer) {
    // An answer carries the request code plus ANSWER_OFFSET. Any other code, or a value not
    // exactly four bytes long, yields no rate.
    if (answer.command != SET_BAUDRATE + ANSWER_OFFSET || answer.value.size() != 4) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(answer.value[0]) << 24 | static_cast<std::uint32_t>(answer.value[1]) << 16 |
           static_cast<std::uint32_t>(answer.value[2]) << 8 | answer.value[3];
}

}  // namespace comport
