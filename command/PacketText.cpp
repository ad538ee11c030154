/*
 * Formats packet bytes and codes as upper-case hexadecimal text for the operator.
 */
#include "command/PacketText.h"

#include "base/StringFormat.h"

std::string HexDump(const std::uint8_t* bytes, int count) {
    std::string text;
    if (count <= 0) {
        return text;
    }
    // Four characters per byte, plus nine per line break (CRLF and seven blanks). For 24 bytes
    // that is 96 + 18 = 114.
    text.reserve(static_cast<std::size_t>(count) * 4 + static_cast<std::size_t>(count / 10) * 9);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        // A break comes before bytes 10, 20 and so on, never before the first byte. 0xA5 is
        // written "A5  ".
        if (i != 0 && i % 10 == 0) {
            text += "\r\n       ";
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += "  ";
    }
    return text;
}

std::string Hex4(unsigned value) {
    return Format("%04X", value);
}
