/*
 * Reads and writes JSON made of objects, arrays, strings, 64-bit whole numbers, booleans and null.
 * JsonReader moves one byte cursor through a string_view and recurses from Value into Members,
 * Items, String and Number. Each of these returns nullopt on failure, and Fail keeps the first
 * problem for Document to report. JsonWriter recurses the other way, and the accessors give a
 * default when the variant holds another kind.
 */
#include "base/Json.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/StringFormat.h"
#include "base/Utf8.h"

namespace {

// As deep as a reader goes before it calls a document malformed: far beyond any file of ours.
constexpr int kDeepest = 64;

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : WellFormedUtf8(text)) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\b':
                quoted += "\\b";
                break;
            case '\f':
                quoted += "\\f";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                quoted += static_cast<unsigned char>(c) < 0x20 ? Format("\\u%04x", c) : std::string(1, c);
        }
    }
    return quoted + "\"";
}

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    // A failure below is reported with the first problem and the byte where the cursor stopped:
    // "[1," reads 1, takes the comma, finds no value and gives "a value is missing at byte 3".
    Result<Json> Document() {
        std::optional<Json> value = Value(0);
        SkipBlanks();
        if (value && m_at != m_text.size()) {
            Fail("more follows the document");
        }
        if (!value || !m_problem.empty()) {
            return Failure{Format("not JSON: %s at byte %zu", m_problem.c_str(), m_at)};
        }
        return std::move(*value);
    }

private:
    // Only the first problem is kept, since the methods unwinding after it fail too; returning
    // nullopt lets any optional-returning method write return Fail(...).
    std::nullopt_t Fail(const char* problem) {
        if (m_problem.empty()) {
            m_problem = problem;
        }
        return std::nullopt;
    }

    void SkipBlanks() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }

    bool Next(char c) {
        SkipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Matches a prefix and checks nothing after it: "trueish" reads true, then Document fails with
    // "more follows the document".
    bool Word(std::string_view word) {
        if (m_text.substr(m_at).starts_with(word)) {
            m_at += word.size();
            return true;
        }
        return false;
    }

    // depth counts the arrays and objects around this value, and a value inside more than 64 of
    // them fails. Any first byte that is not a bracket, a quote or a keyword goes to Number.
    std::optional<Json> Value(int depth) {
        SkipBlanks();
        if (depth > kDeepest) {
            return Fail("nested too deep");
        }
        if (m_at >= m_text.size()) {
            return Fail("a value is missing");
        }
        const char c = m_text[m_at];
        if (c == '{') {
            return Members(depth);
        }
        if (c == '[') {
            return Items(depth);
        }
        if (c == '"') {
            std::optional<std::string> text = String();
            return text ? std::optional<Json>(std::move(*text)) : std::nullopt;
        }
        if (Word("true")) {
            return Json(true);
        }
        if (Word("false")) {
            return Json(false);
        }
        if (Word("null")) {
            return Json();
        }
        return Number();
    }

    // from_chars for int64 takes only an optional minus and digits, so "+1", "x" and numbers
    // beyond int64 fail as "not a value"; "1.5" or "1e3" fail as "only whole numbers are read".
    std::optional<Json> Number() {
        std::int64_t value = 0;
        const char* begin = m_text.data() + m_at;
        const char* end = m_text.data() + m_text.size();
        const auto [last, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || (last < end && (*last == '.' || *last == 'e' || *last == 'E'))) {
            return Fail(error == std::errc() ? "only whole numbers are read" : "not a value");
        }
        m_at += static_cast<std::size_t>(last - begin);
        return Json(value);
    }

    // m_at steps over the '{' that Value saw. Members keep their order and any duplicate keys; a
    // comma promises another member, so {"a":1,} fails for want of a quoted name.
    std::optional<Json> Members(int depth) {
        ++m_at;
        Json::Object members;
        if (Next('}')) {
            return Json(std::move(members));
        }
        do {
            SkipBlanks();
            std::optional<std::string> key = m_at < m_text.size() && m_text[m_at] == '"' ? String() : std::nullopt;
            if (!key || !Next(':')) {
                return Fail("a member needs a quoted name and a colon");
            }
            std::optional<Json> value = Value(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            members.emplace_back(std::move(*key), std::move(*value));
        } while (Next(','));
        return Next('}') ? std::optional<Json>(std::move(members)) : Fail("an object is not closed");
    }

    // As in Members: in "[1,]" the ']' is handed to Number as a value and refused as "not a
    // value".
    std::optional<Json> Items(int depth) {
        ++m_at;
        Json::Array items;
        if (Next(']')) {
            return Json(std::move(items));
        }
        do {
            std::optional<Json> value = Value(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            items.push_back(std::move(*value));
        } while (Next(','));
        return Next(']') ? std::optional<Json>(std::move(items)) : Fail("an array is not closed");
    }

    std::optional<char32_t> Hex4() {
        unsigned value = 0;
        const char* begin = m_text.data() + m_at;
        if (m_text.size() - m_at < 4 || std::from_chars(begin, begin + 4, value, 16).ptr != begin + 4) {
            return Fail("\\u needs four hexadecimal digits");
        }
        m_at += 4;
        return static_cast<char32_t>(value);
    }

    // After "\u": one character, a surrogate pair read whole; a lone surrogate is U+FFFD.
    std::optional<char32_t> Escaped() {
        const std::optional<char32_t> unit = Hex4();
        if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
            return unit;
        }
        if (*unit <= 0xDBFF && Word("\\u")) {
            const std::optional<char32_t> low = Hex4();
            if (!low) {
                return std::nullopt;
            }
            if (*low >= 0xDC00 && *low <= 0xDFFF) {
                return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            }
            m_at -= 6;  // not its pair: read again on its own
        }
        return 0xFFFD;
    }

    // Starts on the opening quote and ends past the closing one. A raw byte below 0x20 is refused;
    // other raw bytes are copied as they are and only passed through WellFormedUtf8 at the end.
    std::optional<std::string> String() {
        ++m_at;
        std::string text;
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            const char c = m_text[m_at++];
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail("a control character stands in a string");
            }
            if (c != '\\') {
                text += c;
                continue;
            }
            // A backslash as the last byte gives '\0', which matches neither the table nor 'u', so
            // it fails as "an unknown escape".
            const char escape = m_at < m_text.size() ? m_text[m_at++] : '\0';
            constexpr std::string_view kEscapes = "\"\\/bfnrt";
            constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
            if (const std::size_t known = kEscapes.find(escape); escape != '\0' && known != std::string_view::npos) {
                text += kMeanings[known];
            } else if (escape != 'u') {
                return Fail("an unknown escape");
            } else if (const std::optional<char32_t> character = Escaped()) {
                text += ToUtf8(std::u32string(1, *character));
            } else {
                return std::nullopt;
            }
        }
        if (m_at >= m_text.size()) {
            return Fail("a string is not closed");
        }
        ++m_at;
        return WellFormedUtf8(text);
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string m_problem;
};

}  // namespace

