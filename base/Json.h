#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/Result.h"

// JSON for the files Quillon writes and reads back: objects, arrays, strings, whole numbers, true, false and
// null. Written indented by four spaces with the keys of an object in the order of their bytes, and text
// as UTF-8 where a byte outside a well-formed sequence stands as U+FFFD: the layout of every backup
// manifest written so far.
class Json {
public:
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;

    Json() = default;                                            // null
    Json(bool value) : m_value(value) {}                         // NOLINT(google-explicit-constructor): a value is JSON
    Json(int value) : m_value(std::int64_t{value}) {}            // NOLINT(google-explicit-constructor)
    Json(std::int64_t value) : m_value(value) {}                 // NOLINT(google-explicit-constructor)
    Json(std::uint32_t value) : m_value(std::int64_t{value}) {}  // NOLINT(google-explicit-constructor)
    Json(std::string value) : m_value(std::move(value)) {}       // NOLINT(google-explicit-constructor)
    Json(const char* value) : m_value(std::string(value)) {}     // NOLINT(google-explicit-constructor)
    Json(Array value) : m_value(std::move(value)) {}             // NOLINT(google-explicit-constructor)
    Json(Object value) : m_value(std::move(value)) {}            // NOLINT(google-explicit-constructor)

    bool IsNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool IsNumber() const { return std::holds_alternative<std::int64_t>(m_value); }
    bool IsArray() const { return std::holds_alternative<Array>(m_value); }

    // The value as that type, or `otherwise` when it is another.
    bool Bool(bool otherwise = false) const;
    std::int64_t Number(std::int64_t otherwise = 0) const;
    std::string String(const std::string& otherwise = {}) const;
    // Empty when it is no array.
    const Array& Items() const;
    // A member of an object; null when there is none (or this is no object). The last of equal keys counts.
    const Json& operator[](std::string_view key) const;

    // The document as it is written to a file, ending in a newline.
    std::string Write() const;

private:
    friend class JsonWriter;

    std::variant<std::monostate, bool, std::int64_t, std::string, Array, Object> m_value;
};

// Reads a whole document; the reason, with the byte it stopped at, when it is not JSON of the kinds above.
Result<Json> ReadJson(std::string_view text);
