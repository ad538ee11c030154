#include "protocol/CommandSet.h"

const CommandRecord CommandTable[COMMAND_COUNT + 1] = {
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

bool IsFingerCaptureCode(std::uint16_t code) {
    switch (code) {
        case CMD_VERIFY:
        case CMD_IDENTIFY:
        case CMD_ENROLL:
        case CMD_ENROLL_ONE_TIME:
        case CMD_ENROLL_AND_STORE_IN_RAM:
        case CMD_GET_FEATURE_DATA_OF_CAPTURED_FP:
        case CMD_VERIFY_DOWNLOADED_FEATURE:
        case CMD_IDENTIFY_DOWNLOADED_FEATURE:
        case CMD_IDENTIFY_FREE:
            return true;
        default:
            return false;
    }
}

std::uint32_t ReceiveTimeoutFor(std::uint16_t code) {
    return IsFingerCaptureCode(code) ? FINGER_CAPTURE_TIMEOUT_MS : NORMAL_TIMEOUT_MS;
}

const char* CommandName(std::uint16_t code) {
    for (const CommandRecord& record : CommandTable) {
        if (record.code == code && code != 0) {
            return record.name;
        }
    }
    switch (code) {
        case CMD_SLED_CONTROL:
            return "SLED Control";
        case CMD_FP_CANCEL:
            return "FP Cancel";
        case CMD_TEST_CONNECTION:
            return "Test Connection";
        default:
            return "";
    }
}