// Writes a value at its depth, as the manifest has always been laid out.
class JsonWriter {
public:
    // The caller writes the indent before a nested value; members go at 4 * (depth + 1) spaces and
    // the closing bracket at 4 * depth. A container always breaks its line, so an empty object at
    // depth 0 is "{\n}".
    static void Write(const Json& json, int depth, std::string& out) {
        const std::string closing(static_cast<std::size_t>(4 * depth), ' ');
        const std::string inner(static_cast<std::size_t>(4 * (depth + 1)), ' ');
        if (const auto* object = std::get_if<Json::Object>(&json.m_value)) {
            // Sorting a copy leaves the value's own order alone, and stable_sort keeps equal keys
            // in order, so operator[] still reads back the last one written.
            Json::Object sorted = *object;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            out += "{\n";
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                out += inner + Quoted(sorted[i].first) + ": ";
                Write(sorted[i].second, depth + 1, out);
                out += i + 1 < sorted.size() ? ",\n" : "\n";
            }
            out += closing + "}";
        } else if (const auto* array = std::get_if<Json::Array>(&json.m_value)) {
            out += "[\n";
            for (std::size_t i = 0; i < array->size(); ++i) {
                out += inner;
                Write((*array)[i], depth + 1, out);
                out += i + 1 < array->size() ? ",\n" : "\n";
            }
            out += closing + "]";
        } else if (const auto* text = std::get_if<std::string>(&json.m_value)) {
            out += Quoted(*text);
        } else if (const auto* number = std::get_if<std::int64_t>(&json.m_value)) {
            out += std::to_string(*number);
        } else if (const auto* flag = std::get_if<bool>(&json.m_value)) {
            out += *flag ? "true" : "false";
        } else {
            out += "null";
        }
    }
};

bool Json::Bool(bool otherwise) const {
    const auto* value = std::get_if<bool>(&m_value);
    return value != nullptr ? *value : otherwise;
}

std::int64_t Json::Number(std::int64_t otherwise) const {
    const auto* value = std::get_if<std::int64_t>(&m_value);
    return value != nullptr ? *value : otherwise;
}

std::string Json::String(const std::string& otherwise) const {
    const auto* value = std::get_if<std::string>(&m_value);
    return value != nullptr ? *value : otherwise;
}

const Json::Array& Json::Items() const {
    static const Array kNone;
    const auto* value = std::get_if<Array>(&m_value);
    return value != nullptr ? *value : kNone;
}

const Json& Json::operator[](std::string_view key) const {
    static const Json kNull;
    const auto* members = std::get_if<Object>(&m_value);
    if (members == nullptr) {
        return kNull;
    }
    // Searched from the end, so of the duplicate keys the reader kept, the last counts.
    const auto found = std::find_if(members->rbegin(), members->rend(), [&](const auto& m) { return m.first == key; });
    return found != members->rend() ? found->second : kNull;
}

std::string Json::Write() const {
    std::string out;
    JsonWriter::Write(*this, 0, out);
    return out + "\n";
}

Result<Json> ReadJson(std::string_view text) {
    return JsonReader(text).Document();
}
