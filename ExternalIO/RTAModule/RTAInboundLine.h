#pragma once
// The RTA gateway module's inbound line, parsed from one received buffer.
//
// Line: the raw byte 0xAA, 14 decimal fields of at most 3 characters each followed by ',', two
// skipped fields each followed by ',', a part label of up to 32 characters, then CR LF.
//
// The parser is a pure function over the bytes received: it never looks past `count` (nor past
// a NUL byte, where the text ends), logs nothing and changes nothing. A line is only taken when
// its label ends in CR or LF inside the buffer: a full 1500-byte read without a terminator is
// refused, not scanned beyond its end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/RTAData/GenericInBoundStruct.h"
#include "Common/RTAData/RTADataStatus.h"

constexpr uint8_t kRTALineHeader = 0xAA;
constexpr size_t kRTAInboundFieldCount = 14;
constexpr size_t kRTAMaxDigitsPerField = 3;
constexpr size_t kRTASkippedFieldCount = 2;
constexpr size_t kRTALabelCharactersRead = 32;
// Label characters 23 to 32 are read and dropped: the module's array has no room for them.
constexpr size_t kRTALabelCharactersKept = 22;

enum class RTALineError {
    None,
    WrongHeader,   // the first byte is not 0xAA
    TooFewFields,  // the text ended before the 14th field
    LabelTooLong,  // 32 label characters and no CR or LF after them
    NoTerminator,  // the text ended before the label's CR or LF
};

struct RTAInboundLine {
    // NO_ERROR, WRONG_HEADER_RECEIVED or WRONG_NUMBER_OF_BYTES_RECEIVED.
    RTADataStatus status = RTADataStatus::NO_ERROR;
    RTALineError error = RTALineError::None;
    bool fieldsRead = false;  // the 14 fields below are valid (even if the line is not taken)
    std::array<uint8_t, kRTAInboundFieldCount> fields{};
    bool skippedFieldsCutShort = false;  // CR or LF came before the second skipped ','
    bool labelRead = false;
    std::string label;  // the kept characters, at most 22
    // Fields and label read: the module is answered.
    bool taken() const { return fieldsRead && labelRead; }
};

RTAInboundLine parseRTAInboundLine(const uint8_t* data, size_t count);

// Puts the 14 fields into the inbound record with the record's masks; the label is not touched.
void applyRTAInboundFields(const std::array<uint8_t, kRTAInboundFieldCount>& fields,
                           GenericInBoundStruct_t& record);
