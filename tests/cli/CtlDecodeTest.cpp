/*
 * Checks the decode command, which reads a capture of hex text lines from standard input or a
 * file, or raw bytes from a file with --raw. It shows each packet with its byte offset, and a JSON
 * event per packet with --json. A broken packet or unreadable input sets the exit code, and the
 * module never sees a byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli/ExitCodes.h"
#include "tests/cli/CtlFixture.h"

namespace {

// The one complete packet every case uses; decode is expected to show it with code 0112 as Get F/W
// Version.
const std::string kGetFwVersion = "55 AA 12 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 01";

// decode opens no port, the --port the fixture gives included: the module hears nothing.
using CtlDecode = Ctl;

// The second line holds only 3 of a packet's 24 bytes. It starts at offset 24, right after the
// first packet, and its being broken turns the exit code into a module failure.
TEST_F(CtlDecode, ACaptureOnStandardInputIsShownPacketByPacket) {
    std::string output;
    std::string errors;
    ASSERT_EQ(Run({"decode", "-"}, &output, &errors, "RX: " + kGetFwVersion + "\nTX: 55 AA 12\n"), kExitModuleFailure)
        << errors;
    EXPECT_NE(output.find("#1 at 0: command, sent\n    CMD : 0112  Get F/W Version\n"), std::string::npos) << output;
    EXPECT_NE(output.find("#2 at 24: command, sent  [Incomplete: 3 of 24 bytes]\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\n2 packets, 1 broken\n"), std::string::npos) << output;
    EXPECT_TRUE(CodesSent().empty());
}

// The same 24 bytes as kGetFwVersion, written as binary, so --raw finds one whole packet and
// nothing broken.
TEST_F(CtlDecode, RawBytesComeFromAFileWithRaw) {
    {
        std::ofstream file(Path("capture.bin"), std::ios::binary);
        const unsigned char bytes[] = {0x55, 0xAA, 0x12, 0x01, 0, 0, 0, 0, 0, 0, 0,    0,
                                       0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0x12, 0x01};
        file.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    std::string output;
    EXPECT_EQ(Run({"decode", "--raw", Path("capture.bin")}, &output), kExitSuccess);
    EXPECT_NE(output.find("1 packets, 0 broken"), std::string::npos) << output;
}

TEST_F(CtlDecode, JsonGivesAnEventForEachPacket) {
    std::string output;
    EXPECT_EQ(Run({"--json", "decode", "-"}, &output, nullptr, kGetFwVersion), kExitSuccess);
    EXPECT_NE(output.find("\"event\":\"decoded\""), std::string::npos) << output;
    EXPECT_NE(output.find("\"code\":\"0112\""), std::string::npos) << output;
}

// A line that is not hex is a usage error that names its source and line. A file that cannot be
// opened gets the file exit code, and decode without a source is a usage error.
TEST_F(CtlDecode, TextThatIsNoCaptureAndAMissingFileAreRefused) {
    std::string errors;
    EXPECT_EQ(Run({"decode", "-"}, nullptr, &errors, "55 AA\nhello world\n"), kExitUsage);
    EXPECT_NE(errors.find("standard input, line 2: \"hello\" is not bytes in hex"), std::string::npos) << errors;
    EXPECT_EQ(Run({"decode", Path("none.txt")}, nullptr, &errors), kExitFile);
    EXPECT_EQ(Run({"decode"}, nullptr, &errors), kExitUsage);
}

}  // namespace
