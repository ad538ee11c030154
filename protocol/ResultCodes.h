#pragma once

#include <cstdint>
#include <string>

// Error codes travel in the low byte of a failed response's result value (offset 8).
inline constexpr std::uint8_t ERR_VERIFY_NG = 0x11;
inline constexpr std::uint8_t ERR_IDENTIFY_NG = 0x12;
inline constexpr std::uint8_t ERR_TEMPLATE_ALREADY_EMPTY = 0x13;
inline constexpr std::uint8_t ERR_TEMPLATE_ALREADY_EXISTS = 0x14;
inline constexpr std::uint8_t ERR_ALL_TEMPLATES_EMPTY = 0x15;
inline constexpr std::uint8_t ERR_NO_EMPTY_TEMPLATE = 0x16;
inline constexpr std::uint8_t ERR_NO_BROKEN_TEMPLATE = 0x17;
inline constexpr std::uint8_t ERR_INVALID_TEMPLATE_DATA = 0x18;
inline constexpr std::uint8_t ERR_DUPLICATED_ID = 0x19;
inline constexpr std::uint8_t ERR_TOO_FAST_SWIPING = 0x20;
inline constexpr std::uint8_t ERR_BAD_QUALITY_IMAGE = 0x21;
inline constexpr std::uint8_t ERR_SMALL_LINE_IMAGE = 0x22;
inline constexpr std::uint8_t ERR_TIME_OUT = 0x23;
inline constexpr std::uint8_t ERR_DEVICE_NOT_AUTHORIZED = 0x24;
inline constexpr std::uint8_t ERR_FAIL_TO_GENERALIZE = 0x30;
inline constexpr std::uint8_t ERR_CANCELED = 0x41;
inline constexpr std::uint8_t ERR_INTERNAL = 0x50;
inline constexpr std::uint8_t ERR_MEMORY = 0x51;
inline constexpr std::uint8_t ERR_EXCEPTION = 0x52;
inline constexpr std::uint8_t ERR_INVALID_TEMPLATE_NO = 0x60;
inline constexpr std::uint8_t ERR_INVALID_SECURITY_LEVEL = 0x61;
inline constexpr std::uint8_t ERR_INVALID_TIME_OUT_VALUE = 0x62;
inline constexpr std::uint8_t ERR_DEVICE_ID_NOT_SET = 0x64;
inline constexpr std::uint8_t ERR_INVALID_DUPLICATION_OPTION = 0x65;
inline constexpr std::uint8_t ERR_INVALID_PARAMETER = 0x70;
inline constexpr std::uint8_t ERR_NO_RELEASE_FINGER = 0x71;

// Result values of a successful response that are prompts rather than results.
inline constexpr std::uint16_t PROGRESS_INPUT_FINGER = 0xFFF1;
inline constexpr std::uint16_t PROGRESS_TWO_MORE = 0xFFF2;
inline constexpr std::uint16_t PROGRESS_ONE_MORE = 0xFFF3;
inline constexpr std::uint16_t PROGRESS_RELEASE_FINGER = 0xFFF4;

// Low byte of the result value: the downloaded templates were taken and a finger is awaited.
inline constexpr std::uint8_t STATUS_DOWNLOAD_SUCCESS = 0xA1;

inline bool IsProgressValue(std::uint16_t value) {
    return value >= PROGRESS_INPUT_FINGER && value <= PROGRESS_RELEASE_FINGER;
}

// The operator's text for an error code; only the low 8 bits of value count. Unknown codes give "Fail".
std::string ResultText(unsigned value);
// Whether the low 8 bits of value are one of the named error codes.
bool IsKnownErrorCode(unsigned value);
