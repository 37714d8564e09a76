/*
 * Copies the RTA records into the words of the bus payloads and back. An outbound record fills
 * nine words and an inbound one four, with the part label beside them as a string. Each packing
 * function has an unpacking twin that reads every field from the same word and position, so a
 * change to one needs the same change to the other. The overloads for a whole RTAData call those
 * for the two images and carry the status as well.
 */
#include "Common/RTADataConverter.h"

#include <cstdint>

namespace {

// b0 lands in bits 0..7 and b3 in bits 24..31: pack(1, 2, 3, 4) is 0x04030201. The bytes are
// widened before shifting because a byte promoted to int and shifted by 24 could reach the sign
// bit.
uint32_t pack(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 | static_cast<uint32_t>(b2) << 16 |
           static_cast<uint32_t>(b3) << 24;
}

// Two arguments select this form: pack(0x1234, 0x0005) is 0x00051234.
uint32_t pack(uint16_t low, uint16_t high) {
    return static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 16;
}

// Undoes pack: the shift brings the wanted byte down and the cast drops the bits above it, so
// byteAt(0x04030201, 2) is 3. The index must be 0..3, as shifting a 32-bit word by 32 or more is
// undefined.
uint8_t byteAt(uint32_t word, int index) { return static_cast<uint8_t>(word >> (8 * index)); }
uint16_t lowHalf(uint32_t word) { return static_cast<uint16_t>(word); }
uint16_t highHalf(uint32_t word) { return static_cast<uint16_t>(word >> 16); }

}  // namespace

void RTADataConverter::Convert(const GenericOutBoundStruct_t& r, Kelvane::RtaModuleOutBoundData& words) {
    words.set_One(
        pack(r.ControlByte0.ToUint8(), r.ControlByte1.ToUint8(), r.ControlByte2.ToUint8(), r.WeldConfidence));
    words.set_Two(pack(r.ActivePartGroup, r.ActivePartID, r.ActivePartSubID, r.ActiveStyleID));
    words.set_Three(pack(r.CurrentWeldID, r.NextWeldID));
    words.set_Four(pack(r.WhoLoggedIn, r.Reserved, r.PartResult0.ToUint8(), r.PartResult1.ToUint8()));
    words.set_Five(pack(r.WeldResult0.ToUint8(), r.WeldResult1.ToUint8(), r.WeldResult2.ToUint8(),
                        r.WeldResult3.ToUint8()));
    // Two single bytes share the low half: WeldResult4 0x12 and WeldFaults 0x03 make 0x0312.
    // AvgCurrent takes the high half.
    words.set_Six(
        pack(static_cast<uint16_t>(r.WeldResult4.ToUint8() | r.WeldFaults.ToUint8() << 8), r.AvgCurrent));
    words.set_Seven(pack(r.AvgVoltage, r.AvgWFS));
    // The high half is spare and sent as zero; the unpacking side reads only the low half.
    words.set_Eight(pack(r.AvgGasflow, 0));
    words.set_Nine(r.ArcDuration);
    words.set_PartLabel(r.GetPartLabel());
}

void RTADataConverter::Convert(const GenericInBoundStruct_t& r, Kelvane::RtaModuleInBoundData& words) {
    words.set_One(pack(r.ControlByte0.ToUint8(), r.ControlByte1.ToUint8(), r.JobID, r.PartID));
    // SubID becomes byte 0 and StyleID byte 1 of the word, which is where the unpacking side looks
    // for them.
    words.set_Two(pack(static_cast<uint16_t>(r.SubID | r.StyleID << 8), r.CurrentWeldID));
    words.set_Three(
        pack(r.WPPMResets.ToUint8(), r.DowntimeReason, r.CellState0.ToUint8(), r.CellState1.ToUint8()));
    words.set_Four(pack(r.CellState2.ToUint8(), r.CellState3.ToUint8(), 0, 0));
    words.set_PartLabel(r.GetPartLabel());
}

void RTADataConverter::Convert(const RTAData& data, Kelvane::RtaModuleData& payload) {
    Kelvane::RtaModuleInBoundData inbound;
    Convert(data.input, inbound);
    Kelvane::RtaModuleOutBoundData outbound;
    Convert(data.output, outbound);
    payload.set_InBoundData(inbound);
    payload.set_OutBoundData(outbound);
    payload.set_Status(static_cast<uint32_t>(data.status));
}

