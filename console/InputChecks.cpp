/*
 * Checks the operator's parameters against fixed ranges and forms, each check giving the Refusal
 * to show or nullopt when the input is accepted. The numeric checks read their text through
 * CrtAtoi. That function reads leading digits and stops at the first non-digit, so "12ab" reads as
 * 12 and text with no leading digits reads as 0.
 */
#include "console/InputChecks.h"

#include <cctype>
#include <climits>

#include "console/PacketText.h"
#include "protocol/CommandSet.h"

namespace {

constexpr int kMaxSecurityLevel = 5;

// The same refusal text serves both password checks.
const char* const kPasswordRefusal = "Invalid Device Password. \nPlease input valid device password(length=14)!";

std::optional<Refusal> Warn(std::string text) {
    return Refusal{std::move(text), RefusalIcon::Warning};
}

bool StartsWithDigit(std::string_view text) {
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) != 0;
}

}  // namespace

// While reading digits, the value is capped at INT_MAX + 1, so a long digit string cannot overflow
// long long. When negated, that cap gives exactly INT_MIN, and a positive cap is clamped to
// INT_MAX below. For example, "-99999999999" gives INT_MIN and "99999999999" gives INT_MAX.
int CrtAtoi(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        value = value * 10 + (text[i] - '0');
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

// The first character must be a digit, so a sign or leading space is refused before parsing. More
// than four characters are refused even when the value is in range, as with "00012".
std::optional<Refusal> CheckTemplateNo(std::string_view param) {
    if (!StartsWithDigit(param)) {
        return Warn(Format("Please input a template number!(1~%d)", MAX_TEMPLATE_NO));
    }
    const int number = CrtAtoi(param);
    if (param.size() > 4 || number < 1 || number > MAX_TEMPLATE_NO) {
        return Warn(Format("Please input a template number again!(1~%d)", MAX_TEMPLATE_NO));
    }
    return std::nullopt;
}

std::optional<Refusal> CheckSecurityLevel(std::string_view param) {
    if (param.empty()) {
        return Warn(Format("Please input a security level!(1~%d)", kMaxSecurityLevel));
    }
    // Only one character from '1' to '5' passes, so "03" is refused.
    if (param.size() > 1 || param[0] < '1' || param[0] > '5') {
        return Warn(Format("Please input a security level again!(1~%d)", kMaxSecurityLevel));
    }
    return std::nullopt;
}

// Text with no leading digits reads as 0, which lies inside 0 to 60 and passes.
std::optional<Refusal> CheckFingerTimeOut(std::string_view param) {
    const int value = CrtAtoi(param);
    if (value < 0 || value > 60) {
        return Warn("Invalid Value. \nPlease input TImeOut(0-60)!");
    }
    return std::nullopt;
}

// "abc" reads as 0 and is refused; "12x" reads as 12 and passes.
std::optional<Refusal> CheckDeviceId(std::string_view param) {
    const int value = CrtAtoi(param);
    if (value < 1 || value > 254) {
        return Warn("Invalid Device ID. \nPlease input device ID(1-254)!");
    }
    return std::nullopt;
}

// The selection counts from zero, so indexes 0 to 4 pass and -1 is refused.
std::optional<Refusal> CheckBaudRateSelection(int selection) {
    if (selection + 1 < 1 || selection + 1 > 5) {
        return Warn("Invalid baudrate value!");
    }
    return std::nullopt;
}

// Only exactly "0" or "1" passes.
std::optional<Refusal> CheckDuplicationOption(std::string_view param) {
    if (param != "0" && param != "1") {
        return Warn("Please input 1 or 0 ");
    }
    return std::nullopt;
}

// An empty password passes here, while CheckAuthorizePassword needs exactly DEVICE_PASSWORD_SIZE
// characters.
std::optional<Refusal> CheckSetPassword(std::size_t length) {
    if (length != 0 && length != DEVICE_PASSWORD_SIZE) {
        return Warn(kPasswordRefusal);
    }
    return std::nullopt;
}

std::optional<Refusal> CheckAuthorizePassword(std::size_t length) {
    if (length != DEVICE_PASSWORD_SIZE) {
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

// This is the only check that refuses with the Error icon.
std::optional<Refusal> CheckEnrollStored(bool enrollStored) {
    if (!enrollStored) {
        return Refusal{"Please Run First Command 'Enroll And Store To RAM' .", RefusalIcon::Error};
    }
    return std::nullopt;
}
