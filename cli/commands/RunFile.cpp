/*
 * Reads, checks and runs quillonctl run files. ReadRunInput reads the whole file or standard
 * input, waiting on both it and a stop descriptor. CheckRunFile then goes over the text one line
 * at a time: it checks the raw bytes with BytesProblem, splits the words with SplitWords, parses
 * them with ParseCtlRequest, and passes each request to a single RunFileChecker. That checker
 * carries the enroll mark and the set of written files from line to line. Only lines that pass
 * every stage become RunLines, which RunLines later sends over one session in order.
 */
#include "cli/commands/RunFile.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/OptionTable.h"
#include "base/StringFormat.h"
#include "cli/CtlSession.h"
#include "cli/ExitCodes.h"
#include "cli/output/OutputSink.h"
#include "cli/output/PortOutput.h"
#include "command/CommandRows.h"
#include "protocol/CommandSet.h"
#include "templates/TemplateFile.h"

namespace {

// Counted in bytes, without the newline.
constexpr std::size_t kLongestLine = 4096;
constexpr std::size_t kMiB = std::size_t{1024} * 1024;
// A file is refused once its text passes 16 MiB.
constexpr std::size_t kLargestFile = 16 * kMiB;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The same file however the lines name it.
std::string SameFile(const std::string& path) {
    std::error_code ignored;
    // lexically_normal turns "./a.tpl" and "dir/../a.tpl" into the same key without touching the
    // file system. Symbolic links are not resolved.
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

// What is wrong with the bytes of a line, before its words are looked at.
std::optional<std::string> BytesProblem(std::string_view line, int number) {
    // Only the first line can carry a byte-order mark, so it is looked for there alone.
    if (number == 1 && line.starts_with(kByteOrderMark)) {
        return std::string("begins with a byte-order mark: save the file as plain text without one");
    }
    if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
        // The column is 1-based: a NUL at index 4 is reported as column 5.
        return Format("holds a NUL byte at column %zu: this is not a text file", nul + 1);
    }
    if (line.size() > kLongestLine) {
        return Format("is %zu bytes long; a line holds at most %zu", line.size(), kLongestLine);
    }
    return std::nullopt;
}

// Follows the file as it would run: the "Enroll And Store in RAM" mark, and the template files written.
class RunFileChecker {
public:
    std::optional<std::string> Check(const CtlRequest& request) {
        // Led, Cancel, TestConnection and Raw lines have no dialog checks and no template files,
        // so they always pass.
        if (request.command->kind != CtlKind::ListEntry) {
            return std::nullopt;
        }
        const CommandRow& row = CommandRowAt(request.command->index);
        // m_enrollStored goes in by reference, so the mark left by earlier lines is what this
        // line's checks see.
        if (const std::optional<Refusal> refusal = InputRefusal(request, m_enrollStored)) {
            return refusal->text + (HasArguments(*request.command) ? "\n" + CtlUsageLine(*request.command, "") : "");
        }
        for (const std::string* file : {&request.firstFile, &request.secondFile}) {
            // A file that an earlier line saves with --out need not exist yet, so it is not loaded
            // here. The comparison goes through SameFile, so different spellings of one path still
            // match.
            if (file->empty() || m_written.contains(SameFile(*file))) {
                continue;
            }
            TemplateRecord record{};
            if (const std::optional<Refusal> load = TemplateLoadRefusal(LoadTemplateRecord(*file, record))) {
                // The refusal text, then any detail, then the path, each on its own line.
                return load->text + (load->detail.empty() ? "" : "\n" + load->detail) + "\n" + *file;
            }
        }
        // Assumed to succeed: a failure stops the run there anyway.
        if (row.code == CMD_ENROLL_AND_STORE_IN_RAM) {
            m_enrollStored = true;
        }
        // Output sent to standard output writes no file, so later lines cannot take it as a
        // template source.
        if (row.receivesTemplate && request.outFile != kStandardOutput) {
            m_written.insert(SameFile(request.outFile));
        }
        return std::nullopt;
    }

private:
    bool m_enrollStored = false;
    std::set<std::string> m_written;
};

}  // namespace

