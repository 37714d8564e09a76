#pragma once
// The outbound RTA image: what the welding cell tells the module's controller.
//
// A plain value record; copies are deep. Not thread-safe by itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/RTAData/GenericBitfieldByte.h"

struct GenericOutBoundStruct_t {
    static constexpr size_t ARRAY_MESSAGE_SIZE = 64;
    static constexpr size_t MAX_PART_LABEL_SIZE = 32;
    static constexpr size_t NUMBER_OF_UNUSED_OUTPUT_BYTES = 10;
    static constexpr size_t INDEX_OF_FIRST_FAULT_BYTE = 14;
    static constexpr size_t INDEX_OF_LAST_FAULT_BYTE = 21;
    // The defined bits of each byte; documentation for the peers, applied by no operation.
    static constexpr uint8_t CONTROL_BYTE_0_BITMASK = 0x7F;
    static constexpr uint8_t CONTROL_BYTE_1_BITMASK = 0x3F;
    static constexpr uint8_t CONTROL_BYTE_2_BITMASK = 0x07;
    static constexpr uint8_t PART_RESULT_0_BITMASK = 0xFF;
    static constexpr uint8_t PART_RESULT_1_BITMASK = 0x03;
    static constexpr uint8_t WELD_RESULT_0_BITMASK = 0xFF;
    static constexpr uint8_t WELD_RESULT_1_BITMASK = 0x03;
    static constexpr uint8_t WELD_RESULT_2_BITMASK = 0xFF;
    static constexpr uint8_t WELD_RESULT_3_BITMASK = 0x3F;
    static constexpr uint8_t WELD_RESULT_4_BITMASK = 0xFF;
    static constexpr uint8_t WELD_FAULTS_BITMASK = 0x0F;

    GenericBitfieldByte ControlByte0;
    GenericBitfieldByte ControlByte1;
    GenericBitfieldByte ControlByte2;
    uint8_t WeldConfidence = 0;
    uint8_t ActivePartGroup = 0;
    uint8_t ActivePartID = 0;
    uint8_t ActivePartSubID = 0;
    uint8_t ActiveStyleID = 0;
    uint16_t CurrentWeldID = 0;
    uint16_t NextWeldID = 0;
    uint8_t WhoLoggedIn = 0;
    uint8_t Reserved = 0;
    GenericBitfieldByte PartResult0;
    GenericBitfieldByte PartResult1;
    GenericBitfieldByte WeldResult0;
    GenericBitfieldByte WeldResult1;
    GenericBitfieldByte WeldResult2;
    GenericBitfieldByte WeldResult3;
    GenericBitfieldByte WeldResult4;
    GenericBitfieldByte WeldFaults;
    uint16_t AvgCurrent = 0;
    uint16_t AvgVoltage = 0;
    uint16_t AvgWFS = 0;
    uint16_t AvgGasflow = 0;
    uint32_t ArcDuration = 0;

    // Writes the 64-byte array form into `outArray` (of `arraySize` bytes) from `startingIndex`
    // on and returns startingIndex + 64; returns 0 and writes nothing when it does not fit.
    size_t ToArray(uint8_t* outArray, size_t arraySize, size_t startingIndex) const;
    // Reads every field from the array form at `startingIndex`; the label stays. False, with
    // nothing changed, when the array is too short.
    bool FromArray(const uint8_t* inArray, size_t arraySize, size_t startingIndex);

    // The module's outbound line: the header, the 28 numbers each followed by the delimiter,
    // the part label and the terminator.
    std::string SerializeToString(const std::string& header, const std::string& delimiter,
                                  const std::string& terminator) const;

    // Stores a label of at most MAX_PART_LABEL_SIZE characters; a longer one is refused (false)
    // and the old label stays.
    bool SetPartLabel(const std::string& value);
    std::string GetPartLabel() const { return PartLabel; }

    void CopyFrom(const GenericOutBoundStruct_t& other);
    bool operator==(const GenericOutBoundStruct_t& other) const;
    bool operator!=(const GenericOutBoundStruct_t& other) const { return !(*this == other); }

    void PrintHex() const;

  private:
    std::string PartLabel;
};