void RTADataConverter::Convert(Kelvane::RtaModuleInBoundData& words, GenericInBoundStruct_t& r) {
    // Held as uint32_t, a word that is negative on the bus gets its bit pattern back: -1 becomes
    // 0xFFFFFFFF and each of its bytes reads 0xFF.
    const uint32_t one = words.get_One();
    const uint32_t two = words.get_Two();
    const uint32_t three = words.get_Three();
    const uint32_t four = words.get_Four();
    r.ControlByte0.AssignBitsFromUint8(byteAt(one, 0));
    r.ControlByte1.AssignBitsFromUint8(byteAt(one, 1));
    r.JobID = byteAt(one, 2);
    r.PartID = byteAt(one, 3);
    r.SubID = byteAt(two, 0);
    r.StyleID = byteAt(two, 1);
    r.CurrentWeldID = highHalf(two);
    r.WPPMResets.AssignBitsFromUint8(byteAt(three, 0));
    r.DowntimeReason = byteAt(three, 1);
    r.CellState0.AssignBitsFromUint8(byteAt(three, 2));
    r.CellState1.AssignBitsFromUint8(byteAt(three, 3));
    r.CellState2.AssignBitsFromUint8(byteAt(four, 0));
    r.CellState3.AssignBitsFromUint8(byteAt(four, 1));
    // The other fields are already updated here, so a refused label does not hold them back.
    r.SetPartLabel(words.get_PartLabel());
}

void RTADataConverter::Convert(Kelvane::RtaModuleOutBoundData& words, GenericOutBoundStruct_t& r) {
    const uint32_t one = words.get_One();
    const uint32_t two = words.get_Two();
    const uint32_t three = words.get_Three();
    const uint32_t four = words.get_Four();
    const uint32_t five = words.get_Five();
    const uint32_t six = words.get_Six();
    const uint32_t seven = words.get_Seven();
    r.ControlByte0.AssignBitsFromUint8(byteAt(one, 0));
    r.ControlByte1.AssignBitsFromUint8(byteAt(one, 1));
    r.ControlByte2.AssignBitsFromUint8(byteAt(one, 2));
    r.WeldConfidence = byteAt(one, 3);
    r.ActivePartGroup = byteAt(two, 0);
    r.ActivePartID = byteAt(two, 1);
    r.ActivePartSubID = byteAt(two, 2);
    r.ActiveStyleID = byteAt(two, 3);
    r.CurrentWeldID = lowHalf(three);
    r.NextWeldID = highHalf(three);
    r.WhoLoggedIn = byteAt(four, 0);
    r.Reserved = byteAt(four, 1);
    r.PartResult0.AssignBitsFromUint8(byteAt(four, 2));
    r.PartResult1.AssignBitsFromUint8(byteAt(four, 3));
    r.WeldResult0.AssignBitsFromUint8(byteAt(five, 0));
    r.WeldResult1.AssignBitsFromUint8(byteAt(five, 1));
    r.WeldResult2.AssignBitsFromUint8(byteAt(five, 2));
    r.WeldResult3.AssignBitsFromUint8(byteAt(five, 3));
    r.WeldResult4.AssignBitsFromUint8(byteAt(six, 0));
    r.WeldFaults.AssignBitsFromUint8(byteAt(six, 1));
    r.AvgCurrent = highHalf(six);
    r.AvgVoltage = lowHalf(seven);
    r.AvgWFS = highHalf(seven);
    r.AvgGasflow = lowHalf(words.get_Eight());
    r.ArcDuration = words.get_Nine();
    r.SetPartLabel(words.get_PartLabel());
}

void RTADataConverter::Convert(Kelvane::RtaModuleData& payload, RTAData& data) {
    Convert(payload.get_InBoundData(), data.input);
    Convert(payload.get_OutBoundData(), data.output);
    Convert(payload.get_Status(), data.status);
}

// Checks the range before the cast, so that status ends up as one of the named values: 6 stays 6
// and 200 becomes UINT_NOT_A_VALID_STATUS. The enum is one byte wide, so an unchecked cast would
// turn 256 into NO_ERROR. A negative number converted to unsigned is very large and is caught as
// well.
void RTADataConverter::Convert(unsigned value, RTADataStatus& status) {
    status = value < static_cast<unsigned>(RTADataStatus::UINT_NOT_A_VALID_STATUS)
                 ? static_cast<RTADataStatus>(value)
                 : RTADataStatus::UINT_NOT_A_VALID_STATUS;
}
