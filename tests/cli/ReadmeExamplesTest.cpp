#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

// The shell examples that run quillonctl, as they stand in the README and in the pages of docs/, so that
// examples added later, or on a new page, are covered too. Each is named by its file.
struct Example {
    std::string file;
    std::string script;
};

std::vector<Example> QuillonctlExamples(const fs::path& page) {
    std::ifstream text(page);
    std::vector<Example> examples;
    std::string block;
    bool inBlock = false;
    for (std::string line; std::getline(text, line);) {
        if (!inBlock && line == "```sh") {
            inBlock = true;
            block.clear();
        } else if (inBlock && line == "```") {
            inBlock = false;
            if (block.find("quillonctl") != std::string::npos) {
                examples.push_back({page.filename().string(), block});
            }
        } else if (inBlock) {
            block += line + "\n";
        }
    }
    return examples;
}

std::vector<fs::path> Pages() {
    std::vector<fs::path> pages{fs::path(QUILLON_SOURCE_DIR) / "README.md"};
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(QUILLON_SOURCE_DIR) / "docs")) {
        if (entry.path().extension() == ".md") {
            pages.push_back(entry.path());
        }
    }
    std::sort(pages.begin() + 1, pages.end());
    return pages;
}

// What stands around an example: quillonctl is the one built, a port it names is the simulated module
// (slots 1-3 enrolled, finger 3 on the sensor, at test speed), a loop over `seq` runs its first rounds, and
// every quillonctl that does not succeed is noted, so that an example that counts failures cannot hide
// them.
std::string Prelude(const fs::path& folder) {
    return "cd '" + folder.string() +
           "' || exit 99\n"
           "export HOME='" +
           folder.string() +
           "'\n"
           "failures='" +
           (folder / ".failures").string() +
           "'\n"
           "quillonctl() {\n"
           "    local args=()\n"
           "    while [ $# -gt 0 ]; do\n"
           "        case $1 in\n"
           "            --port) args+=(--simulate --enrolled 3 --finger 3 --place-delay 20 --lift-delay 10); shift 2 "
           ";;\n"
           "            --port=*) args+=(--simulate --enrolled 3 --finger 3 --place-delay 20 --lift-delay 10); shift "
           ";;\n"
           "            *) args+=(\"$1\"); shift ;;\n"
           "        esac\n"
           "    done\n"
           "    '" QUILLONCTL_BINARY
           "' \"${args[@]}\"\n"
           "    local status=$?\n"
           "    [ $status -eq 0 ] || echo \"quillonctl $*: exit $status\" >>\"$failures\"\n"
           "    return $status\n"
           "}\n"
           "seq() { command seq \"$@\" | head -n 4; }\n";
}

// Runs one example in a folder of its own and says what went wrong, if anything.
void ExpectRunsAsWritten(const Example& example, const fs::path& folder) {
    SCOPED_TRACE(example.file + ":\n" + example.script);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string output;
    std::string errors;
    EXPECT_EQ(ChildProcess::Run("/bin/bash", {"-c", Prelude(folder) + example.script}, &output, &errors), 0) << errors;
    EXPECT_EQ(errors, "");
    std::ifstream failures(folder / ".failures");
    EXPECT_FALSE(failures.is_open()) << std::string(std::istreambuf_iterator<char>(failures), {}) << output;
    fs::remove_all(folder);
}

TEST(Readme, EveryQuillonctlExampleOfTheReadmeAndDocsWorksAsWritten) {
    std::vector<Example> examples;
    for (const fs::path& page : Pages()) {
        std::vector<Example> ofPage = QuillonctlExamples(page);
        examples.insert(examples.end(), ofPage.begin(), ofPage.end());
    }
    const auto onReadme = std::count_if(examples.begin(), examples.end(),
                                        [](const Example& example) { return example.file == "README.md"; });
    ASSERT_GE(onReadme, 4) << "the README's examples were not found";
    ASSERT_GE(examples.size() - static_cast<std::size_t>(onReadme), 4u) << "the examples of docs/ were not found";
    for (std::size_t i = 0; i < examples.size(); ++i) {
        ExpectRunsAsWritten(
            examples[i],
            fs::temp_directory_path() / ("quillonctl-readme-" + std::to_string(::getpid()) + "-" + std::to_string(i)));
    }
}

}  // namespace
