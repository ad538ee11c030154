#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

// The shell examples of the README that run quillonctl, as they stand in it, so that examples added later
// are covered too.
std::vector<std::string> QuillonctlExamples() {
    std::ifstream readme(QUILLON_README);
    std::vector<std::string> examples;
    std::string block;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (!inBlock && line == "```sh") {
            inBlock = true;
            block.clear();
        } else if (inBlock && line == "```") {
            inBlock = false;
            if (block.find("quillonctl") != std::string::npos) {
                examples.push_back(block);
            }
        } else if (inBlock) {
            block += line + "\n";
        }
    }
    return examples;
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

TEST(Readme, EveryQuillonctlExampleWorksAsWritten) {
    const std::vector<std::string> examples = QuillonctlExamples();
    ASSERT_GE(examples.size(), 4u) << "the README's examples were not found";
    for (std::size_t i = 0; i < examples.size(); ++i) {
        const std::string& example = examples[i];
        SCOPED_TRACE(example);
        const fs::path folder =
            fs::temp_directory_path() / ("quillonctl-readme-" + std::to_string(::getpid()) + "-" + std::to_string(i));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string output;
        std::string errors;
        EXPECT_EQ(ChildProcess::Run("/bin/bash", {"-c", Prelude(folder) + example}, &output, &errors), 0) << errors;
        EXPECT_EQ(errors, "");
        std::ifstream failures(folder / ".failures");
        EXPECT_FALSE(failures.is_open()) << std::string(std::istreambuf_iterator<char>(failures), {}) << output;
        fs::remove_all(folder);
    }
}

}  // namespace
