/*
 * Checks ParseHostOptions on one good argument list and three bad ones. --port takes NAME=path
 * either as the next word or after "=", and COM2 and COM8 become indexes 1 and 7. A missing value,
 * COM0 and an unknown option are refused with a message.
 */
#include <gtest/gtest.h>

#include "host/CommandLine.h"

namespace {

TEST(CommandLine, OptionsAndTheirMistakes) {
    HostOptions options;
    std::string error;
    ASSERT_TRUE(ParseHostOptions({"--simulate", "--trace", "--port", "COM2=/dev/ttyACM0", "--port=COM8=/dev/x"},
                                 options, error));
    EXPECT_TRUE(options.simulate);
    EXPECT_TRUE(options.trace);
    ASSERT_EQ(options.ports.size(), 2u);
    EXPECT_EQ(options.ports[0].index, 1);
    EXPECT_EQ(options.ports[0].path, "/dev/ttyACM0");
    EXPECT_EQ(options.ports[1].index, 7);

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--port"}, {"--port", "COM0=/dev/x"}, {"--verbose"}}) {
        HostOptions rejected;
        EXPECT_FALSE(ParseHostOptions(bad, rejected, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
