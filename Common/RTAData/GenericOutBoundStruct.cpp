/*
 * Converts the outbound record to its 64-byte array form and back, writes it as the module's text
 * line, and compares and dumps it. ToArray and FromArray must mirror each other offset by offset,
 * while SerializeToString keeps its own list of the same fields. Equality and the hex dump both
 * work on what ToArray writes. The part label is not in the array form, so it is compared and
 * printed separately.
 */
#include "Common/RTAData/GenericOutBoundStruct.h"

#include <cstring>

#include "Common/RTAData/ImageBytes.h"

using namespace RTAImage::detail;

namespace {
// ArcDuration starts at offset 40 and takes four bytes, so 40 + 4 = 44. Comparison and dump stop
// here; a field placed at 44 or later is ignored by both until this is raised.
constexpr size_t kDefinedBytes = 44;  // up to and including ArcDuration
}

size_t GenericOutBoundStruct_t::ToArray(uint8_t* outArray, size_t arraySize, size_t startingIndex) const {
    if (outArray == nullptr || !fits(arraySize, startingIndex, ARRAY_MESSAGE_SIZE)) {
        return 0;
    }
    uint8_t* out = outArray + startingIndex;
    // Clears the whole block first, so that the bytes no field fills (22..31 and 44..63) do not
    // keep what the caller's buffer held. PrintHex relies on this, as it passes an uninitialised
    // array.
    std::memset(out, 0, ARRAY_MESSAGE_SIZE);
    out[0] = ControlByte0.ToUint8();
    out[1] = ControlByte1.ToUint8();
    out[2] = ControlByte2.ToUint8();
    out[3] = WeldConfidence;
    out[4] = ActivePartGroup;
    out[5] = ActivePartID;
    out[6] = ActivePartSubID;
    out[7] = ActiveStyleID;
    // Low byte first: a CurrentWeldID of 0x1234 puts 0x34 at offset 8 and 0x12 at 9.
    putU16(out + 8, CurrentWeldID);
    putU16(out + 10, NextWeldID);
    out[12] = WhoLoggedIn;
    out[13] = Reserved;
    out[14] = PartResult0.ToUint8();
    out[15] = PartResult1.ToUint8();
    out[16] = WeldResult0.ToUint8();
    out[17] = WeldResult1.ToUint8();
    out[18] = WeldResult2.ToUint8();
    out[19] = WeldResult3.ToUint8();
    out[20] = WeldResult4.ToUint8();
    out[21] = WeldFaults.ToUint8();
    // 22..31: the unused output bytes, left zero.
    putU16(out + 32, AvgCurrent);
    putU16(out + 34, AvgVoltage);
    putU16(out + 36, AvgWFS);
    putU16(out + 38, AvgGasflow);
    putU32(out + 40, ArcDuration);
    return startingIndex + ARRAY_MESSAGE_SIZE;
}

bool GenericOutBoundStruct_t::FromArray(const uint8_t* inArray, size_t arraySize, size_t startingIndex) {
    // Asks for the full 64 bytes although the last one read is at offset 43, so a cut-off array is
    // refused before any field changes.
    if (inArray == nullptr || !fits(arraySize, startingIndex, ARRAY_MESSAGE_SIZE)) {
        return false;
    }
    const uint8_t* in = inArray + startingIndex;
    ControlByte0.AssignBitsFromUint8(in[0]);
    ControlByte1.AssignBitsFromUint8(in[1]);
    ControlByte2.AssignBitsFromUint8(in[2]);
    WeldConfidence = in[3];
    ActivePartGroup = in[4];
    ActivePartID = in[5];
    ActivePartSubID = in[6];
    ActiveStyleID = in[7];
    CurrentWeldID = getU16(in + 8);
    NextWeldID = getU16(in + 10);
    WhoLoggedIn = in[12];
    Reserved = in[13];
    PartResult0.AssignBitsFromUint8(in[14]);
    PartResult1.AssignBitsFromUint8(in[15]);
    WeldResult0.AssignBitsFromUint8(in[16]);
    WeldResult1.AssignBitsFromUint8(in[17]);
    WeldResult2.AssignBitsFromUint8(in[18]);
    WeldResult3.AssignBitsFromUint8(in[19]);
    WeldResult4.AssignBitsFromUint8(in[20]);
    WeldFaults.AssignBitsFromUint8(in[21]);
    AvgCurrent = getU16(in + 32);
    AvgVoltage = getU16(in + 34);
    AvgWFS = getU16(in + 36);
    AvgGasflow = getU16(in + 38);
    ArcDuration = getU32(in + 40);
    return true;
}

std::string GenericOutBoundStruct_t::SerializeToString(const std::string& header,
                                                       const std::string& delimiter,
                                                       const std::string& terminator) const {
    // The order here is the line's format. Weld IDs go out as low byte then high byte, so 300
    // becomes 44 and 1; the averages go out as whole 16-bit numbers; ArcDuration goes out as low
    // half then high half, so 70000 becomes 4464 and 1.
    const unsigned numbers[] = {
        ControlByte0.ToUint8(),
        ControlByte1.ToUint8(),
        ControlByte2.ToUint8(),
        WeldConfidence,
        ActivePartGroup,
        ActivePartID,
        ActivePartSubID,
        ActiveStyleID,
        CurrentWeldID & 0xFFu,
        static_cast<unsigned>(CurrentWeldID) >> 8u,
        NextWeldID & 0xFFu,
        static_cast<unsigned>(NextWeldID) >> 8u,
        WhoLoggedIn,
        Reserved,
        PartResult0.ToUint8(),
        PartResult1.ToUint8(),
        WeldResult0.ToUint8(),
        WeldResult1.ToUint8(),
        WeldResult2.ToUint8(),
        WeldResult3.ToUint8(),
        WeldResult4.ToUint8(),
        WeldFaults.ToUint8(),
        AvgCurrent,
        AvgVoltage,
        AvgWFS,
        AvgGasflow,
        ArcDuration & 0xFFFFu,
        ArcDuration >> 16u,
    };
    std::string line = header;
    for (unsigned number : numbers) {
        line += std::to_string(number);
        // The last number gets a delimiter too, which separates it from the label.
        line += delimiter;
    }
    line += PartLabel;
    line += terminator;
    return line;
}

bool GenericOutBoundStruct_t::SetPartLabel(const std::string& value) {
    return setLabel(PartLabel, value, MAX_PART_LABEL_SIZE);
}

void GenericOutBoundStruct_t::CopyFrom(const GenericOutBoundStruct_t& other) {
    if (&other != this) {
        *this = other;
    }
}

bool GenericOutBoundStruct_t::operator==(const GenericOutBoundStruct_t& other) const {
    return sameImage(*this, other, kDefinedBytes);
}

void GenericOutBoundStruct_t::PrintHex() const {
    uint8_t bytes[ARRAY_MESSAGE_SIZE];
    // The buffer is exactly one array form long and starts at 0, so ToArray cannot refuse and its
    // result needs no check.
    ToArray(bytes, sizeof bytes, 0);
    printHex("Output", bytes, kDefinedBytes, PartLabel);
}
