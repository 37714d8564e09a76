#pragma once
// The state of the link between EipGateway and the RTA gateway module.

#include <cstdint>
#include <string>

enum class RTADataStatus : uint8_t {
    NO_ERROR = 0,
    WRONG_HEADER_RECEIVED = 1,
    WRONG_NUMBER_OF_INPUT_BYTES_RECEIVED = 2,
    WRONG_NUMBER_OF_OUTPUT_BYTES_RECEIVED = 3,
    WRONG_NUMBER_OF_BYTES_RECEIVED = 4,
    NO_DATA_RECEIVED_FROM_RTA_MODULE_YET = 5,
    RTA_MODULE_INTERFACE_SERVER_IS_DOWN = 6,
    NO_CLIENT_CONNECTION = 7,
    UINT_NOT_A_VALID_STATUS = 8,
};

// "6 -- RTADataStatus::RTA_MODULE_INTERFACE_SERVER_IS_DOWN"; every value of 8 or more is named
// UINT_NOT_A_VALID_STATUS but keeps its own number.
std::string RTADataStatusToString(unsigned value);
inline std::string RTADataStatusToString(RTADataStatus status) {
    return RTADataStatusToString(static_cast<unsigned>(status));
}
