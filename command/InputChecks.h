#pragma once

#include <optional>
#include <string>
#include <string_view>

// The checks of the operator's input, each giving the refusal to show, or nothing when the input is
// accepted. Texts are checked character by character, whatever their encoding was.

enum class RefusalIcon { Warning, Error };

struct Refusal {
    std::string text;
    RefusalIcon icon = RefusalIcon::Warning;
    std::string detail;  // why, in the operator's words, where the text alone does not say
};

// What a command's checks look at when S E N D is pressed.
struct CommandInput {
    std::u32string param;       // the parameter, trimmed
    int baudSelection = -1;     // the position chosen in the baud-rate box
    bool enrollStored = false;  // "Enroll And Store in RAM" has succeeded since the last other command
    std::string templatePath;   // the first template file
};

using Check = std::optional<Refusal> (*)(const CommandInput& input);

// The parameter without white space at either end.
std::u32string TrimmedParameter(std::u32string_view text);

// The C library's atoi: leading white space, an optional sign, digits up to the first non-digit;
// 0 when there are none. Out-of-range values are clamped rather than undefined.
int CrtAtoi(std::u32string_view text);

std::optional<Refusal> CheckTemplateNo(std::u32string_view param);
std::optional<Refusal> CheckSecurityLevel(std::u32string_view param);
std::optional<Refusal> CheckFingerTimeOut(std::u32string_view param);
std::optional<Refusal> CheckDeviceId(std::u32string_view param);
std::optional<Refusal> CheckBaudRateSelection(int selection);
std::optional<Refusal> CheckDuplicationOption(std::u32string_view param);
// A device password is fourteen characters that each travel as one byte (Latin-1); Set also takes none.
std::optional<Refusal> CheckSetPassword(std::u32string_view password);
std::optional<Refusal> CheckAuthorizePassword(std::u32string_view password);
std::optional<Refusal> CheckWriteTemplatePath(std::string_view path);
std::optional<Refusal> CheckEnrollStored(bool enrollStored);
