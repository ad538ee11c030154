/*
 * Checks that ClosestName maps a mistyped command name to the intended one, and returns nothing
 * when no name is near. The cases cover swapped, dropped and changed letters, a short typo and a
 * name missing its last letter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/DidYouMean.h"

namespace {

TEST(DidYouMean, SlipsOfTheKeyboardFindTheirName) {
    const std::vector<std::string> names = {"get-fw-version", "get-device-id", "set-device-id", "led",
                                            "list-ports",     "verify"};
    struct Case {
        const char* typed;
        std::optional<std::string> meant;
    };
    const Case cases[] = {
        {"get-fw-verison", "get-fw-version"},  // two letters swapped
        {"get-fwversion", "get-fw-version"},   // one dropped
        {"vreify", "verify"},
        {"verfy", "verify"},
        {"lid", "led"},
        {"set-device-ip", "set-device-id"},
        {"list-port", "list-ports"},
        {"frobnicate", std::nullopt},  // nothing near
        {"get", std::nullopt},
    };
    for (const Case& c : cases) {
        // Streaming c.typed names the failing input in the assertion message.
        EXPECT_EQ(ClosestName(c.typed, names), c.meant) << c.typed;
    }
}

}  // namespace
