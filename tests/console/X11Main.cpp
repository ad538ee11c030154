// The dialog tests that need a real X server: each test program starts its own Xvfb, with no window
// manager, and runs the real window on it.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tests/console/VirtualDisplay.h"
#include "tests/support/TestHome.h"

namespace {

bool OnlyListing(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const TestHome home;
    ::testing::InitGoogleTest(&argc, argv);
    if (OnlyListing(argc, argv)) {
        return RUN_ALL_TESTS();
    }
    const VirtualDisplay display;
    if (!display.Failure().empty()) {
        std::cerr << display.Failure() << "\n";
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // The server has no session bus beside it, and the user's is none of the tests' business: without
    // this, Qt's accessibility bridge would have D-Bus launch a bus of its own for the display.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
