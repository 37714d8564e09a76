#pragma once
// The RTA gateway module's two images and the state of the link to it.
//
// A plain value record; copies are deep. Not thread-safe by itself: its owners guard it.

#include <cstddef>

#include "Common/RTAData/GenericInBoundStruct.h"
#include "Common/RTAData/GenericOutBoundStruct.h"
#include "Common/RTAData/RTADataStatus.h"

struct RTAData {
    static constexpr size_t LAST_INDEX_OF_UNUSED_OUTPUT_BYTES = 31;

    RTADataStatus status = RTADataStatus::RTA_MODULE_INTERFACE_SERVER_IS_DOWN;
    GenericInBoundStruct_t input;
    GenericOutBoundStruct_t output;

    void CopyFrom(const RTAData& other) {
        if (&other != this) {
            *this = other;
        }
    }
    bool operator==(const RTAData& other) const {
        return status == other.status && input == other.input && output == other.output;
    }
    bool operator!=(const RTAData& other) const { return !(*this == other); }

    void PrintHex() const;
};
