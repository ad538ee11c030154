#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/commands/Subcommands.h"
#include "tests/support/ChildProcess.h"

namespace {

// The man page's SYNOPSIS as plain lines: each ".B quillonctl" begins one, the lines after it go on it, and
// the font changes and escaped dashes of roff are read as the text they show.
std::vector<std::string> ManPageSynopsis() {
    std::ifstream page(QUILLONCTL_MAN_PAGE);
    std::vector<std::string> lines;
    bool inSynopsis = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH")) {
            inSynopsis = line == ".SH SYNOPSIS";
        } else if (inSynopsis && line.starts_with(".B ")) {
            lines.push_back(line.substr(3));
        } else if (inSynopsis && line != ".br" && !lines.empty()) {
            lines.back() += " " + line;
        }
    }
    for (std::string& text : lines) {
        for (const std::string roff : {"\\fB", "\\fI", "\\fR"}) {
            for (std::size_t at = text.find(roff); at != std::string::npos; at = text.find(roff, at)) {
                text.erase(at, roff.size());
            }
        }
        for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
            text.erase(at, 1);
        }
    }
    return lines;
}

TEST(CtlHelp, TheManPagesSynopsisIsTheSubcommandTables) {
    EXPECT_EQ(ManPageSynopsis(), SynopsisLines());
}

// A command's own help, asked for in any of the three ways; nothing else is done and no port is opened.
TEST(CtlHelp, EachCommandTellsItsOwnUsageAndOptions) {
    struct Case {
        std::string command;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"backup", {"Usage: quillonctl [OPTION...] backup DIR [--slots LIST]\n", "  --slots LIST  only these slots"}},
        {"clone", {"--from PORT --to PORT", "on two modules at once: --from and --to", "  --overwrite "}},
        {"conformance", {"It works on one module", "  --repeat N "}},
        {"verify", {"Usage: quillonctl verify NUMBER\n", "\"Verify\" of the Command list"}},
        {"list-ports", {"Usage: quillonctl list-ports\n", "It opens no port."}},
    };
    for (const Case& c : cases) {
        std::string asked;
        std::string errors;
        ASSERT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, {"help", c.command}, &asked, &errors), 0) << errors;
        for (const std::string& shown : c.shown) {
            EXPECT_NE(asked.find(shown), std::string::npos) << c.command << ": " << asked;
        }
        for (const char* flag : {"--help", "-h"}) {
            std::string output;
            EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, {"--port", "/dev/quillon-none", c.command, flag}, &output,
                                        &errors),
                      0)
                << c.command << " " << flag << ": " << errors;
            EXPECT_EQ(output, asked) << c.command << " " << flag;
            EXPECT_EQ(errors, "") << c.command << " " << flag;
        }
    }
}

TEST(CtlHelp, TheProgramsHelpInEveryFormAndAMistakeInIt) {
    std::string help;
    ASSERT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, {"--help"}, &help), 0);
    for (const std::vector<std::string>& asked : {std::vector<std::string>{"-h"}, {"help"}}) {
        std::string output;
        EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, asked, &output), 0) << asked[0];
        EXPECT_EQ(output, help) << asked[0];
    }
    for (const std::string& line : SynopsisLines()) {
        EXPECT_NE(help.find(line + "\n"), std::string::npos) << line;
    }
    struct Case {
        std::vector<std::string> words;
        std::string errors;
    };
    const Case cases[] = {
        {{"help", "bakup"}, "quillonctl: unknown command 'bakup'; did you mean 'backup'?\nTry 'quillonctl --help'.\n"},
        {{"help", "backup", "restore"},
         "quillonctl: help takes one COMMAND at most\nUsage: quillonctl help [COMMAND]\n"},
    };
    for (const Case& c : cases) {
        std::string output;
        std::string errors;
        EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, c.words, &output, &errors), 2) << c.words[1];
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(output, "");
    }
    // After "--" a word is the command's own, however it looks.
    std::string errors;
    EXPECT_EQ(ChildProcess::Run(QUILLONCTL_BINARY, {"--simulate", "write-template", "1", "--", "-h"}, nullptr, &errors),
              4)
        << errors;
    EXPECT_NE(errors.find("Fail to open the template file !\nNo such file or directory\n-h"), std::string::npos)
        << errors;
}

}  // namespace
