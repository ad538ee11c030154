#include <gtest/gtest.h>

#include "console/CommandLine.h"

namespace {

TEST(CommandLine, OptionsAndTheirMistakes) {
    HostOptions options;
    std::string error;
    ASSERT_TRUE(ParseHostOptions({"--simulate", "--trace", "--port", "COM2=/dev/ttyACM0", "--port=COM8=/dev/x", "--log",
                                  "packets.log", "--log-window", "--enrolled", "3", "--finger-mode", "manual", "--pace",
                                  "--baud", "9600", "--fault", "silent@0x0112"},
                                 options, error))
        << error;
    EXPECT_TRUE(options.simulate);
    EXPECT_TRUE(options.trace);
    ASSERT_EQ(options.ports.size(), 2u);
    EXPECT_EQ(options.ports[0].index, 1);
    EXPECT_EQ(options.ports[0].path, "/dev/ttyACM0");
    EXPECT_EQ(options.ports[1].index, 7);
    EXPECT_EQ(options.logPath, "packets.log");
    EXPECT_TRUE(options.logWindow);
    EXPECT_EQ(options.simulatorArgs, (std::vector<std::string>{"--enrolled", "3", "--finger-mode", "manual", "--pace",
                                                               "--baud", "9600", "--fault", "silent@0x0112"}));

    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port"},
                                                {"--port", "COM0=/dev/x"},
                                                {"--verbose"},
                                                {"--log"},
                                                {"--enrolled", "3"},
                                                {"--pace"}}) {
        HostOptions rejected;
        error.clear();
        EXPECT_FALSE(ParseHostOptions(bad, rejected, error)) << bad[0];
        EXPECT_FALSE(error.empty()) << bad[0];
    }
}

TEST(CommandLine, QtsOwnOptionsAreLeftToQt) {
    HostOptions options;
    std::string error;
    ASSERT_TRUE(
        ParseHostOptions({"-platform", "offscreen", "--simulate", "-reverse", "-style", "fusion"}, options, error))
        << error;
    EXPECT_TRUE(options.simulate);
    for (const char* flag : {"--help", "-h", "--version"}) {
        HostOptions asked;
        ASSERT_TRUE(ParseHostOptions({flag}, asked, error)) << flag;
        EXPECT_TRUE(asked.help || asked.version) << flag;
    }
}

}  // namespace
