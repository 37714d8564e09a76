/*
 * Checks how a data set stores, guards, copies and resets the values and texts of a device node.
 * Most tests open a node through a helper, take the set that belongs to it and drive it by table,
 * entry and field, reading results back through the set itself. The set depends on the node's
 * configuration for ranges, defaults and token lookups, so several tests alter that configuration
 * midway and expect the set to follow. The tests of information and display texts need no node and
 * use a set on its own. Numeric results are status codes, with 0 for success.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasDataSet.h"
#include "PowerSourceNode.h"

using DasApi::DasDataNode;
using DasApi::DasDataSet;
using DasApi::DasDataTableField;
using Kelvane::test::kPowerSourcePresetTable;
using Kelvane::test::kPowerSourceProgramSlotTable;
using Kelvane::test::kPowerSourceTraceTable;
using Kelvane::test::loadPowerSourceDescription;
using Kelvane::test::openPowerSourceNode;
using Kelvane::test::powerSourceDescription;

namespace {

// The cast carries no length, so callers either pass one separately or hand the pointer to a
// string type that finds the end itself.
const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(DasDataSet, TablesFollowTheNodesLayout) {
    DasDataNode& node = openPowerSourceNode();
    const DasDataSet& set = node.GetDataSet();
    ASSERT_EQ(set.GetDataTableCount(), 9u);
    EXPECT_EQ(set.GetDataTable(kPowerSourceTraceTable)->size(), 1u);  // EntryCount 0: one entry
    EXPECT_EQ((*set.GetDataTable(kPowerSourceTraceTable))[0].size(), 4u);
    EXPECT_EQ(set.GetDataTable(kPowerSourceProgramSlotTable)->size(), 300u);
    // Nine tables occupy indexes 0 to 8, so 9 is the first index out of range and yields a null
    // pointer.
    EXPECT_EQ(set.GetDataTable(9), nullptr);
}

TEST(DasDataSet, ValuesAreAddressedByTableEntryAndField) {
    DasDataNode& node = openPowerSourceNode();
    DasDataSet& set = node.GetDataSet();
    DAS_DATA_VALUE16_T value{};
    struct Case {
        const char* name;
        size_t table, entry, field;
        DAS_RESULT_T expected;
    } cases[] = {
        {"present", 6, 299, 1, 0}, {"no table", 9, 0, 0, 85}, {"no entry", 6, 300, 0, 83},
        {"no field", 6, 0, 2, 84}, {"trace row", 8, 0, 3, 0}, {"second trace row", 8, 1, 0, 83},
    };
    // Every address is tried in three ways, because reading, probing and flagging must agree on
    // the same status. Table 6 has entries 0 to 299, so entry 300 gives 83, and its fields are 0
    // and 1, so field 2 gives 84.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set.GetValue16(&value, c.table, c.entry, c.field), c.expected);
        // A null target is accepted when reading and turns the call into a test of whether the
        // address exists.
        EXPECT_EQ(set.GetValue16(nullptr, c.table, c.entry, c.field), c.expected);
        EXPECT_EQ(set.SetValueFlags(0x40, 0, c.table, c.entry, c.field), c.expected);
    }
    EXPECT_EQ(set.GetValue16ByToken(&value, kPowerSourcePresetTable, 0, 1601), 0);
    EXPECT_EQ(value.Value, 1000);
    // Token lookups report 80 both for an unknown token and for an unknown table, whereas access
    // by index tells these apart as 84 and 85.
    EXPECT_EQ(set.GetValue16ByToken(&value, kPowerSourcePresetTable, 0, 9999), 80);
    EXPECT_EQ(set.GetValue16ByToken(&value, 20, 0, 1601), 80);
    // Tokens are resolved through the node's configuration, so clearing it makes a lookup fail
    // with 86 that worked a moment ago. This has to stay behind the other uses of the node in this
    // test.
    node.Clear(DAS_VALID_CONFIG);
    EXPECT_EQ(set.GetValue16ByToken(&value, kPowerSourcePresetTable, 0, 1601), 86);

    // The high byte of the ID selects the link. The node error wins over the missing table: this
    // set has no tables either, yet the result is not 85.
    DasDataSet orphan;
    orphan.Reset(0x0507);  // no link 5
    EXPECT_EQ(orphan.GetValue16ByToken(&value, 0, 0, 1601), DAS_RESULT_ERROR_NODE);
    EXPECT_EQ(orphan.SetValue16(&value, 0, 0, 0), DAS_RESULT_ERROR_NODE);
    EXPECT_EQ(orphan.SetValueFlags(1, 0, 0, 0, 0), DAS_RESULT_ERROR_NODE);
}

TEST(DasDataSet, StoredValuesAreRangeCheckedAndFlagged) {
    DasDataNode& node = openPowerSourceNode();
    DasDataSet& set = node.GetDataSet();
    // Preset fields: 0 group (symbol, list 1043, default 4354), 1 trim (signed -100..100), 3 boolean.
    struct Case {
        const char* name;
        size_t field;
        uint16_t given;
        uint16_t stored;
        bool changed;
    } cases[] = {
        {"signed in range", 1, 0xFFCE, 0xFFCE, false},
        {"signed below", 1, 0xFF6A, 0xFF9C, true},
        {"signed above", 1, 150, 100, true},
        {"boolean", 3, 7, 1, true},
        {"an entry of the list", 0, 4360, 4360, false},
        {"in range, not in the list", 0, 4400, 4354, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stale range mark is cleared by an in-range value.
        DAS_DATA_VALUE16_T value{c.given, DAS_VALUE_FLAG_RANGE_CHANGED | 0x01};
        // Status 0 is returned even when the value had to be corrected; the caller learns of the
        // correction only from the flag.
        ASSERT_EQ(set.SetValue16(&value, kPowerSourcePresetTable, 0, c.field), 0);
        DAS_DATA_VALUE16_T stored{};
        ASSERT_EQ(set.GetValue16(&stored, kPowerSourcePresetTable, 0, c.field), 0);
        EXPECT_EQ(stored.Value, c.stored);
        // The other flag bits given by the caller survive: 0x09 is the given 0x01 together with
        // the range mark 0x08.
        EXPECT_EQ(stored.Flags, c.changed ? 0x09 : 0x01);
    }
    // A symbol outside the list that equals the default is stored unmarked.
    DasDataTableField group = *node.GetConfigTableField(kPowerSourcePresetTable, 0);
    // With the default moved to 4400, falling back to the default gives back the very value that
    // was passed in, so nothing has changed and no mark is due.
    group.mSet.Default = 4400;
    ASSERT_TRUE(node.SetConfigTableField(group, kPowerSourcePresetTable, 0));
    DAS_DATA_VALUE16_T value{4400, 0};
    ASSERT_EQ(set.SetValue16(&value, kPowerSourcePresetTable, 0, 0), 0);
    ASSERT_EQ(set.GetValue16(&value, kPowerSourcePresetTable, 0, 0), 0);
    EXPECT_EQ(value.Flags, 0);

    EXPECT_EQ(set.SetValue16(nullptr, kPowerSourcePresetTable, 0, 0), 79);
    EXPECT_EQ(set.SetValue16(&value, kPowerSourcePresetTable, 1, 0), 83);
    // The range check's own refusal stores nothing.
    AD_SYS_TABLE_UNIT_T hex = *node.GetConfigUnit(size_t{6});
    hex.RawUnitID = ADS_RAW_UNIT_HEX32;
    ASSERT_TRUE(node.SetConfigUnit(hex, 6));
    value = {0, 0};
    EXPECT_EQ(set.SetValue16(&value, kPowerSourcePresetTable, 0, 3), 68);
    ASSERT_EQ(set.GetValue16(&value, kPowerSourcePresetTable, 0, 3), 0);
    // The 1 is left over from the boolean case in the loop above, where 7 was stored as 1. It
    // shows that the refused 0 did not overwrite it.
    EXPECT_EQ(value.Value, 1);
}

TEST(DasDataSet, RefreshRequestsShowOnTheFirstField) {
    DasDataNode& node = openPowerSourceNode();
    DasDataSet& set = node.GetDataSet();
    EXPECT_FALSE(set.TableRefreshIsRequested(kPowerSourceProgramSlotTable));
    // A request on field 1 is stored but does not count for the table. On field 0 it counts even
    // in entry 17, so the check looks beyond the first entry.
    ASSERT_EQ(set.SetValueFlags(DAS_VALUE_FLAG_REFRESH_REQUEST, 0, kPowerSourceProgramSlotTable, 17, 1), 0);
    EXPECT_FALSE(set.TableRefreshIsRequested(kPowerSourceProgramSlotTable));
    ASSERT_EQ(set.SetValueFlags(DAS_VALUE_FLAG_REFRESH_REQUEST, 0, kPowerSourceProgramSlotTable, 17, 0), 0);
    EXPECT_TRUE(set.TableRefreshIsRequested(kPowerSourceProgramSlotTable));
    EXPECT_FALSE(set.TableRefreshIsRequested(99));
}

TEST(DasDataSet, InformationTexts) {
    DasDataSet set;
    // Storing at index 5 of an empty set grows the list to six texts. The skipped indexes get
    // empty text and symbol 0, while an index past the end reports ADS_INFO_NONE.
    ASSERT_TRUE(set.SetInformation(5, bytes("A123"), 4, 1548));
    EXPECT_EQ(set.GetInformationCount(), 6u);
    // Starting from 1 proves that the call writes the 0 expected below.
    symbol16_t symbol = 1;
    EXPECT_TRUE(set.GetInformation(2, &symbol).empty());
    EXPECT_EQ(symbol, 0);
    EXPECT_TRUE(set.GetInformation(7, &symbol).empty());
    EXPECT_EQ(symbol, ADS_INFO_NONE);
    EXPECT_EQ(set.GetInformationIndex(1548), 5);
    EXPECT_EQ(set.GetInformationIndex(1549), 65535);
    EXPECT_EQ(set.GetInformationTextByID(1548), CxString(bytes("A123")));
    EXPECT_TRUE(set.GetInformationTextByID(1549).empty());

    uint8_t buffer[8] = {};
    // Without a buffer the call returns the full length, 4, which lets a caller size its buffer.
    // With one, it copies no more than the given capacity and returns the number copied.
    EXPECT_EQ(set.GetInformation(5, nullptr, 0, &symbol), 4u);
    EXPECT_EQ(set.GetInformation(5, buffer, 2, &symbol), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "A1");
    EXPECT_EQ(set.GetInformation(9, buffer, 8, &symbol), 0u);
    EXPECT_EQ(symbol, ADS_INFO_NONE);

    std::string longText(300, 'x');
    // Texts are cut to 254 characters and still accepted. Index 253 is the last one allowed, so
    // 254 is refused.
    EXPECT_TRUE(set.SetInformation(253, bytes(longText.c_str()), longText.size(), 1550));
    EXPECT_EQ(set.GetInformation(253).size(), 254u);
    EXPECT_FALSE(set.SetInformation(254, bytes("x"), 1, 1550));
    EXPECT_FALSE(set.SetInformation(0, nullptr, 1, 1550));
    // Length 0 stores an empty text whatever the pointer holds, but the ID is still replaced, here
    // 1548 by 1551.
    EXPECT_TRUE(set.SetInformation(5, bytes("ignored"), 0, 1551));
    EXPECT_TRUE(set.GetInformation(5, &symbol).empty());
    EXPECT_EQ(symbol, 1551);
}

TEST(DasDataSet, DisplayText) {
    DasDataSet set;
    std::string text(300, 'y');
    text[3] = '\t';
    // Too long a text is cut to 254 characters and the tab becomes a blank, both without failing
    // the call.
    ASSERT_TRUE(set.SetDisplayText(bytes(text.c_str()), text.size()));
    EXPECT_EQ(set.GetDisplayText().size(), 254u);
    EXPECT_EQ(set.GetDisplayText()[3], ' ');
    // A null pointer with a length is refused and the earlier text stays, while length 0 clears
    // it.
    EXPECT_FALSE(set.SetDisplayText(nullptr, 3));
    EXPECT_EQ(set.GetDisplayText().size(), 254u);
    ASSERT_TRUE(set.SetDisplayText(bytes("x"), 0));
    EXPECT_TRUE(set.GetDisplayText().empty());
}

TEST(DasDataSet, AFailingTableLeavesTheSetEmpty) {
    // A node that is not open refuses its tables even with its configuration loaded.
    DasDataNode& open = openPowerSourceNode(0);
    (void)open;
    DasDataNode& closed = openPowerSourceNode(1);
    ASSERT_TRUE(closed.CloseNode(closed.GetNodeSerialNumber()));
    ASSERT_TRUE(loadPowerSourceDescription(closed, powerSourceDescription()));
    DasDataSet& set = closed.GetDataSet();
    set.Reset(0x0101);
    EXPECT_EQ(set.GetDataTableCount(), 0u);
    // A nonzero parent is set first so that the failing call can be seen to reset it to 0. The
    // link system ID must survive, as it ties the set to its node.
    set.SetParentID(4354);
    EXPECT_FALSE(set.Default(DAS_VALUE_FLAG_DEFAULTED));
    EXPECT_EQ(set.GetDataTableCount(), 0u);
    EXPECT_EQ(set.GetParentID(), 0);
    EXPECT_EQ(set.GetLinkSystemID(), 0x0101);
    EXPECT_FALSE(set.DefaultTable(0, 0));

    // Defaults of one table replace it in place.
    DasDataSet& values = open.GetDataSet();
    // 55 lies within the field's range and differs from its default of 1000, so reading 1000
    // afterwards can only come from the defaulting. The flags argument becomes the flags of the
    // new values.
    DAS_DATA_VALUE16_T value{55, 0};
    ASSERT_EQ(values.SetValue16(&value, kPowerSourcePresetTable, 0, 2), 0);
    ASSERT_TRUE(values.DefaultTable(kPowerSourcePresetTable, 0x01));
    ASSERT_EQ(values.GetValue16(&value, kPowerSourcePresetTable, 0, 2), 0);
    EXPECT_EQ(value.Value, 1000);
    EXPECT_EQ(value.Flags, 0x01);
    EXPECT_FALSE(values.DefaultTable(9, 0));
}

TEST(DasDataSet, CopiesTextsAndDefaultsByKind) {
    DasDataNode& source = openPowerSourceNode(0);
    DasDataNode& target = openPowerSourceNode(1);
    DasDataSet& from = source.GetDataSet();
    DasDataSet& to = target.GetDataSet();
    // The text form starts over at index 0 and fills gaps with ADS_INFO_NONE.
    ASSERT_TRUE(from.SetInformation(0, CxString(bytes("S1")), 1548));
    ASSERT_TRUE(from.SetInformation(3, CxString(bytes("F2")), 1551));
    symbol16_t symbol = 0;
    from.GetInformation(1, &symbol);
    EXPECT_EQ(symbol, ADS_INFO_NONE);
    EXPECT_FALSE(from.SetInformation(254, CxString(bytes("x")), 1550));

    // A memory slot's name: two character pairs, ended by the process field's rule 387.
    DAS_DATA_VALUE16_T value{0x4241, 0};
    ASSERT_EQ(from.SetValue16(&value, 5, 3, 0), 0);
    value = {0x2043, 0};
    ASSERT_EQ(from.SetValue16(&value, 5, 3, 1), 0);
    DasDataTableField process = *source.GetConfigTableField(5, 2);
    process.mSet.RuleID = 387;
    ASSERT_TRUE(source.SetConfigTableField(process, 5, 2));
    CxString text;
    from.GetValueText(text, 5, 3, 0);
    EXPECT_EQ(text, CxString(bytes("ABC ")));

    ASSERT_TRUE(to.CopyAll(from));
    EXPECT_EQ(to.GetLinkSystemID(), 0x0100);  // the copy takes the source's ID
    EXPECT_EQ(to.GetInformationTextByID(1551), CxString(bytes("F2")));
    // Gives the set its own node's ID back after the copy brought in the source's, and leaves it
    // without tables for the next two checks.
    to.Reset(0x0101);
    EXPECT_TRUE(to.DefaultMemory(0));    // no preset table has a parent
    EXPECT_FALSE(to.DefaultLibrary(0));  // its tables would leave a gap in an empty set
    // Fills in all tables first, so that a single table can then be copied or defaulted in place.
    ASSERT_TRUE(target.DefaultAllFields());
    ASSERT_TRUE(to.CopyTableData(from, 5));
    ASSERT_EQ(to.GetValue16(&value, 5, 3, 0), 0);
    EXPECT_EQ(value.Value, 0x4241);
    ASSERT_TRUE(to.DefaultLibrary(0x01));
    ASSERT_EQ(to.GetValue16(&value, 5, 3, 0), 0);
    // The default of a name field is two blanks, 0x2020, which replaces the copied "AB".
    EXPECT_EQ(value.Value, 0x2020);
    EXPECT_EQ(value.Flags, 0x01);
    EXPECT_TRUE(to.DefaultConfiguration(0x01));
    EXPECT_FALSE(to.CopyTableData(from, 9));

    // Only the signs matter, not the sizes. Zeros match each other only if the last argument
    // allows it.
    EXPECT_TRUE(DasDataSet::CompareSignsAreEqual(-1, -5, false));
    EXPECT_FALSE(DasDataSet::CompareSignsAreEqual(0, 0, false));
    EXPECT_TRUE(DasDataSet::CompareSignsAreEqual(0, 0, true));
    EXPECT_FALSE(DasDataSet::CompareSignsAreEqual(-1, 1, true));
}

TEST(DasDataSet, EntriesComparedFieldByField) {
    DasDataNode& node = openPowerSourceNode();
    ASSERT_TRUE(node.DefaultAllFields());
    DasDataSet& set = node.GetDataSet();
    const size_t slots = kPowerSourceProgramSlotTable;
    // ASSERT_EQ needs a function returning void, and a failure here leaves only the lambda, so the
    // test itself goes on.
    auto put = [&](size_t table, size_t entry, size_t field, value16_t v) {
        DAS_DATA_VALUE16_T value{v, 0};
        ASSERT_EQ(set.SetValue16(&value, table, entry, field), 0);
    };
    put(slots, 0, 0, 10);
    put(slots, 0, 1, 20);
    put(slots, 1, 0, 10);
    put(slots, 1, 1, 20);
    set.SetValueFlags(0x40, 0, slots, 1, 0);
    EXPECT_TRUE(set.EntryFieldsAreEqual(slots, 0, slots, 1)) << "flags are not values";
    put(slots, 1, 1, 21);
    EXPECT_FALSE(set.EntryFieldsAreEqual(slots, 0, slots, 1));
    // An entry equals itself only if it exists; the same missing entry on both sides is reported
    // as unequal.
    EXPECT_TRUE(set.EntryFieldsAreEqual(slots, 2, slots, 2));
    EXPECT_FALSE(set.EntryFieldsAreEqual(slots, 300, slots, 300)) << "no such entry";
    EXPECT_FALSE(set.EntryFieldsAreEqual(slots, 0, 9, 0)) << "no such table";

    struct Case {
        const char* name;
        size_t entry, otherEntry, field;
        int order;
        bool zero;
    };
    put(slots, 2, 0, 0);
    // Entries 0 and 1 hold 10 in field 0 and 20 against 21 in field 1, so comparing field 1 gives
    // -1, and 1 with the sides swapped. The missing entry 300 counts as 0, so 10 compares above it
    // and the zero flag is set.
    const Case cases[] = {
        {"equal", 0, 1, 0, 0, false},
        {"below", 0, 1, 1, -1, false},
        {"above", 1, 0, 1, 1, false},
        {"a zero value is flagged", 2, 0, 0, -1, true},
        {"two zeros", 2, 2, 0, 0, true},
        {"a missing entry counts as 0", 0, 300, 0, 1, true},
        {"a missing field counts as 0", 0, 1, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with the opposite of the expected flag, so a call that leaves it untouched fails
        // the test.
        bool zero = !c.zero;
        EXPECT_EQ(set.CompareEntryFields(slots, c.entry, slots, c.otherEntry, c.field, &zero), c.order);
        EXPECT_EQ(zero, c.zero);
        EXPECT_EQ(set.CompareEntryFields(slots, c.entry, slots, c.otherEntry, c.field), c.order);
    }
}

TEST(DasDataSet, DefaultProgramTakesOnlyProgramTablesOfAGroup) {
    DasDataNode& node = openPowerSourceNode();
    ASSERT_TRUE(node.DefaultAllFields());
    DasDataSet& set = node.GetDataSet();
    const size_t table = kPowerSourcePresetTable;
    const size_t kCurrent = 2;  // 50 to 5000, default 1000
    DAS_DATA_VALUE16_T value{};
    ASSERT_EQ(set.GetValue16(&value, table, 0, kCurrent), 0);
    const value16_t fallback = value.Value;
    auto change = [&] {
        // One above the default, 1001, stays within 50 to 5000 and is therefore stored without a
        // range mark.
        DAS_DATA_VALUE16_T changed{static_cast<value16_t>(fallback + 1), 0};
        ASSERT_EQ(set.SetValue16(&changed, table, 0, kCurrent), 0);
    };
    // Changes only the type and parent of the table. The fields are copied before the layout is
    // replaced and written back after it, so their ranges and defaults stay as they were.
    auto retype = [&](symbol16_t type, symbol16_t parent) {
        std::vector<DasDataTableField> fields;
        for (size_t f = 0; f < node.GetConfigTable(table)->FieldCount; ++f)
            fields.push_back(*node.GetConfigTableField(table, f));
        AD_SYS_TABLE_LAYOUT_T layout = *node.GetConfigTable(table);
        layout.TypeID = type;
        layout.ParentID = parent;
        ASSERT_TRUE(node.SetConfigTable(layout, table));
        for (size_t f = 0; f < fields.size(); ++f) ASSERT_TRUE(node.SetConfigTableField(fields[f], table, f));
    };
    struct Case {
        const char* name;
        symbol16_t type, parent;
        bool defaulted;
    };
    // The preset type is read while this list is built, before any call to retype replaces it.
    const Case cases[] = {
        {"a preset table is not a program", node.GetConfigTable(table)->TypeID, 4352, false},
        {"a program table without a parent", 1287, 0, false},
        {"a program table of a group", 1287, 4352, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        change();
        retype(c.type, c.parent);
        // Succeeds even when no table qualifies. The value then tells whether the table was
        // touched: 1001 with flags 0 if skipped, 1000 with flags 0x05 if defaulted.
        EXPECT_TRUE(set.DefaultProgram(0x05));
        ASSERT_EQ(set.GetValue16(&value, table, 0, kCurrent), 0);
        EXPECT_EQ(value.Value, c.defaulted ? fallback : static_cast<value16_t>(fallback + 1));
        EXPECT_EQ(value.Flags, c.defaulted ? 0x05 : 0);
    }
    DasDataSet orphan;
    orphan.Reset(0x0507);  // no link 5
    EXPECT_FALSE(orphan.DefaultProgram(0x05));
}

}  // namespace
