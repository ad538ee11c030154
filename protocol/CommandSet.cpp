/*
 * Classifies command codes by receive time-out and gives each code its display name, taking names
 * from CommandTable and naming three further codes that have no row in it.
 */
#include "protocol/CommandSet.h"

bool UsesFingerCaptureTimeout(std::uint16_t code) {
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

const char* CommandName(std::uint16_t code) {
    for (const CommandRecord& record : CommandTable) {
        // The loop also visits the closing record {"", 0}, so the code != 0 test keeps code 0 from
        // matching it.
        if (record.code == code && code != 0) {
            return record.name;
        }
    }
    // SLED Control, FP Cancel and Test Connection are real codes with no row in the Command list,
    // so they are named here; every other code falls through to "".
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
