#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/commands/Help.h"
#include "cli/commands/Subcommands.h"
#include "cli/options/CtlOptions.h"
#include "simulator/ModuleOptions.h"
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

std::string ManPage(const std::string& name) {
    std::ifstream page(std::string(QUILLON_MAN_DIR) + "/" + name + ".1");
    return {std::istreambuf_iterator<char>(page), {}};
}

// An option as roff shows it: "--no-duplication-check" is "\-\-no\-duplication\-check".
std::string InRoff(const std::string& option) {
    std::string roff;
    for (const char c : option) {
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return roff;
}

// Every option a program takes is described in its man page: quillonctl's own, and the simulated module's
// start options in quillon-sim(1) and in the two programs that take them after --simulate.
TEST(CtlHelp, TheManPagesNameEveryOption) {
    sim::SimulatorOptions unused;
    std::vector<std::string> startOptions;
    for (const OptionRow& row : sim::SimulatorStartRows(unused)) {
        startOptions.push_back(row.name);
    }
    const std::string ctlHelp = CtlOptionsHelp();
    std::vector<std::string> ctlOptions;
    for (std::size_t at = ctlHelp.find("  -"); at != std::string::npos; at = ctlHelp.find("\n  -", at + 1)) {
        const std::size_t begin = ctlHelp.find('-', at);
        ctlOptions.push_back(ctlHelp.substr(begin, ctlHelp.find_first_of(" =,[\n", begin) - begin));
    }
    ASSERT_GE(ctlOptions.size(), 10u) << ctlHelp;
    const struct {
        const char* page;
        std::vector<std::string> options;
    } cases[] = {{"quillon-sim", startOptions}, {"quillon", startOptions}, {"quillonctl", ctlOptions}};
    for (const auto& c : cases) {
        const std::string page = ManPage(c.page);
        ASSERT_FALSE(page.empty()) << c.page;
        EXPECT_NE(page.find(".SH EXAMPLES"), std::string::npos) << c.page;
        for (const std::string& option : c.options) {
            const std::string shown =
                option == "--baud" && std::string(c.page) == "quillonctl" ? "--module-baud" : option;
            EXPECT_NE(page.find(InRoff(shown)), std::string::npos) << c.page << " lacks " << shown;
        }
    }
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

// Every command's own help ends its description with an example that uses it: sample values, never the
// usage's brackets, and no port for a command that opens none. A password never stands on its command line.
TEST(CtlHelp, EveryCommandsHelpCarriesAnExample) {
    for (const Subcommand& command : Subcommands()) {
        const std::string help = CommandHelp(command);
        const std::string marker = "\nExample:\n  ";
        const std::size_t at = help.find(marker);
        ASSERT_NE(at, std::string::npos) << help;
        const std::size_t begin = at + marker.size();
        const std::string example = help.substr(begin, help.find('\n', begin) - begin);
        EXPECT_NE(example.find(command.name), std::string::npos) << command.name << ": " << example;
        EXPECT_EQ(example.find("PASSWORD"), std::string::npos) << example;
        EXPECT_FALSE(std::regex_search(example, std::regex("\\b(?!COM\\d)[A-Z]{2,}\\b")))
            << "a placeholder: " << example;
        EXPECT_EQ(example.find('['), std::string::npos) << "usage, not an example: " << example;
        if (command.ports == PortsTaken::None) {
            EXPECT_EQ(example.find("--port"), std::string::npos) << example;
        }
    }
    EXPECT_EQ(CommandExample(*FindSubcommand("read-template")), "quillonctl --port COM1 read-template 3 --out t.fpt");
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