std::optional<std::vector<std::string>> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A backslash escapes anything outside single quotes, but only when a character follows
        // it. A backslash at the very end of the line falls through and is kept as it is.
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
    // A quote still open at the end of the line makes the whole line invalid, rather than closing
    // the quote silently.
    if (quote != 0) {
        return std::nullopt;
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

namespace {

std::vector<OptionRow> RunRows(RunOptions& options) {
    // The flag handlers capture options by reference, so parsing through these rows fills the
    // caller's RunOptions.
    return {
        {.name = "--keep-going",
         .help = "go on after a line that fails, and end with the first failure's exit\ncode",
         .type = FlagOption{[&options] { options.keepGoing = true; }}},
        {.name = "--check-only", .help = "only check the file: no port is opened", .type = FlagOption{[&options] {
                                                                                       options.checkOnly = true;
                                                                                   }}},
    };
}

}  // namespace

Result<RunOptions> ParseRunArgs(std::span<const std::string> args) {
    RunOptions options;
    const Result<std::vector<std::string>> files = OptionTable(RunRows(options)).ParseAll(args);
    if (!files) {
        return Failure{files.Reason()};
    }
    // Exactly one word must be left after the options, and it must not be empty.
    if (files->size() != 1 || files->front().empty()) {
        return Failure{"run needs one FILE, or - for standard input"};
    }
    options.file = files->front();
    return options;
}

std::string RunOptionsHelp() {
    // Help only needs the rows' names and texts, so a throwaway RunOptions is enough.
    RunOptions unused;
    return OptionTable(RunRows(unused)).Help();
}

Result<std::optional<std::string>> ReadRunInput(const std::string& file, int stopFd) {
    const bool standardInput = file == "-";
    const std::string name = standardInput ? "standard input" : file;
    // O_NONBLOCK: a FIFO opens at once, and its bytes are waited for below, where a stop ends the wait.
    const int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // If open fails, its errno is kept, the loop below is skipped, and the error is reported.
    int errorCode = fd < 0 ? errno : 0;
    std::string text;
    char chunk[65536];
    while (errorCode == 0) {
        // Waits with no timeout on both the input and the stop descriptor, so only data, end of
        // file or a stop wakes it.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            // An interrupted poll is simply retried. Any other failure ends the loop with its
            // errno.
            errorCode = errno == EINTR ? 0 : errno;
            continue;
        }
        // A stop ends the reading even of a file that never ends.
        if ((fds[1].revents & POLLIN) != 0) {
            // Standard input belongs to the process and is never closed here.
            if (!standardInput) {
                ::close(fd);
            }
            return std::optional<std::string>();
        }
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            // EAGAIN can come from a non-blocking FIFO with nothing written yet. Like EINTR, it
            // only leads back to poll.
            errorCode = errno == EINTR || errno == EAGAIN ? 0 : errno;
            continue;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        // The size is checked after appending, so the text can pass the limit by up to one chunk
        // before reading stops.
        if (text.size() > kLargestFile) {
            errorCode = EFBIG;
        }
    }
    if (fd >= 0 && !standardInput) {
        ::close(fd);
    }
    if (errorCode != 0) {
        // The errno travels with the failure, so a caller can read it back with OsError.
        return Failure{"cannot read " + name + ": " +
                           (errorCode == EFBIG ? Format("it is larger than %zu MiB", kLargestFile / kMiB)
                                               : std::generic_category().message(errorCode)),
                       errorCode};
    }
    return std::optional<std::string>(std::move(text));
}

std::vector<RunLine> CheckRunFile(std::string_view text, std::vector<LineProblem>& problems) {
    std::vector<RunLine> lines;
    RunFileChecker checker;
    int number = 0;
    // number counts from 0, and every report adds 1. A final newline leaves begin equal to the
    // size, so no empty extra line is checked.
    for (std::size_t begin = 0; begin < text.size(); ++number) {
        // A last line with no newline ends at the end of the text.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        auto problem = [&](std::string what) { problems.push_back({number + 1, std::move(what)}); };
        if (const std::optional<std::string> bytes = BytesProblem(line, number + 1)) {
            problem(*bytes);
            continue;
        }
        const std::optional<std::vector<std::string>> words = SplitWords(line);
        if (!words) {
            problem("a quote is not closed");
            continue;
        }
        // Blank lines and lines whose first word starts with # are skipped without a report.
        if (words->empty() || words->front().front() == '#') {
            continue;
        }
        Result<CtlRequest> request = ParseCtlRequest(*words);
        if (!request) {
            // The usage line is added only when the first word does name a command, so only the
            // arguments were wrong.
            const CtlCommand* command = FindCtlCommand(words->front());
            problem(request.Reason() + (command != nullptr ? "\n" + CtlUsageLine(*command, "") : ""));
            continue;
        }
        // The checker sees the requests in file order, which is how an enroll mark or a written
        // file from an earlier line counts for later ones.
        if (const std::optional<std::string> refused = checker.Check(*request)) {
            problem(*refused);
            continue;
        }
        lines.push_back({number + 1, std::move(*request)});
    }
    return lines;
}

int RunLines(const std::vector<RunLine>& lines, CtlSession& session, PortOutput& output, OutputSink& sink,
             bool keepGoing, const std::function<void()>& lineDone) {
    int result = kExitSuccess;
    int commands = 0;
    int failed = 0;
    int firstFailedLine = 0;
    for (const RunLine& line : lines) {
        output.SetLine(line.number);
        const int code = session.Run(line.request);
        ++commands;
        if (lineDone) {
            lineDone();
        }
        if (code != kExitSuccess) {
            ++failed;
            if (!sink.Json()) {
                // In JSON output the session's own report already stands for the failure, so the
                // extra exit-code line is left out.
                output.Failure("exit code " + std::to_string(code));
            }
            if (result == kExitSuccess) {
                result = code;
                firstFailedLine = line.number;
            }
        }
        // A stop always ends the run with this command's code, even when an earlier failure had
        // set result.
        if (session.Stopped()) {
            result = code;
            break;
        }
        // Output that can no longer be written ends the run even with --keep-going.
        if ((code != kExitSuccess && !keepGoing) || sink.Failed()) {
            break;
        }
    }
    output.SetLine(0);
    output.Summary("run",
                   failed == 0 ? Format("%d commands, all succeeded", commands)
                               : Format("%d commands, %d failed; the first on line %d with exit code %d", commands,
                                        failed, firstFailedLine, result),
                   commands, failed);
    return result;
}
