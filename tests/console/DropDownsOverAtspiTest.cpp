// What a screen reader reads of the dialog's drop-down lists, from outside the process over AT-SPI: a
// client script on a session bus of its own, beside the real dialog on this program's X server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/ChildProcess.h"

namespace {

constexpr int kSkipped = 77;

TEST(DropDownsOverAtspi, EachIsNamedByTheItemItShowsAndLabelledByItsCaption) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The client types into the lists with synthesized keys, which race a dialog slowed several times over;
    // what it reads, the accessibility tree, is the plain build's all the same.
    GTEST_SKIP() << "run in the plain build only";
#endif
    if (::access("/usr/bin/dbus-run-session", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0) {
        GTEST_SKIP() << "no dbus-run-session or python3: scripts/install-deps.sh installs them";
    }
    ChildProcess client("/usr/bin/dbus-run-session",
                        {"--", "/usr/bin/python3", ATSPI_DROP_DOWNS_SCRIPT, QUILLON_BINARY});
    const auto exitCode = client.Wait(std::chrono::seconds(120));
    ASSERT_TRUE(exitCode.has_value()) << "the client did not end: " << client.Output() << client.Errors();
    if (*exitCode == kSkipped) {
        GTEST_SKIP() << client.Output();
    }
    EXPECT_EQ(*exitCode, 0) << client.Output() << client.Errors();
}

}  // namespace
