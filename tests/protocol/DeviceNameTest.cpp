#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/DeviceName.h"
#include "protocol/PacketFrame.h"

namespace {

// A Get Device Name answer of the fixed size: LEN as given, the name's area filled from `area`.
std::vector<std::uint8_t> Answer(std::uint16_t len, const std::string& area) {
    std::vector<std::uint8_t> packet(FIXED_PACKET_SIZE, 0);
    WriteWord(packet.data(), OFFSET_LEN, len);
    for (std::size_t at = 0; at < area.size() && OFFSET_VALUE + at < packet.size(); ++at) {
        packet[OFFSET_VALUE + at] = static_cast<std::uint8_t>(area[at]);
    }
    return packet;
}

TEST(DeviceName, TheNameIsBoundByItsFourteenBytesTheModulesLenAndItsFirstZero) {
    struct Case {
        const char* what;
        std::uint16_t len;
        std::string area;
        std::string name;
    };
    const Case cases[] = {
        {"padded", 16, std::string("GATE\0\0\0\0\0\0\0\0\0\0", 14), "GATE"},
        {"the longest", 16, "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN"},
        {"a LEN past the name's bytes", 600, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMN"},
        {"a LEN shorter than the name", 5, "ABCDEFGH", "ABC"},
        {"only RET", 2, "ABC", ""},
        {"a LEN below RET's", 1, "ABC", ""},
        {"control bytes kept as they came", 16, "\r\n\x1b\xff", "\r\n\x1b\xff"},
        {"a zero ends it", 16, std::string("AB\0CD", 5), "AB"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const std::vector<std::uint8_t> packet = Answer(row.len, row.area);
        EXPECT_EQ(DeviceNameIn(packet), row.name);
        // The checksum's bytes are never part of it.
        EXPECT_EQ(packet.size(), OFFSET_VALUE + kDeviceNameMax + 2);
    }
    // Fewer bytes than the packet: no read past them.
    const std::vector<std::uint8_t> whole = Answer(16, "ABCDEFGHIJKLMN");
    EXPECT_EQ(DeviceNameIn(std::span(whole).first(OFFSET_VALUE + 3)), "ABC");
    EXPECT_EQ(DeviceNameIn(std::span(whole).first(OFFSET_VALUE - 1)), "");
}

}  // namespace
