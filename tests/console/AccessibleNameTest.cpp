/*
 * Checks that AccessibleName drops a caption's colon and the spaces around it, and that a caption
 * holding nothing else, such as an empty one or " : ", gives the fallback argument instead.
 */
#include <gtest/gtest.h>

#include "console/AccessibleName.h"

namespace {

TEST(AccessibleName, TheCaptionWithoutItsColonOrWhatTheInputIsFor) {
    struct Case {
        const char* caption;
        const char* name;
    };
    const Case cases[] = {
        {"Com Port :", "Com Port"},
        {"Template File Save Path :", "Template File Save Path"},
        {"On/Off[1/0]: ", "On/Off[1/0]"},
        {"BaudRate :", "BaudRate"},
        {"", "Parameter"},
        {" : ", "Parameter"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccessibleName(c.caption, "Parameter"), c.name) << '"' << c.caption << '"';
    }
}

}  // namespace
