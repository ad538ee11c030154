/*
 * Loads the bash completion script quillonctl prints into a bash process of its own and checks
 * what the script's completion function offers for partly typed command lines: commands, options,
 * port names, file paths and baud rates. Offered sets the words and cursor as bash does before
 * calling the function, and returns the offers sorted, one a line.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"

namespace {

// What bash offers for the words typed so far, the cursor on the last: the generated script loaded into a
// bash of its own, its completion function called as bash calls it.
std::string Offered(const std::string& typed) {
    // The script ends with exit 9 if the generated text fails to evaluate and 8 if no completion
    // is registered; the registration it prints starts every expected output. A trailing space
    // adds an empty word, so the cursor sits on a new word. The typed text is pasted between
    // single quotes, so it must hold none.
    const std::string script = "eval \"$('" QUILLONCTL_BINARY
                               "' completion bash)\" || exit 9\n"
                               "complete -p quillonctl || exit 8\n"
                               "read -ra COMP_WORDS <<<'" +
                               typed +
                               "'\n"
                               "[[ '" +
                               typed +
                               "' == *' ' ]] && COMP_WORDS+=('')\n"
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                               "_quillonctl\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    std::string output;
    std::string errors;
    EXPECT_EQ(ChildProcess::Run("/bin/bash", {"-c", script}, &output, &errors), 0) << errors;
    return output;
}

TEST(CtlCompletion, BashCompletesCommandsOptionsRatesAndPortNames) {
    struct Case {
        const char* typed;
        std::string offered;
    };
    // The offers are sorted by sort, so 115200 comes before 19200; "C" offers the eight names COM1
    // to COM8, and --from completes a file path.
    const Case cases[] = {
        {"quillonctl ba", "complete -F _quillonctl quillonctl\nbackup\n"},
        {"quillonctl --pa", "complete -F _quillonctl quillonctl\n--password-file\n"},
        {"quillonctl --port C", "complete -F _quillonctl quillonctl\nCOM1\nCOM2\nCOM3\nCOM4\nCOM5\nCOM6\nCOM7\nCOM8\n"},
        {"quillonctl --from /dev/nul", "complete -F _quillonctl quillonctl\n/dev/null\n"},
        {"quillonctl --baud 1", "complete -F _quillonctl quillonctl\n115200\n19200\n"},
        {"quillonctl --port COM2 --log x.log restore --ov", "complete -F _quillonctl quillonctl\n--overwrite\n"},
        {"quillonctl --json clone --fr", "complete -F _quillonctl quillonctl\n--from\n"},
        {"quillonctl help conf", "complete -F _quillonctl quillonctl\nconformance\n"},
        {"quillonctl get-fw", "complete -F _quillonctl quillonctl\nget-fw-version\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Offered(c.typed), c.offered) << c.typed;
    }
}

}  // namespace
