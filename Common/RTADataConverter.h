#pragma once
// The word layout in which the RTA images travel on the bus, both ways. EipGateway and the PC
// bridge must agree on it, so both compile this one converter in.
//
// Each word is packed little end first (the first field named takes the lowest bits) and
// carried as the 32-bit pattern of the payload's int, so a word with its top bit set is a
// negative number on the bus. Stateless; every function is safe from any thread.

#include "Common/RTAData/RTAData.h"
#include "EventTypes.h"

class RTADataConverter {
  public:
    static void Convert(const GenericOutBoundStruct_t& record, Kelvane::RtaModuleOutBoundData& words);
    static void Convert(const GenericInBoundStruct_t& record, Kelvane::RtaModuleInBoundData& words);
    // Both images into new nested payloads, and the status; the outer base fields stay.
    static void Convert(const RTAData& data, Kelvane::RtaModuleData& payload);
    // A label over 32 characters leaves the record's old one; the masks are never applied.
    static void Convert(Kelvane::RtaModuleInBoundData& words, GenericInBoundStruct_t& record);
    static void Convert(Kelvane::RtaModuleOutBoundData& words, GenericOutBoundStruct_t& record);
    static void Convert(Kelvane::RtaModuleData& payload, RTAData& data);
    // 0..7 as they are; 8 and above UINT_NOT_A_VALID_STATUS.
    static void Convert(unsigned value, RTADataStatus& status);
};
