#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "serial/OpenFailure.h"
#include "serial/Serial.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RunInChild.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(OpenFailure, PermissionAdviceSaysWhatWouldGiveAccess) {
    struct Case {
        unsigned mode;
        const char* group;
        bool joiningHelps;
    };
    const Case cases[] = {
        {0660, "dialout", true},  {0660, "uucp", true}, {0600, "root", false},  // only root may open it
        {0660, "root", false},                                                  // nobody should join root's group
        {0620, "tty", false},                                                   // the group may write but not read
        {0600, "dialout", false},                                               // the group has no rights at all
        {0660, "", false},  // a group without a name cannot be joined
    };
    for (const Case& c : cases) {
        const std::string advice = PermissionAdvice("/dev/ttyUSB0", c.mode, c.group);
        const std::string what = std::to_string(c.mode) + " " + c.group + ": " + advice;
        EXPECT_TRUE(Contains(advice, "/dev/ttyUSB0")) << what;
        EXPECT_EQ(Contains(advice, std::string("usermod -aG ") + c.group + " "), c.joiningHelps) << what;
        EXPECT_EQ(Contains(advice, "udev rule"), !c.joiningHelps) << what;
        EXPECT_EQ(Contains(advice, "rights to the device"), !c.joiningHelps) << what;
    }
}

TEST(OpenFailure, DeviceOnlyItsOwnerMayOpenIsNotAnsweredWithAGroupToJoin) {
    const std::string file = ::testing::TempDir() + "quillon-owner-only";
    std::fclose(std::fopen(file.c_str(), "w"));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const std::string reason = DescribeOpenFailure(EACCES, file);
    EXPECT_FALSE(Contains(reason, "usermod")) << reason;
    EXPECT_TRUE(Contains(reason, "udev rule")) << reason;
    std::filesystem::remove(file);
}

TEST(OpenFailure, DeviceWithoutPermissionGivesAccessDeniedAndAdvice) {
    PtyPair pty;
    int error = 0;
    if (::geteuid() == 0) {
        // Root opens anything; ask an unprivileged child instead.
        error = RunInChild<int>([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                return -1;
            }
            CSerial serial;
            return static_cast<int>(serial.Open(pty.DevicePath().c_str(), 2048, 2048, true));
        });
    } else {
        ::chmod(pty.DevicePath().c_str(), 0);
        CSerial serial;
        error = serial.Open(pty.DevicePath().c_str(), 2048, 2048, true);
    }
    EXPECT_EQ(error, EACCES);
    // A pty may be written by its group, never read: no group to join would help.
    const std::string reason = DescribeOpenFailure(error, pty.DevicePath());
    EXPECT_TRUE(Contains(reason, pty.DevicePath())) << reason;
    EXPECT_TRUE(Contains(reason, "udev rule")) << reason;
}

}  // namespace
