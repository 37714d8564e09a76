/*
 * Checks the conversions between slot and library entries and their fixed-size byte bodies. One
 * direction turns a slot body from the PC into a download request; the other packs the bridge's
 * own entries into bytes. Words go low byte first and texts are padded with spaces to their
 * field's width. The tests rely on marked or zeroed buffers to show which bytes were written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KelvaneQuorvantine/SlotBodies.h"
#include "PcBodies.h"

namespace Quorvantine {
namespace {

using Bytes = std::vector<uint8_t>;

// A PC slot body whose every word holds its own offset, so each member shows where it came from.
Bytes pcSlot(const char* partText) {
    // The words begin at 10, after the slot number, the control byte and eight characters of part
    // text. The last one sits at 162, which makes the body 164 bytes long.
    QuorvantinePeer::BodyBuilder body(kMemorySlotBodySize);
    body.u8(0, 12).u8(1, 0x4B).text(2, 8, partText);
    for (size_t offset = 10; offset < kMemorySlotBodySize; offset += 2) {
        body.u16(offset, static_cast<uint16_t>(offset));
    }
    return body.bytes();
}

TEST(SlotBodies, APcSlotBecomesTheDownloadRequest) {
    const Bytes body = pcSlot("1234    ");
    Kelvane::FleetManagementDownloadRequest request =
        MemorySlotBodyToDownloadRequest(body.data(), body.size());
    // The id 12 is byte 0, while the arc control preset is 12 because its word lies at offset 12.
    // A wrong offset in the conversion would show here as the offset it read instead.
    EXPECT_EQ(request.get_Id(), 12u);
    EXPECT_EQ(request.get_ControlByte(), 0x4Bu);
    EXPECT_EQ(request.get_programPartNumber(), 1234u);
    EXPECT_EQ(request.get_presetSynergic(), 1u);
    EXPECT_EQ(request.get_enablePresetLimits(), 0u);
    EXPECT_EQ(request.get_presetArcControl(), 12u);
    EXPECT_EQ(request.get_limitArcControlHigh(), 18u);
    EXPECT_EQ(request.get_presetVoltage(), 56u);
    EXPECT_EQ(request.get_presetRunInSpeed(), 88u);
    EXPECT_EQ(request.get_presetStartMode(), 94u);
    EXPECT_EQ(request.get_profileFrequence(), 150u);
    EXPECT_EQ(request.get_profileSpeedDelta(), 156u);
    EXPECT_EQ(request.get_profileVoltage(), 162u);

    // Part text that is not a number gives part number 0 rather than failing the conversion.
    EXPECT_EQ(MemorySlotBodyToDownloadRequest(pcSlot("A12     ").data(), kMemorySlotBodySize)
                  .get_programPartNumber(),
              0u);
    // A body of 162 bytes: the last word reads as zero, nothing beyond the body is read.
    const Bytes shorter(body.begin(), body.begin() + 162);
    EXPECT_EQ(MemorySlotBodyToDownloadRequest(shorter.data(), shorter.size()).get_profileVoltage(), 0u);
    // An empty body is accepted too, and the synergic preset is 1 even then, so that value does
    // not depend on a word of the body.
    EXPECT_EQ(MemorySlotBodyToDownloadRequest(nullptr, 0).get_presetSynergic(), 1u);
}

TEST(SlotBodies, TheBridgesBodies) {
    MemorySlotEntry slot;
    slot.mControlByte = 0x09;
    slot.mPartText = "P-77";
    slot.mADT_PRESET_PROCESS_ID = 0x0102;
    slot.mADT_PROFILE_VOLTAGE = 0x0A0B;
    slot.mADT_PGM_GROUP_ID = 0xFFFF;
    // One byte longer than the body, so that the last byte can show a write past the end.
    Bytes body(kMemorySlotBodySize + 1, 0xEE);
    PackMemorySlot(12, slot, body.data());
    EXPECT_EQ(body[0], 12);
    EXPECT_EQ(body[1], 0x09);
    EXPECT_EQ(Bytes(body.begin() + 2, body.begin() + 10), (Bytes{'P', '-', '7', '7', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(body[10], 0x02);
    EXPECT_EQ(body[11], 0x01);
    EXPECT_EQ(body[162], 0x0B);
    EXPECT_EQ(body[163], 0x0A);
    EXPECT_EQ(body[164], 0xEE) << "nothing beyond the body";

    WeldLibraryEntry entry;
    entry.mGroupSymbolID = 5;
    entry.mGroupSubtypeID = 6;
    entry.mWireText = "ER70S-6";
    // Starts as zeros, so the spaces found below must have been written as padding. The entry is
    // given no part text, and bytes 62 to 69 then hold "no-part" and one space.
    Bytes libraryEntry(kWeldLibraryEntrySize);
    PackWeldLibraryEntry(2, entry, libraryEntry.data());
    EXPECT_EQ(libraryEntry[0], 2);
    EXPECT_EQ(libraryEntry[2], 5);
    EXPECT_EQ(libraryEntry[22], 'E');
    EXPECT_EQ(libraryEntry[41], ' ');
    EXPECT_EQ(Bytes(libraryEntry.begin() + 62, libraryEntry.begin() + 70),
              (Bytes{'n', 'o', '-', 'p', 'a', 'r', 't', ' '}));
    EXPECT_EQ(libraryEntry[70], 6);

    Bytes summary(kWeldLibrarySummarySize);
    PackWeldLibrarySummary("LIB-1", 300, summary.data());
    // Ten characters of name, padded, are followed by the count as a word: 300 is 0x012C, stored
    // as 0x2C, 0x01.
    EXPECT_EQ(summary, (Bytes{'L', 'I', 'B', '-', '1', ' ', ' ', ' ', ' ', ' ', 0x2C, 0x01}));
}

}  // namespace
}  // namespace Quorvantine
