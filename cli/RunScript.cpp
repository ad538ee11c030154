/*
 * Reads a script one line at a time, splits each line into shell-like words and runs them as one
 * request on the shared CtlSession. A line that fails to split or parse counts as a usage failure
 * with its line number, in the same way as a command that returns a non-zero exit code.
 */
#include "cli/RunScript.h"

#include "cli/CtlSession.h"
#include "cli/ExitCodes.h"

std::optional<std::vector<std::string>> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Backslash escapes apply outside single quotes only. A trailing backslash with nothing
        // after it falls through to the branches below and is kept as a literal character.
        if (c == '\\' && quote != '\'' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            // Opening a quote starts a word even if the quote stays empty, so '' yields one empty
            // word.
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote returns nothing rather than a partial split.
    if (quote != 0) {
        return std::nullopt;
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

int RunScript(std::istream& input, CtlSession& session, CtlOutput& output, bool keepGoing) {
    int firstFailure = kExitSuccess;
    std::string line;
    // The count includes skipped blank and comment lines, so reported numbers match the file.
    for (int number = 1; std::getline(input, line); ++number) {
        const std::optional<std::vector<std::string>> words = SplitWords(line);
        int code = kExitSuccess;
        if (!words) {
            output.Failure("line " + std::to_string(number) + ": a quote is not closed");
            code = kExitUsage;
        } else if (words->empty() || words->front().front() == '#') {
            continue;
        } else {
            CtlRequest request;
            std::string error;
            if (!ParseCtlRequest(*words, request, error)) {
                output.Failure("line " + std::to_string(number) + ": " + error);
                code = kExitUsage;
            } else {
                code = session.Run(request);
            }
        }
        if (code == kExitSuccess) {
            continue;
        }
        output.Failure("line " + std::to_string(number) + ": exit code " + std::to_string(code));
        if (firstFailure == kExitSuccess) {
            firstFailure = code;
        }
        // An interrupt always ends the script, even with keepGoing.
        if (!keepGoing || code == kExitInterrupted) {
            return code;
        }
    }
    // With keepGoing the first failure's code is returned, not the last one.
    return firstFailure;
}
