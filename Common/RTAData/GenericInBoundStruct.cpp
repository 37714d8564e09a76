/*
 * Lays the record out as a fixed-size byte image, and compares and prints records by that image.
 * ToArray defines the position of each field; equality and the hex print look at the first
 * kDefinedBytes only. A field added to the image therefore needs that constant raised too.
 */
#include "Common/RTAData/GenericInBoundStruct.h"

#include <cstring>

#include "Common/RTAData/ImageBytes.h"

using namespace RTAImage::detail;

namespace {
constexpr size_t kDefinedBytes = 14;  // the fields; the rest of the 64 bytes stays zero
}

size_t GenericInBoundStruct_t::ToArray(uint8_t* outArray, size_t arraySize, size_t startingIndex) const {
    // Returns 0 with nothing written on refusal; success returns the index after the image, so the
    // next one can follow there.
    if (outArray == nullptr || !fits(arraySize, startingIndex, ARRAY_MESSAGE_SIZE)) {
        return 0;
    }
    uint8_t* out = outArray + startingIndex;
    // Clears the whole image first, which is what leaves bytes 14 onwards zero.
    std::memset(out, 0, ARRAY_MESSAGE_SIZE);
    out[0] = ControlByte0.ToUint8();
    out[1] = ControlByte1.ToUint8();
    out[2] = JobID;
    out[3] = PartID;
    out[4] = SubID;
    out[5] = StyleID;
    // Takes bytes 6 and 7, so the next field starts at 8.
    putU16(out + 6, CurrentWeldID);
    out[8] = WPPMResets.ToUint8();
    out[9] = DowntimeReason;
    out[10] = CellState0.ToUint8();
    out[11] = CellState1.ToUint8();
    out[12] = CellState2.ToUint8();
    out[13] = CellState3.ToUint8();
    return startingIndex + ARRAY_MESSAGE_SIZE;
}

bool GenericInBoundStruct_t::SetPartLabel(const std::string& value) {
    return setLabel(PartLabel, value, MAX_PART_LABEL_SIZE);
}

void GenericInBoundStruct_t::CopyFrom(const GenericInBoundStruct_t& other) {
    if (&other != this) {
        *this = other;
    }
}

bool GenericInBoundStruct_t::operator==(const GenericInBoundStruct_t& other) const {
    return sameImage(*this, other, kDefinedBytes);
}

void GenericInBoundStruct_t::PrintHex() const {
    uint8_t bytes[ARRAY_MESSAGE_SIZE];
    ToArray(bytes, sizeof bytes, 0);
    printHex("Input", bytes, kDefinedBytes, PartLabel);
}
