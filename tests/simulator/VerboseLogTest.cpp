/*
 * Checks that sim::FormatLinePacket, given a packet and whether the host sent it, prints the
 * sender, the command code and name, then every byte of the packet. The two device-password
 * commands are the exception: their password bytes and checksum print as "**". The module's answer
 * to setting a password and an unrelated verify command print in full, so the masking is tied to
 * the host's password commands only.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "simulator/VerboseLog.h"

namespace {

// A host command carrying a fixed fourteen-character password as its data, for either password
// command.
std::vector<std::uint8_t> PasswordPacket(std::uint16_t code) {
    const std::string password = "Q7rT2pW9xK4mZ1";
    return MakePacket(PacketKind::Command, code, std::vector<std::uint8_t>(password.begin(), password.end()));
}

// The text the log writes for `count` hidden bytes: each is a space and two stars, so Masked(2)
// covers a two-byte checksum.
std::string Masked(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += " **";
    }
    return text;
}

// The line shows who sent the packet, its command and its bytes, but never a device password: neither
// its fourteen bytes nor the checksum, from which a byte could be worked out.
TEST(VerboseLog, DevicePasswordAndItsChecksumAreMasked) {
    const std::string setLine =
        "host   -> 0126 Set Device Password 55 AA 26 01 0E 00" + Masked(14) + " 00 00" + Masked(2);
    const std::string authorizeLine =
        "host   -> 0127 Authorize Device Password 55 AA 27 01 0E 00" + Masked(14) + " 00 00" + Masked(2);
    struct Case {
        const char* what;
        sim::LinePacket packet;
        std::string expected;
    };
    // A 24-byte command is laid out as header, code, LEN (0E 00 = 14), sixteen data bytes and a
    // two-byte checksum. So after the 14 masked password bytes, the two zero padding bytes still
    // print, and only the checksum is masked again.
    const Case cases[] = {
        {"set", {true, PasswordPacket(CMD_SET_DEVICE_PASSWORD)}, setLine},
        {"authorize", {true, PasswordPacket(CMD_AUTHORIZE_DEVICE_PASSWORD)}, authorizeLine},
        {"the module's answer, which holds no password",
         {false, MakePacket(PacketKind::Response, CMD_SET_DEVICE_PASSWORD, Words({0}))},
         "module -> 0126 Set Device Password AA 55 26 01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 28 01"},
        {"another command",
         {true, MakePacket(PacketKind::Command, CMD_VERIFY, Words({3}))},
         "host   -> 0101 Verify     55 AA 01 01 02 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 06 01"},
    };
    // The case's description is attached, so a failure names which packet went wrong.
    for (const Case& c : cases) {
        EXPECT_EQ(sim::FormatLinePacket(c.packet), c.expected) << c.what;
    }
}

}  // namespace
