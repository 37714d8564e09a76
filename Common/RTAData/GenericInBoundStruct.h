#pragma once
// The inbound RTA image: what the module's controller tells the welding cell.
//
// A plain value record; copies are deep. Not thread-safe by itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/RTAData/GenericBitfieldByte.h"

struct GenericInBoundStruct_t {
    static constexpr size_t ARRAY_MESSAGE_SIZE = 64;
    static constexpr size_t MAX_PART_LABEL_SIZE = 32;
    // The defined bits of each byte; applied where the module's line is parsed, nowhere else.
    static constexpr uint8_t CONTROL_BYTE_0_BITMASK = 0x0F;
    static constexpr uint8_t CONTROL_BYTE_1_BITMASK = 0x0F;
    static constexpr uint8_t WPPM_RESETS_BITMASK = 0x0F;
    static constexpr uint8_t CELL_STATES_BITMASK = 0xFF;

    GenericBitfieldByte ControlByte0;
    GenericBitfieldByte ControlByte1;
    uint8_t JobID = 0;
    uint8_t PartID = 0;
    uint8_t SubID = 0;
    uint8_t StyleID = 0;
    uint16_t CurrentWeldID = 0;
    GenericBitfieldByte WPPMResets;
    uint8_t DowntimeReason = 0;
    GenericBitfieldByte CellState0;
    GenericBitfieldByte CellState1;
    GenericBitfieldByte CellState2;
    GenericBitfieldByte CellState3;

    // Writes the 64-byte array form into `outArray` (of `arraySize` bytes) from `startingIndex`
    // on and returns startingIndex + 64; returns 0 and writes nothing when it does not fit.
    size_t ToArray(uint8_t* outArray, size_t arraySize, size_t startingIndex) const;

    // Stores a label of at most MAX_PART_LABEL_SIZE characters; a longer one is refused (false)
    // and the old label stays.
    bool SetPartLabel(const std::string& value);
    std::string GetPartLabel() const { return PartLabel; }

    void CopyFrom(const GenericInBoundStruct_t& other);
    bool operator==(const GenericInBoundStruct_t& other) const;
    bool operator!=(const GenericInBoundStruct_t& other) const { return !(*this == other); }

    void PrintHex() const;

  private:
    std::string PartLabel;
};
