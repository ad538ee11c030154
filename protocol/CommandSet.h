#pragma once

#include <cstdint>

// The module's command codes, the Command list in screen order, and the receive time-out classes.

inline constexpr std::uint16_t CMD_VERIFY = 0x0101;
inline constexpr std::uint16_t CMD_IDENTIFY = 0x0102;
inline constexpr std::uint16_t CMD_ENROLL = 0x0103;
inline constexpr std::uint16_t CMD_ENROLL_ONE_TIME = 0x0104;
inline constexpr std::uint16_t CMD_CLEAR_TEMPLATE = 0x0105;
inline constexpr std::uint16_t CMD_CLEAR_ALL_TEMPLATE = 0x0106;
inline constexpr std::uint16_t CMD_GET_EMPTY_ID = 0x0107;
inline constexpr std::uint16_t CMD_GET_TEMPLATE_STATUS = 0x0108;
inline constexpr std::uint16_t CMD_GET_BROKEN_TEMPLATE = 0x0109;
inline constexpr std::uint16_t CMD_READ_TEMPLATE = 0x010A;
inline constexpr std::uint16_t CMD_WRITE_TEMPLATE = 0x010B;
inline constexpr std::uint16_t CMD_SET_SECURITY_LEVEL = 0x010C;
inline constexpr std::uint16_t CMD_GET_SECURITY_LEVEL = 0x010D;
inline constexpr std::uint16_t CMD_SET_FINGER_TIME_OUT = 0x010E;
inline constexpr std::uint16_t CMD_GET_FINGER_TIME_OUT = 0x010F;
inline constexpr std::uint16_t CMD_SET_DEVICE_ID = 0x0110;
inline constexpr std::uint16_t CMD_GET_DEVICE_ID = 0x0111;
inline constexpr std::uint16_t CMD_GET_FW_VERSION = 0x0112;
inline constexpr std::uint16_t CMD_FINGER_DETECT = 0x0113;
inline constexpr std::uint16_t CMD_SET_BAUDRATE = 0x0114;
inline constexpr std::uint16_t CMD_SET_DUPLICATION_CHECK = 0x0115;
inline constexpr std::uint16_t CMD_GET_DUPLICATION_CHECK = 0x0116;
inline constexpr std::uint16_t CMD_ENTER_STANDBY_MODE = 0x0117;
inline constexpr std::uint16_t CMD_ENROLL_AND_STORE_IN_RAM = 0x0118;
inline constexpr std::uint16_t CMD_GET_ENROLL_DATA = 0x0119;
inline constexpr std::uint16_t CMD_GET_FEATURE_DATA_OF_CAPTURED_FP = 0x011A;
inline constexpr std::uint16_t CMD_VERIFY_DOWNLOADED_FEATURE = 0x011B;
inline constexpr std::uint16_t CMD_IDENTIFY_DOWNLOADED_FEATURE = 0x011C;
inline constexpr std::uint16_t CMD_GET_DEVICE_NAME = 0x0121;
inline constexpr std::uint16_t CMD_SLED_CONTROL = 0x0124;
inline constexpr std::uint16_t CMD_IDENTIFY_FREE = 0x0125;
inline constexpr std::uint16_t CMD_SET_DEVICE_PASSWORD = 0x0126;
inline constexpr std::uint16_t CMD_AUTHORIZE_DEVICE_PASSWORD = 0x0127;
inline constexpr std::uint16_t CMD_GET_ENROLL_COUNT = 0x0128;
inline constexpr std::uint16_t CMD_FP_CANCEL = 0x0130;
inline constexpr std::uint16_t CMD_TEST_CONNECTION = 0x0150;
inline constexpr std::uint16_t CMD_ENTER_ISP_MODE = 0x0171;
inline constexpr std::uint16_t CMD_CLEAR_DEVICE_PASSWORD = 0x0172;

inline constexpr int MAX_TEMPLATE_NO = 3000;
inline constexpr std::uint16_t DEVICE_PASSWORD_SIZE = 14;

