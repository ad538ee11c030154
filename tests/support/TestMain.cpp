// The main of every test program without a window: its own home, then the tests.

#include <gtest/gtest.h>

#include "tests/support/TestHome.h"

int main(int argc, char** argv) {
    const TestHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
