/*
 * Turns a module's error code into the operator's text by searching a fixed table from start to
 * end. ResultText and IsKnownErrorCode both use the one lookup, Find, so a code is known exactly
 * when it has text. Only the low byte of the value is compared, so a whole result word can be
 * passed unchanged.
 */
#include "protocol/ResultCodes.h"

namespace {

// One row of the table: a code from ResultCodes.h and the text shown for it.
struct ErrorText {
    std::uint8_t code;
    const char* text;
};

// Find returns the first row whose code matches, and the codes are distinct constants, so each
// code has one text. A code with no row here gives "Fail" from ResultText and false from
// IsKnownErrorCode.
constexpr ErrorText kErrorTexts[] = {
    {ERR_VERIFY_NG, "Verify NG"},
    {ERR_IDENTIFY_NG, "Identify NG"},
    {ERR_TEMPLATE_ALREADY_EMPTY, "This Template is Already Empty"},
    {ERR_TEMPLATE_ALREADY_EXISTS, "Template of this ID Already Exist"},
    {ERR_ALL_TEMPLATES_EMPTY, "All Templates are Empty"},
    {ERR_NO_EMPTY_TEMPLATE, "Empty Template no Exist"},
    {ERR_NO_BROKEN_TEMPLATE, "Broken Template no Exist"},
    {ERR_INVALID_TEMPLATE_DATA, "Invalid Template Data"},
    {ERR_DUPLICATED_ID, "Duplicated ID : "},
    {ERR_TOO_FAST_SWIPING, "Too fast swiping"},
    {ERR_BAD_QUALITY_IMAGE, "Bad Quality Image"},
    {ERR_SMALL_LINE_IMAGE, "Small line Image"},
    {ERR_TIME_OUT, "Time Out"},
    {ERR_DEVICE_NOT_AUTHORIZED, "Device not authorized."},
    {ERR_FAIL_TO_GENERALIZE, "Fail to Generalize"},
    {ERR_CANCELED, "Canceled."},
    {ERR_INTERNAL, "Internal Error."},
    {ERR_MEMORY, "Memory Error "},
    {ERR_EXCEPTION, "Exception Error "},
    {ERR_INVALID_TEMPLATE_NO, "Invalid Template No"},
    {ERR_INVALID_SECURITY_LEVEL, "Invalid Security Level"},
    {ERR_INVALID_TIME_OUT_VALUE, "Invalid Time Out Value"},
    {ERR_DEVICE_ID_NOT_SET, "Device ID yet not set"},
    {ERR_INVALID_DUPLICATION_OPTION, "Invalid Duplication Check Option"},
    {ERR_INVALID_PARAMETER, "Invalid Parameter"},
    {ERR_NO_RELEASE_FINGER, "No Release Finger Fail"},
};

// Masks value to its low byte before comparing, so 0x0112 and 0x12 both find "Identify NG".
// Returns a pointer into the static table, which lives as long as the program, or null when no row
// matches.
const ErrorText* Find(unsigned value) {
    const auto code = static_cast<std::uint8_t>(value & 0xFF);
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

// An unknown code, 0 included, gives "Fail" rather than an empty string.
std::string ResultText(unsigned value) {
    const ErrorText* entry = Find(value);
    return entry != nullptr ? entry->text : "Fail";
}

// True exactly when ResultText would give something other than "Fail", since no row's text is
// "Fail".
bool IsKnownErrorCode(unsigned value) {
    return Find(value) != nullptr;
}