struct CommandRecord {
    char name[64];
    std::uint16_t code;
};

inline constexpr int COMMAND_COUNT = 35;

// The Command list in screen order; the position of a row is the command index of the form and the
// dispatcher. A last record with code 0 ends the table and is not an entry.
inline constexpr CommandRecord CommandTable[COMMAND_COUNT + 1] = {
    {"Verify", CMD_VERIFY},
    {"Identify", CMD_IDENTIFY},
    {"Identify Free", CMD_IDENTIFY_FREE},
    {"Enroll", CMD_ENROLL},
    {"Enroll One Time", CMD_ENROLL_ONE_TIME},
    {"Clear Template", CMD_CLEAR_TEMPLATE},
    {"Clear All Template", CMD_CLEAR_ALL_TEMPLATE},
    {"Get Empty ID", CMD_GET_EMPTY_ID},
    {"Get Enroll Count", CMD_GET_ENROLL_COUNT},
    {"Get Template Status", CMD_GET_TEMPLATE_STATUS},
    {"Get Broken Template", CMD_GET_BROKEN_TEMPLATE},
    {"Read Template", CMD_READ_TEMPLATE},
    {"Write Template", CMD_WRITE_TEMPLATE},
    {"Set Security Level", CMD_SET_SECURITY_LEVEL},
    {"Get Security Level", CMD_GET_SECURITY_LEVEL},
    {"Set Finger Time Out", CMD_SET_FINGER_TIME_OUT},
    {"Get Finger Time Out", CMD_GET_FINGER_TIME_OUT},
    {"Set Device ID", CMD_SET_DEVICE_ID},
    {"Get Device ID", CMD_GET_DEVICE_ID},
    {"Get F/W Version", CMD_GET_FW_VERSION},
    {"Finger Detect", CMD_FINGER_DETECT},
    {"Set BaudRate", CMD_SET_BAUDRATE},
    {"Set Duplication Check", CMD_SET_DUPLICATION_CHECK},
    {"Get Duplication Check", CMD_GET_DUPLICATION_CHECK},
    {"Entering Standby Mode", CMD_ENTER_STANDBY_MODE},
    {"Enroll And Store in RAM", CMD_ENROLL_AND_STORE_IN_RAM},
    {"Get Enroll Data", CMD_GET_ENROLL_DATA},
    {"Get Feature Data of Captured FP", CMD_GET_FEATURE_DATA_OF_CAPTURED_FP},
    {"Verify Downloaded Feature with Captured FP", CMD_VERIFY_DOWNLOADED_FEATURE},
    {"Identify Downloaded Feature with Captured FP", CMD_IDENTIFY_DOWNLOADED_FEATURE},
    {"Get Device Name", CMD_GET_DEVICE_NAME},
    {"Set Device Password", CMD_SET_DEVICE_PASSWORD},
    {"Authorize Device Password", CMD_AUTHORIZE_DEVICE_PASSWORD},
    {"Enter ISP Mode", CMD_ENTER_ISP_MODE},
    {"Clear Device Password", CMD_CLEAR_DEVICE_PASSWORD},
    {"", 0},
};

// The position of a code in the Command list; -1 for a code outside it.
constexpr int CommandIndexOf(std::uint16_t code) {
    for (int index = 0; index < COMMAND_COUNT; ++index) {
        if (CommandTable[index].code == code) {
            return index;
        }
    }
    return -1;
}

inline constexpr std::uint32_t NORMAL_TIMEOUT_MS = 15000;          // every write, and most reads
inline constexpr std::uint32_t FINGER_CAPTURE_TIMEOUT_MS = 61000;  // reads while the module waits for a finger

// The codes whose receives wait the finger-capture time-out: the module may be waiting for a finger.
bool UsesFingerCaptureTimeout(std::uint16_t code);
// The Command list name of a code, or a name for the three codes outside it; "" for an unknown code.
const char* CommandName(std::uint16_t code);
