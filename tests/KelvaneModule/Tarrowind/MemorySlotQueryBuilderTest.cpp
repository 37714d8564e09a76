/*
 * Checks the field tables that a MemorySlotQueryBuilder fills from download messages. Each test
 * creates its own builder, calls a Build method that rewrites one of the builder's public arrays
 * in place, then reads rows by position. Row order is therefore part of what is pinned: moving a
 * row breaks these indexes even when its content is right. A setting either puts a unit and a
 * value in its row or leaves the row read only.
 */
#include <gtest/gtest.h>

#include <set>

#include "KelvaneModule/Tarrowind/MemorySlotQueryBuilder.h"

namespace {

using KelvaneApi::MemorySlotQueryBuilder;
using Field = MemorySlotQueryBuilder::FieldStruct;

// Token is left out because a read-only row keeps its token. Value 0 alone is not enough: a row
// with unit 512 and value 0 is a real write of zero.
bool readOnly(const Field& f) { return f.Unit == 1023 && f.Value == 0 && f.DefaultValue == 0; }

TEST(MemorySlotQueryBuilderTest, TablesStartReadOnlyWithTheirTokens) {
    MemorySlotQueryBuilder builder;
    // The arrays are held as plain pointers, so each size is written out. A row inserted before
    // the end shifts the last token away from size - 1 and fails the check.
    const struct {
        const Field* fields;
        size_t size;
        uint16_t first, last;
    } tables[] = {
        {builder.readonlyFields1, 63, 1122, 1590},
        {builder.readonlyFields2, 26, 1122, 1716},
        {builder.enablesAndWeldProgramFields, 14, 1648, 1872},
        {builder.fleetManagementSetterFields, 58, 1649, 1122},
    };
    for (const auto& table : tables) {
        EXPECT_EQ(table.fields[0].Token, table.first);
        EXPECT_EQ(table.fields[table.size - 1].Token, table.last);
        // A set drops duplicates, so a repeated token leaves it smaller than the table.
        std::set<uint16_t> tokens;
        for (size_t i = 0; i < table.size; ++i) {
            EXPECT_TRUE(readOnly(table.fields[i])) << i;
            tokens.insert(table.fields[i].Token);
        }
        EXPECT_EQ(tokens.size(), table.size) << "a token twice in a table of " << table.size;
    }
    EXPECT_EQ(builder.globalSlotSetterFields[6].Token, 2421);
    // This row starts with unit 1070, not the read-only 1023; a build with a language index
    // changes it to 513.
    EXPECT_EQ(builder.globalSlotSetterFields[6].Unit, 1070);
    EXPECT_EQ(builder.weldControlSetterFields[MemorySlotQueryBuilder::VOLTAGE_INDEX].Token, 1542);
}

TEST(MemorySlotQueryBuilderTest, GlobalAndWeldControlFieldsFollowTheSetterRule) {
    MemorySlotQueryBuilder builder;
    Kelvane::GlobalMemorySlotDownload g;
    g.set_PresetJogSpeed(0xFFFF);
    g.set_AutoJogDistance(0xFFFFFFFF);
    g.set_AutoPurgeTime(4);
    g.set_LockCode(-1);
    g.set_Locked(49158);
    g.set_MetricUnits(0x1C006);  // only the low 16 bits count
    g.set_LanguageIndex(0x3F11);
    builder.BuildGlobalSlotFields(g);
    const Field* f = builder.globalSlotSetterFields;
    EXPECT_TRUE(readOnly(f[0]));
    EXPECT_TRUE(readOnly(f[1]));
    EXPECT_EQ(f[2].Unit, 526);
    EXPECT_EQ(f[2].Value, 4);
    EXPECT_TRUE(readOnly(f[3]));
    EXPECT_EQ(f[4].Unit, 513);
    // 0x1C006 cut to 16 bits is 0xC006, which is 49158.
    EXPECT_EQ(f[5].Value, 49158);
    EXPECT_EQ(f[6].Unit, 513);
    EXPECT_EQ(f[6].Value, 0x3F11);

    // Tables keep the last build: a value written once becomes read only again.
    g.set_AutoPurgeTime(0xFFFF);
    // Only the purge time changed, so a build that skipped 0xFFFF instead of resetting the row
    // would still show 526 and 4 here.
    builder.BuildGlobalSlotFields(g);
    EXPECT_TRUE(readOnly(f[2]));

    // Arguments do not line up with rows by position: the first is 250 yet row 0 stays read only,
    // and the fifth, 300, lands in the wire feed speed row.
    builder.BuildWeldControlFields(250, 0, 0xFFFF, 0, 300, 0, 0xFFFF, 0);
    const Field* w = builder.weldControlSetterFields;
    EXPECT_TRUE(readOnly(w[0]));
    EXPECT_TRUE(readOnly(w[MemorySlotQueryBuilder::ARC_LENGTH_INDEX]));
    EXPECT_EQ(w[MemorySlotQueryBuilder::VOLTAGE_INDEX].Unit, 533);
    EXPECT_EQ(w[MemorySlotQueryBuilder::WIRE_FEED_SPEED_INDEX].Unit, 552);
    EXPECT_EQ(w[MemorySlotQueryBuilder::WIRE_FEED_SPEED_INDEX].Value, 300);
    EXPECT_TRUE(readOnly(w[MemorySlotQueryBuilder::ARC_CONTROL_INDEX]));
}

TEST(MemorySlotQueryBuilderTest, ControlByteBitsBecomeTheirSymbols) {
    // Bits 0x10 and 0x20 choose the dual schedule value, and 0x10 wins when both are set: 0x30
    // gives 49178, as 0x10 alone does.
    const struct {
        uint32_t controlByte;
        uint16_t limits, synergic, dualSchedule, lockout;
    } cases[] = {
        {0x00, 49157, 0, 49157, 49158}, {0x40 | 0x08 | 0x02, 49235, 1, 49157, 49157},
        {0x10, 49157, 0, 49178, 49158}, {0x20, 49157, 0, 49179, 49158},
        {0x30, 49157, 0, 49178, 49158},
    };
    for (const auto& c : cases) {
        // The trace prints in decimal, so a failure at 74 is the 0x40 | 0x08 | 0x02 case.
        SCOPED_TRACE(c.controlByte);
        MemorySlotQueryBuilder builder;
        Kelvane::FleetManagementDownloadRequest r;
        r.set_ControlByte(c.controlByte);
        r.set_programPartNumber(0x12345678);
        builder.BuildEnableAndWeldProgramFields(r, 4645, 3);
        const Field* e = builder.enablesAndWeldProgramFields;
        EXPECT_EQ(e[1].Value, c.limits);
        EXPECT_EQ(e[1].Unit, 513);
        EXPECT_EQ(e[9].Value, c.synergic);
        EXPECT_EQ(e[9].Unit, 512);
        EXPECT_EQ(e[10].Value, 4645);
        EXPECT_EQ(e[11].Value, 3);
        // The 32-bit part number takes two rows, high half first.
        EXPECT_EQ(e[12].Value, 0x1234);
        EXPECT_EQ(e[13].Value, 0x5678);
        // One control byte feeds two tables, so both builds are needed to see all its effects.
        builder.BuildFleetManagementFields(r);
        EXPECT_EQ(builder.fleetManagementSetterFields[45].Value, c.dualSchedule);
        EXPECT_EQ(builder.fleetManagementSetterFields[46].Value, c.lockout);
    }
}

TEST(MemorySlotQueryBuilderTest, FleetFieldsTakeTheirUnitsAndTheProgramRowsStayReadOnly) {
    MemorySlotQueryBuilder builder;
    Kelvane::FleetManagementDownloadRequest r;
    r.set_presetArcControl(5);
    r.set_presetCurrent(0xFFFFFFFF);
    r.set_retractDistance(12);
    r.set_profileFrequence(40);
    r.set_profileVoltage(190);
    // 49158 and 49157 are turned into 1 and 0, while another number such as 2 passes through
    // unchanged.
    const struct {
        uint32_t selectMemory;
        uint16_t written;
    } memories[] = {{49158, 1}, {49157, 0}, {2, 2}};
    for (const auto& memory : memories) {
        r.set_triggerSelectMemory(memory.selectMemory);
        builder.BuildFleetManagementFields(r);
        EXPECT_EQ(builder.fleetManagementSetterFields[16].Value, memory.written);
        EXPECT_EQ(builder.fleetManagementSetterFields[16].Unit, 512);
    }
    // These rows come from the loop's last build; the other request fields were set once, before
    // it.
    const Field* f = builder.fleetManagementSetterFields;
    EXPECT_EQ(f[0].Unit, 594);
    EXPECT_EQ(f[0].Value, 5);
    EXPECT_TRUE(readOnly(f[6]));
    EXPECT_EQ(f[38].Unit, 601);
    EXPECT_EQ(f[41].Unit, 531);
    EXPECT_EQ(f[44].Token, 1602);
    EXPECT_EQ(f[44].Value, 190);
    // Row 46 is the last one the control byte reaches; from 47 on, a build must leave the rows
    // read only.
    for (size_t row = 47; row < MemorySlotQueryBuilder::FLEET_MANAGEMENT_FIELD_ARRAY_SIZE; ++row) {
        EXPECT_TRUE(readOnly(f[row])) << row;
    }
    // Starting one past the last row, the call must still advance the index, which it takes by
    // reference.
    size_t index = MemorySlotQueryBuilder::FLEET_MANAGEMENT_FIELD_ARRAY_SIZE;
    builder.PrepareFleetManagementField(index, 1, 0, 512);
    EXPECT_EQ(index, MemorySlotQueryBuilder::FLEET_MANAGEMENT_FIELD_ARRAY_SIZE + 1);
}

}  // namespace
