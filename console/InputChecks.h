#pragma once

#include <optional>
#include <string>
#include <string_view>

// The checks of the operator's input, each giving the refusal to show, or nothing when the input is
// accepted. The parameter has been trimmed already.

enum class RefusalIcon { Warning, Error };

struct Refusal {
    std::string text;
    RefusalIcon icon = RefusalIcon::Warning;
};

// The C library's atoi: leading white space, an optional sign, digits up to the first non-digit;
// 0 when there are none. Out-of-range values are clamped rather than undefined.
int CrtAtoi(std::string_view text);

std::optional<Refusal> CheckTemplateNo(std::string_view param);
std::optional<Refusal> CheckSecurityLevel(std::string_view param);
std::optional<Refusal> CheckFingerTimeOut(std::string_view param);
std::optional<Refusal> CheckDeviceId(std::string_view param);
std::optional<Refusal> CheckBaudRateSelection(int selection);
std::optional<Refusal> CheckDuplicationOption(std::string_view param);
std::optional<Refusal> CheckSetPassword(std::size_t length);
std::optional<Refusal> CheckAuthorizePassword(std::size_t length);
std::optional<Refusal> CheckWriteTemplatePath(std::string_view path);
std::optional<Refusal> CheckEnrollStored(bool enrollStored);
