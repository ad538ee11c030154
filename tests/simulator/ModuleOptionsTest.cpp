#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/ModuleOptions.h"

namespace {

using Args = std::vector<std::string>;

TEST(ModuleOptions, BrokenTemplatesMustBeEnrolled) {
    struct Case {
        Args args;
        std::vector<int> broken;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {{"--enrolled", "5", "--broken-template", "3"}, {3}, ""},
        {{"--broken-template", "5", "--broken-template", "1", "--enrolled", "5"}, {5, 1}, ""},
        {{"--enrolled", "3", "--broken-template", "4"},
         {},
         "--broken-template 4: slot 4 is not enrolled (--enrolled 3)"},
        {{"--broken-template", "1"}, {}, "--broken-template 1: slot 1 is not enrolled (--enrolled 0)"},
        {{"--enrolled", "5", "--broken-template", "0"}, {}, "--broken-template needs a number from 1 to 3000"},
        {{"--enrolled", "5", "--broken-template"}, {}, "--broken-template needs a number from 1 to 3000"},
    };
    for (const Case& c : cases) {
        sim::SimulatorOptions options;
        std::string error;
        const bool parsed = sim::ParseSimulatorOptions(c.args, options, error);
        EXPECT_EQ(parsed, c.error.empty()) << c.args.back();
        EXPECT_EQ(error, c.error);
        if (parsed) {
            EXPECT_EQ(options.config.brokenTemplates, c.broken);
        }
    }
}

}  // namespace
