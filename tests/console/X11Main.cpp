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
    // Listing the tests (as the build does to register them) needs no display; asked before the test
    // framework takes its options out of argv.
    const bool onlyListing = OnlyListing(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (onlyListing) {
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
    // Qt's own event loop rather than GLib's: what these tests look at is the same, and GLib's wake-ups
    // between Qt's threads are hand-overs that ThreadSanitizer cannot follow.
    ::setenv("QT_NO_GLIB", "1", 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
