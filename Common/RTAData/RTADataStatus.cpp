/*
 * Turns a status number into readable text through a table indexed by the enum's values, so the
 * table must keep the enum's order.
 */
#include "Common/RTAData/RTADataStatus.h"

#include <array>

std::string RTADataStatusToString(unsigned value) {
    static const std::array<const char*, 9> kNames = {
        "NO_ERROR",
        "WRONG_HEADER_RECEIVED",
        "WRONG_NUMBER_OF_INPUT_BYTES_RECEIVED",
        "WRONG_NUMBER_OF_OUTPUT_BYTES_RECEIVED",
        "WRONG_NUMBER_OF_BYTES_RECEIVED",
        "NO_DATA_RECEIVED_FROM_RTA_MODULE_YET",
        "RTA_MODULE_INTERFACE_SERVER_IS_DOWN",
        "NO_CLIENT_CONNECTION",
        "UINT_NOT_A_VALID_STATUS",
    };
    // The last entry is also the fallback, so a new name must go in before it.
    const char* name = value < kNames.size() ? kNames[value] : kNames.back();
    return std::to_string(value) + " -- RTADataStatus::" + name;
}
