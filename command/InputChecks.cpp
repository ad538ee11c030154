/*
 * Checks the operator's input for each command, giving a warning (or, for a missing enroll, an
 * error) Refusal or nothing. The texts are UTF-32, and numbers are read the way the C library's
 * atoi reads them, through CrtAtoi, so a text with no leading digits reads as 0. Each check stands
 * alone and keeps no state; TrimmedParameter is the step that makes a raw parameter into the
 * trimmed text the checks expect.
 */
#include "command/InputChecks.h"

#include <algorithm>
#include <climits>

#include "base/StringFormat.h"
#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"

namespace {

constexpr int kMaxSecurityLevel = 5;
// A password character must fit in one byte, that is, within Latin-1.
constexpr char32_t kLargestByte = 0xFF;

const char* const kPasswordRefusal = "Invalid Device Password. \nPlease input valid device password(length=14)!";

std::optional<Refusal> Warn(std::string text) {
    return Refusal{std::move(text), RefusalIcon::Warning, {}};
}

bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// White space as the C library and Unicode know it.
bool IsSpace(char32_t c) {
    // The range from tab to carriage return covers tab, line feed, vertical tab, form feed and
    // carriage return; the rest are the Unicode space characters.
    return (c >= U'\t' && c <= U'\r') || c == U' ' || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool StartsWithDigit(std::u32string_view text) {
    return !text.empty() && IsDigit(text.front());
}

bool IsPassword(std::u32string_view text) {
    return text.size() == DEVICE_PASSWORD_SIZE &&
           std::all_of(text.begin(), text.end(), [](char32_t c) { return c <= kLargestByte; });
}

}  // namespace

std::u32string TrimmedParameter(std::u32string_view text) {
    // first is the first character that is not space, and the reverse search's base() is one past
    // the last such character; for "  12 " that gives "12".
    const auto first = std::find_if_not(text.begin(), text.end(), IsSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsSpace).base();
    // When the text is empty or all space, first is not before last, and the result is an empty
    // string.
    return first < last ? std::u32string(first, last) : std::u32string();
}

int CrtAtoi(std::u32string_view text) {
    std::size_t i = 0;
    // Only ASCII white space is skipped here, so a parameter that begins with a no-break space
    // (0xA0) reads as 0.
    while (i < text.size() && text[i] <= 0x7F && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) {
        negative = text[i] == U'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - U'0');
        // The magnitude stops at INT_MAX + 1 so that no run of digits, however long, overflows the
        // long long. "-2147483648" still comes out as INT_MIN, and "3000000000" comes out as
        // INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    value = negative ? -value : value;
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

std::optional<Refusal> CheckTemplateNo(std::u32string_view param) {
    // A leading sign or space is refused here with the first text, before any number is read.
    if (!StartsWithDigit(param)) {
        return Warn(Format("Please input a template number!(1~%d)", MAX_TEMPLATE_NO));
    }
    const int number = CrtAtoi(param);
    // More than four characters is refused even when the value is in range: "00001" is refused and
    // "0001" is accepted. atoi stops at the first non-digit.
    if (param.size() > 4 || number < 1 || number > MAX_TEMPLATE_NO) {
        return Warn(Format("Please input a template number again!(1~%d)", MAX_TEMPLATE_NO));
    }
    return std::nullopt;
}

std::optional<Refusal> CheckSecurityLevel(std::u32string_view param) {
    if (param.empty()) {
        return Warn(Format("Please input a security level!(1~%d)", kMaxSecurityLevel));
    }
    // Exactly one character, '1' to '5'. The literal '5' has to stay equal to kMaxSecurityLevel.
    if (param.size() > 1 || param[0] < U'1' || param[0] > U'5') {
        return Warn(Format("Please input a security level again!(1~%d)", kMaxSecurityLevel));
    }
    return std::nullopt;
}

std::optional<Refusal> CheckFingerTimeOut(std::u32string_view param) {
    // A parameter with no digits reads as 0, which lies within 0-60 and so passes.
    const int value = CrtAtoi(param);
    if (value < 0 || value > 60) {
        return Warn("Invalid Value. \nPlease input TImeOut(0-60)!");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckDeviceId(std::u32string_view param) {
    // A parameter with no digits reads as 0 and is refused.
    const int value = CrtAtoi(param);
    if (value < 1 || value > 254) {
        return Warn("Invalid Device ID. \nPlease input device ID(1-254)!");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckBaudRateSelection(int selection) {
    // The box position is zero-based, so position p stands for baud-rate number p + 1.
    if (selection + 1 < BAUD_RATE_NUMBER_MIN || selection + 1 > BAUD_RATE_NUMBER_MAX) {
        return Warn("Invalid baudrate value!");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckDuplicationOption(std::u32string_view param) {
    // Only the exact texts "0" and "1" pass; "01" and "true" are refused.
    if (param != U"0" && param != U"1") {
        return Warn("Please input 1 or 0 ");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckSetPassword(std::u32string_view password) {
    // An empty password passes for Set. Any other must pass the same test that Authorize uses.
    if (!password.empty() && !IsPassword(password)) {
        return Warn(kPasswordRefusal);
    }
    return std::nullopt;
}

std::optional<Refusal> CheckAuthorizePassword(std::u32string_view password) {
    if (!IsPassword(password)) {
        return Warn(kPasswordRefusal);
    }
    return std::nullopt;
}

std::optional<Refusal> CheckWriteTemplatePath(std::string_view path) {
    if (path.empty()) {
        return Warn("Please select template data file!");
    }
    return std::nullopt;
}

std::optional<Refusal> CheckEnrollStored(bool enrollStored) {
    if (!enrollStored) {
        // Unlike the other checks, this refusal shows the error icon.
        return Refusal{"Please Run First Command 'Enroll And Store To RAM' .", RefusalIcon::Error, {}};
    }
    return std::nullopt;
}
