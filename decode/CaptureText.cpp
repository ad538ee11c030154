#include "decode/CaptureText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "base/StringFormat.h"

namespace {

// A capture this large is not one of a serial line's: a "*" of a dump that jumps further is refused. A whole
// module's backup, 3000 templates with their commands and answers, is under 2 MiB on the line.
constexpr std::size_t kLargestCapture = std::size_t{4} << 20;

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool AllHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsHexDigit);
}

std::uint8_t HexValue(char c) {
    return static_cast<std::uint8_t>(std::isdigit(static_cast<unsigned char>(c)) != 0
                                         ? c - '0'
                                         : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t begin = text.find_first_not_of(" \t,;", at);
        if (begin == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(text.find_first_of(" \t,;", begin), text.size());
        words.push_back(text.substr(begin, end - begin));
        at = end;
    }
    return words;
}

// An offset too large for a number is past any capture all the same.
std::size_t HexOffset(std::string_view digits) {
    std::size_t offset = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), offset, 16);
    return error == std::errc::result_out_of_range ? SIZE_MAX : offset;
}

// What the kinds of dump put in front of their bytes: the offset of xxd ("00000010: ") and hexdump -C
// ("00000010  "), at least seven hex digits.
std::optional<std::size_t> DumpOffset(std::string_view line, std::string_view after) {
    const auto digits = static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), IsHexDigit) - line.begin());
    if (digits < 7 || digits > 16 || line.substr(digits, after.size()) != after) {
        return std::nullopt;
    }
    return HexOffset(line.substr(0, digits));
}

// The "hex" of a JSON line of quillonctl's that tells of a packet; nothing for any other JSON line.
std::optional<std::string_view> JsonPacketHex(std::string_view line) {
    if (line.find("\"event\":\"packet\"") == std::string_view::npos &&
        line.find("\"event\": \"packet\"") == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t key = line.find("\"hex\"");
    const std::size_t open = key == std::string_view::npos ? key : line.find('"', line.find(':', key) + 1);
    const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(open + 1, close - open - 1);
}

// "2024-05-01 12:00:00.123": a line of quillonctl's packet log starts with its time.
bool StartsWithLogTime(std::string_view line) {
    static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
    if (line.size() < kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

class CaptureReader {
public:
    Status Line(std::size_t number, std::string_view line);
    CapturedBytes Take() { return std::move(m_capture); }

private:
    Status Bytes(std::size_t number, std::string_view text, bool mayHaveLabel);
    Status Word(std::size_t number, std::string_view word);
    Status Push(std::uint8_t byte, bool hidden);
    // A dump's line at this offset: the lines a "*" stood for come first.
    Status RepeatUpTo(std::size_t number, std::size_t offset);

    CapturedBytes m_capture;
    bool m_dump = false;          // lines with offsets came before
    bool m_repeat = false;        // a "*" waits for the offset that ends it
    std::size_t m_lineStart = 0;  // where the last dump line's bytes began
};

Status CaptureReader::Push(std::uint8_t byte, bool hidden) {
    m_capture.bytes.push_back(byte);
    m_capture.hidden.push_back(hidden);
    return {};
}

Status CaptureReader::Word(std::size_t number, std::string_view word) {
    if (word == "**") {
        return Push(0, true);
    }
    // "0x55", "0X55" and "\x55" as C writes them.
    const bool prefixed = word.size() > 2 && ((word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) ||
                                              (word[0] == '\\' && word[1] == 'x'));
    if (prefixed) {
        word.remove_prefix(2);
    }
    if (!AllHex(word) || word.size() % 2 != 0) {
        return Failure{
            Format("line %zu: \"%.*s\" is not bytes in hex", number, static_cast<int>(word.size()), word.data())};
    }
    for (std::size_t i = 0; i < word.size(); i += 2) {
        static_cast<void>(Push(static_cast<std::uint8_t>(HexValue(word[i]) << 4 | HexValue(word[i + 1])), false));
    }
    return {};
}

Status CaptureReader::Bytes(std::size_t number, std::string_view text, bool mayHaveLabel) {
    std::vector<std::string_view> words = Words(text);
    // "TX:", "RX:", "Sent:": a label in front of the bytes.
    if (mayHaveLabel && !words.empty() && words.front().size() > 1 && words.front().back() == ':' &&
        !AllHex(words.front().substr(0, words.front().size() - 1))) {
        words.erase(words.begin());
    }
    for (const std::string_view word : words) {
        if (Status added = Word(number, word); !added) {
            return added;
        }
    }
    return {};
}

Status CaptureReader::RepeatUpTo(std::size_t number, std::size_t offset) {
    if (!m_repeat) {
        return {};
    }
    m_repeat = false;
    if (offset > kLargestCapture) {
        return Failure{Format("line %zu: the offset jumps past what a capture of a serial line holds", number)};
    }
    const std::size_t lineEnd = m_capture.bytes.size();
    if (lineEnd <= m_lineStart) {
        return {};
    }
    for (std::size_t at = m_lineStart; m_capture.bytes.size() < offset; at = at + 1 < lineEnd ? at + 1 : m_lineStart) {
        static_cast<void>(Push(m_capture.bytes[at], m_capture.hidden[at]));
    }
    return {};
}

Status CaptureReader::Line(std::size_t number, std::string_view line) {
    line = Trimmed(line);
    if (line.empty()) {
        return {};
    }
    if (line.front() == '{') {
        const std::optional<std::string_view> hex = JsonPacketHex(line);
        return hex ? Bytes(number, *hex, false) : Status{};
    }
    if (StartsWithLogTime(line)) {
        const std::size_t bar = line.rfind("| ");
        return Bytes(number, line.substr(bar != std::string_view::npos ? bar + 2 : line.rfind(',') + 1), false);
    }
    if (line.starts_with("time,elapsed_ms,")) {
        return {};  // the packet log's CSV header
    }
    if (line == "*") {
        m_repeat = m_dump;
        return {};
    }
    const std::optional<std::size_t> xxd = DumpOffset(line, ": ");
    // hexdump -C closes each line with its text between bars.
    const std::optional<std::size_t> hexdump =
        line.back() == '|' ? DumpOffset(line, "  ") : std::optional<std::size_t>();
    const bool bareOffset = m_dump && AllHex(line) && line.size() >= 7;
    if (!xxd && !hexdump && !bareOffset) {
        return Bytes(number, line, true);
    }
    m_dump = true;
    if (Status repeated = RepeatUpTo(
            number, bareOffset ? HexOffset(line) : xxd.value_or(hexdump.value_or(0)));
        !repeated || bareOffset) {
        return repeated;
    }
    m_lineStart = m_capture.bytes.size();
    // xxd's text column follows two blanks; hexdump -C's stands between bars.
    std::string_view bytes = line.substr(line.find_first_of(": ") + 1);
    bytes = xxd ? bytes.substr(0, bytes.find("  ", 1)) : bytes.substr(0, bytes.find('|'));
    return Bytes(number, bytes, false);
}

}  // namespace

CapturedBytes RawCapture(std::span<const std::uint8_t> bytes) {
    return {{bytes.begin(), bytes.end()}, std::vector<bool>(bytes.size(), false)};
}

Result<CapturedBytes> ReadCaptureText(std::string_view text) {
    CaptureReader reader;
    std::size_t number = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (Status read = reader.Line(++number, text.substr(at, end - at)); !read) {
            return Failure{read.Reason()};
        }
        at = end + 1;
    }
    return reader.Take();
}
