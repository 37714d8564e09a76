/*
 * Checks how DasDataNode stores the description of a device (lists, units, tables, fields and
 * constants), derives an index of well-known places from it and answers lookups by ID, text,
 * parent, group and process. Most tests take a node filled by openPowerSourceNode(), some after
 * changing the description; others build a bare node piece by piece to test the rules for storing.
 * The last part covers what sits on top of the configuration: counters, status values, refresh
 * requests and logs. Lookups report a miss by a sentinel, mostly 255 for tables, lists and fields
 * and 65535 for entries, units and flag positions, so the width of the result decides which one to
 * test for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataNode.h"
#include "PowerSourceNode.h"

using DasApi::DasDataListEntry;
using DasApi::DasDataNode;
using DasApi::DasDataTableField;
using Kelvane::test::openPowerSourceNode;
using Kelvane::test::powerSourceDescription;
using Kelvane::test::PowerSourceDescription;
using Kelvane::test::PowerSourceField;

namespace {

// Only the ID is set; parent, text and the rest keep the defaults of a new entry.
DasDataListEntry listEntry(symbol16_t id) {
    DasDataListEntry entry;
    entry.mSet.EntryID = id;
    return entry;
}

TEST(DasDataNodeConfig, ThePowerSourceDescriptionGivesItsIndex) {
    DasDataNode& node = openPowerSourceNode();
    const DAS_DATA_INDEX_T& index = node.GetNodeConfig().Index;
    EXPECT_TRUE(node.CheckNodeConfigCounts());
    // The status table's own type is 1284; the table list's entry 3073 names it.
    EXPECT_EQ(index.StatusTable, 0);
    EXPECT_EQ(index.KelvaneVirnTable, 1);
    EXPECT_EQ(index.PresetTable, 2);
    EXPECT_EQ(index.ConfigurationTable, 3);
    EXPECT_EQ(index.ModelTable, 4);
    EXPECT_EQ(index.MemorySlotTable, 5);
    EXPECT_EQ(index.ProgramSlotTable, 6);
    EXPECT_EQ(index.ProgramPageTable, 7);
    EXPECT_EQ(index.TraceTable, 8);
    // 255 says that the description has no such table; the same value stands for a missing list
    // below.
    EXPECT_EQ(index.OperationTable, 255);
    EXPECT_EQ(index.CalibrationTable, 255);
    EXPECT_EQ(index.TraceCount, 4);
    EXPECT_EQ(index.UnitList, 0);
    EXPECT_EQ(index.TableList, 1);
    EXPECT_EQ(index.EventList, 9);
    EXPECT_EQ(index.NameList, 255);
    EXPECT_EQ(index.UnitCount, 10);
    EXPECT_EQ(index.LifeCount, 3);
    EXPECT_EQ(index.StatCount, 0);
    EXPECT_EQ(index.GroupCount, 3);
    EXPECT_EQ(index.ProcessCount, 2);
    // Flag entries hold bit numbers, not masks: 3 for the single page flag means mask 0x0008 in
    // the second status word.
    EXPECT_EQ(index.Status1FlagStandby, 0);
    EXPECT_EQ(index.Status1FlagActive, 1);
    EXPECT_EQ(index.Status1FlagLocked, 10);
    EXPECT_EQ(index.Status2FlagPageSingle, 3);
    EXPECT_EQ(index.Status2FlagPageTable, 4);
    EXPECT_EQ(index.Status2FlagModified, 6);
    // A flag the status table does not have gives 65535, so it must be checked before it is used
    // as a shift.
    EXPECT_EQ(index.Status2FlagUnsaved, 65535);
    // Marking the configuration valid defaulted every value.
    EXPECT_NE(node.GetNodeValidFlags() & DAS_VALID_DATA, 0u);
    DAS_DATA_VALUE16_T value{};
    // GetValue16 gives 0 on success. Table 2 is the preset table, and the value is marked as
    // defaulted because nothing was received for it.
    ASSERT_EQ(node.GetDataSet().GetValue16(&value, 2, 0, 2), 0);
    EXPECT_EQ(value.Value, 1000);
    EXPECT_EQ(value.Flags, DAS_VALUE_FLAG_DEFAULTED);
}

// The simulator's wire records, read back through the model's decoders, are what the fixture stores.
TEST(DasDataNodeConfig, TheDescriptionsWireRecordsDecodeToTheStoredPieces) {
    using namespace Kelvane::test;
    DasDataNode& node = openPowerSourceNode();
    const PowerSourceDescription& d = powerSourceDescription();
    // Each piece is encoded as the simulator would send it, decoded by the model, and compared
    // with what the node holds at the same place. A change to one side of the wire format alone
    // fails here.
    for (size_t l = 0; l < d.lists.size(); ++l) {
        SCOPED_TRACE(l);
        auto bytes = encodePowerSourceList(d.lists[l]);
        AD_SYS_TABLE_LIST_T list{};
        ASSERT_TRUE(DecodeAdSysTableList(bytes.data(), bytes.size(), list));
        // Lists, units, tables and fields are compared by position, so the description's order
        // must survive storing.
        EXPECT_EQ(list.Symbol, node.GetConfigList(l)->Symbol);
        EXPECT_EQ(list.Count, node.GetConfigListEntryCount(l));
        EXPECT_EQ(list.Minimum, node.GetConfigList(l)->Minimum);
        EXPECT_EQ(list.Maximum, node.GetConfigList(l)->Maximum);
        for (size_t e = 0; e < d.lists[l].entries.size(); ++e) {
            auto entryBytes = encodePowerSourceListEntry(d.lists[l].entries[e]);
            AD_SYS_TABLE_LIST_ENTRY_T entry{};
            ASSERT_TRUE(DecodeAdSysTableListEntry(entryBytes.data(), entryBytes.size(), entry));
            EXPECT_EQ(entry.Set.EntryID, node.GetConfigListEntry(l, e)->mSet.EntryID);
            EXPECT_EQ(entry.Set.ParentID, node.GetConfigListEntry(l, e)->mSet.ParentID);
            EXPECT_EQ(CxString(entry.Text), node.GetConfigListEntry(l, e)->mText);
        }
    }
    for (size_t u = 0; u < d.units.size(); ++u) {
        auto bytes = encodePowerSourceUnit(d.units[u]);
        AD_SYS_TABLE_UNIT_T unit{};
        ASSERT_TRUE(DecodeAdSysTableUnit(bytes.data(), bytes.size(), unit));
        EXPECT_EQ(unit.UnitID, node.GetConfigUnit(u)->UnitID);
        EXPECT_EQ(unit.RawUnitID, node.GetConfigUnit(u)->RawUnitID);
        EXPECT_EQ(unit.Divisor, node.GetConfigUnit(u)->Divisor);
    }
    for (size_t t = 0; t < d.tables.size(); ++t) {
        SCOPED_TRACE(t);
        auto bytes = encodePowerSourceLayout(d.tables[t]);
        AD_SYS_TABLE_LAYOUT_T layout{};
        ASSERT_TRUE(DecodeAdSysTableLayout(bytes.data(), bytes.size(), layout));
        EXPECT_EQ(layout.TypeID, node.GetConfigTable(t)->TypeID);
        EXPECT_EQ(layout.EntryCount, node.GetConfigTable(t)->EntryCount);
        EXPECT_EQ(layout.FieldCount, node.GetConfigTableFieldCount(t));
        for (size_t f = 0; f < d.tables[t].fields.size(); ++f) {
            auto fieldBytes = encodePowerSourceField(d.tables[t].fields[f]);
            AD_SYS_TABLE_FIELD_T field{};
            ASSERT_TRUE(DecodeAdSysTableField(fieldBytes.data(), fieldBytes.size(), field));
            const auto& stored = node.GetConfigTableField(t, f)->mSet;
            EXPECT_EQ(field.Set.Token, stored.Token);
            EXPECT_EQ(field.Set.Unit, stored.Unit);
            EXPECT_EQ(field.Set.SourceID, stored.SourceID);
            EXPECT_EQ(field.Set.Minimum, stored.Minimum);
            EXPECT_EQ(field.Set.Default, stored.Default);
            EXPECT_EQ(CxString(field.Text), node.GetConfigTableField(t, f)->mText);
        }
    }
    value16_t value = 0;
    for (const auto& constant : d.constants) {
        auto bytes = encodePowerSourceConstant(constant);
        AD_SYS_TABLE_CONSTANT_T decoded{};
        ASSERT_TRUE(DecodeAdSysTableConstant(bytes.data(), bytes.size(), decoded));
        // Constants are looked up by token rather than by position.
        ASSERT_TRUE(node.GetConfigConstantValueByID(decoded.Token, value));
        EXPECT_EQ(decoded.Value, value);
    }
    // Part number 123456 travels as two halves.
    ASSERT_TRUE(node.GetConfigConstantValueByID(257, value));
    // 123456 is 0x1E240: the low half 0xE240 is stored under token 257 and the high half 1 under
    // 258.
    EXPECT_EQ(value, 0xE240);
    ASSERT_TRUE(node.GetConfigConstantValueByID(258, value));
    EXPECT_EQ(value, 1);
}

TEST(DasDataNodeConfig, GroupsCountOnlyWithAProcessList) {
    PowerSourceDescription description = powerSourceDescription();
    // Taken out by position, so this line depends on the process list staying at place 7 of the
    // description.
    description.lists.erase(description.lists.begin() + 7);  // processes
    DasDataNode& node = openPowerSourceNode(0, description);
    // The groups are still listed, but without a process list they count as 0 as well.
    EXPECT_EQ(node.GetNodeConfig().Index.GroupCount, 0);
    EXPECT_EQ(node.GetNodeConfig().Index.ProcessCount, 0);
}

TEST(DasDataNodeConfig, CountsMustMatchTheConstants) {
    DasDataNode& node = openPowerSourceNode();
    // A copy of the constants as described. Each case changes a fresh copy, so the changes do not
    // add up.
    DAS_DATA_CONSTANT_T constant = node.GetNodeConfig().Constant;
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*change)(DAS_DATA_CONSTANT_T&);
        bool expected;
    } cases[] = {
        {"as described", [](DAS_DATA_CONSTANT_T&) {}, true},
        {"token revision 31", [](DAS_DATA_CONSTANT_T& c) { c.TokenRevision = 31; }, false},
        {"a list missing", [](DAS_DATA_CONSTANT_T& c) { ++c.ListCount; }, false},
        {"a unit too many", [](DAS_DATA_CONSTANT_T& c) { --c.UnitCount; }, false},
        {"a table missing", [](DAS_DATA_CONSTANT_T& c) { ++c.TableCount; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DAS_DATA_CONSTANT_T changed = constant;
        c.change(changed);
        node.SetConfigConstant(changed);
        // A mismatch fails in both directions: one list more promised than stored, or one unit
        // fewer.
        EXPECT_EQ(node.CheckNodeConfigCounts(), c.expected);
    }
}

TEST(DasDataNodeConfig, ClearingTheConfigurationEmptiesItAndKeepsTheSetsId) {
    DasDataNode& node = openPowerSourceNode(3);
    // Stores an information text, so that the count of 0 after clearing proves something.
    ASSERT_TRUE(node.GetDataSet().SetInformation(0, reinterpret_cast<const uint8_t*>("12"), 2, 1548));
    node.Clear(DAS_VALID_CONFIG);
    EXPECT_EQ(node.GetConfigListCount(), 0u);
    EXPECT_EQ(node.GetConfigUnitCount(), 0u);
    EXPECT_EQ(node.GetConfigTableCount(), 0u);
    EXPECT_EQ(node.GetConfigConstantCount(), 0u);
    const DAS_DATA_CONFIG_T& config = node.GetNodeConfig();
    EXPECT_EQ(config.Constant.TableCount, 0);
    // The index goes back to its "not there" values, 255 for places and 65535 for flags, while
    // counts go back to 0.
    EXPECT_EQ(config.Index.StatusTable, 255);
    EXPECT_EQ(config.Index.UnitList, 255);
    EXPECT_EQ(config.Index.ProgramPageTable, 255);
    EXPECT_EQ(config.Index.Status1FlagActive, 65535);
    EXPECT_EQ(config.Index.Status2FlagUnsaved, 65535);
    EXPECT_EQ(config.Index.UnitCount, 0);
    EXPECT_EQ(config.Index.TraceCount, 0);
    // Clearing the configuration takes the data set's tables and information with it, as well as
    // the description.
    EXPECT_EQ(node.GetDataSet().GetDataTableCount(), 0u);
    EXPECT_EQ(node.GetDataSet().GetInformationCount(), 0u);
    // The data set still knows whose it is: link 1, node 3.
    EXPECT_EQ(node.GetDataSet().GetLinkSystemID(), 0x0103);
    EXPECT_EQ(node.GetNodeValidFlags() & DAS_VALID_CONFIG, 0u);
}

TEST(DasDataNodeConfig, PiecesAreStoredInOrder) {
    // A bare node that belongs to no link: storing a configuration does not need an open one.
    DasDataNode node;
    // Symbol, announced entry count, minimum and maximum. The announced 2 is no limit: a third
    // entry is accepted below.
    AD_SYS_TABLE_LIST_T list{1043, 2, 0, 65535};
    // A piece may replace an existing one or go directly behind the last. Place 1 of an empty node
    // would leave a gap and is refused.
    EXPECT_FALSE(node.SetConfigList(list, 1));  // no gap
    ASSERT_TRUE(node.SetConfigList(list, 0));
    EXPECT_FALSE(node.SetConfigListEntry(listEntry(1), 1, 0));  // no such list
    ASSERT_TRUE(node.SetConfigListEntry(listEntry(4354), 0, 0));
    ASSERT_TRUE(node.SetConfigListEntry(listEntry(4360), 0, 1));
    EXPECT_FALSE(node.SetConfigListEntry(listEntry(4370), 0, 3));  // entry 3 of a 2-entry list
    EXPECT_TRUE(node.SetConfigListEntry(listEntry(4371), 0, 2));   // entry 2 appends
    EXPECT_EQ(node.GetConfigListEntryCount(0), 3u);
    EXPECT_EQ(node.GetConfigListEntryIndex(0, 4371), 2);
    // A second definition keeps the list's place and drops its entries.
    ASSERT_TRUE(node.SetConfigList({1044, 0, 0, 65535}, 0));
    EXPECT_EQ(node.GetConfigListCount(), 1u);
    EXPECT_EQ(node.GetConfigListEntryCount(0), 0u);
    // The second definition replaced the symbol too, so the list is now found under 1044.
    EXPECT_EQ(node.GetConfigListIndex(1044), 0);
    EXPECT_EQ(node.GetConfigListEntry(0, 0), nullptr);

    // Units follow the same rule as lists: place 1 is refused while place 0 is empty.
    EXPECT_FALSE(node.SetConfigUnit({537, 259, 10, 1, 0, 0}, 1));
    EXPECT_TRUE(node.SetConfigUnit({537, 259, 10, 1, 0, 0}, 0));

    AD_SYS_TABLE_LAYOUT_T layout{1284, 0, 0, 0, 1, 2, 0};
    DasDataTableField field;
    field.mSet.Token = 1024;
    EXPECT_FALSE(node.SetConfigTableField(field, 0, 0));  // no table yet
    ASSERT_TRUE(node.SetConfigTable(layout, 0));
    ASSERT_TRUE(node.SetConfigTableField(field, 0, 0));
    // The table has one field, so place 1 would be next and 2 leaves a gap.
    EXPECT_FALSE(node.SetConfigTableField(field, 0, 2));
    node.SetConfigTableRefreshPriority(0, 7);
    ASSERT_TRUE(node.SetConfigTable(layout, 0));
    EXPECT_EQ(node.GetConfigTableFieldCount(0), 0u);
    // Defining the table again drops its fields but keeps the refresh priority set before.
    EXPECT_EQ(node.GetConfigTableRefreshPriority(0), 7u);
}

// A field is found by the token it was last stored with; of fields that share a token, the
// first; a field past the 255 that a table counts, never.
TEST(DasDataNodeConfig, AFieldIsFoundByItsTokenAsLastStored) {
    DasDataNode node;
    ASSERT_TRUE(node.SetConfigTable({1284, 0, 0, 0, 1, 2, 0}, 0));
    DasDataTableField field;
    // Reuses one field object and changes only its token, so a wrong answer can only come from the
    // token lookup.
    const auto store = [&](token16_t token, size_t at) {
        field.mSet.Token = token;
        return node.SetConfigTableField(field, 0, at);
    };
    // Tokens out of order, one twice.
    for (token16_t token : {1307, 1024, 1100, 1024, 1050}) {
        // The current count is the next free place, so this appends and the tokens land at 0 to 4.
        ASSERT_TRUE(store(token, node.GetConfigTableFieldCount(0)));
    }
    const auto at = [&](token16_t token) { return node.GetConfigTableFieldIndex(0, token); };
    EXPECT_EQ(at(1307), 0);
    // Token 1024 is stored at 1 and at 3; the lower place wins, whatever order the lookup uses
    // inside.
    EXPECT_EQ(at(1024), 1);
    EXPECT_EQ(at(1050), 4);
    EXPECT_EQ(at(1051), 255);

    ASSERT_TRUE(store(1400, 1));  // the first of the two 1024s now another
    EXPECT_EQ(at(1400), 1);
    // With place 1 overwritten, the lookup has to fall through to the second 1024 at place 3.
    EXPECT_EQ(at(1024), 3);
    ASSERT_TRUE(store(1400, 0));  // before it, with its token
    EXPECT_EQ(at(1400), 0);
    // Token 1307 was at place 0 and was overwritten, so a lookup must not find the old entry any
    // more.
    EXPECT_EQ(at(1307), 255);
    ASSERT_TRUE(store(1050, 4));  // stored again, the same
    EXPECT_EQ(at(1050), 4);

    // Five fields exist, so this fills places 5 to 254 with tokens 2005 to 2254.
    for (size_t i = node.GetConfigTableFieldCount(0); i < 255; ++i) {
        ASSERT_TRUE(store(static_cast<token16_t>(2000 + i), i));
    }
    // The store itself still succeeds at place 255; only the lookup leaves that field out, because
    // its place could not be told apart from the sentinel.
    ASSERT_TRUE(store(1500, 255));
    EXPECT_EQ(at(2254), 254);
    EXPECT_EQ(at(1500), 255);  // the 256th field

    // A second definition of the table drops its fields.
    ASSERT_TRUE(node.SetConfigTable({1284, 0, 0, 0, 1, 2, 0}, 0));
    EXPECT_EQ(at(1400), 255);
    // A token from before the second definition is stored again, to show that no old place is
    // remembered for it.
    ASSERT_TRUE(store(1307, 0));
    EXPECT_EQ(at(1307), 0);
}

TEST(DasDataNodeConfig, LookupsGiveTheirSentinels) {
    DasDataNode& node = openPowerSourceNode();
    // A value below the unit count is an index even when some unit carries it as its ID.
    AD_SYS_TABLE_UNIT_T unit = *node.GetConfigUnit(size_t{7});
    unit.UnitID = 5;
    // Unit 7 now carries ID 5, which is also a valid place among the ten units.
    ASSERT_TRUE(node.SetConfigUnit(unit, 7));
    // 5 is below the unit count, so it is taken as a place and gives 5, not the 7 of the unit with
    // that ID. 537 below is not, so it is searched as an ID.
    EXPECT_EQ(node.GetConfigUnitIndex(5), 5);
    EXPECT_EQ(node.GetConfigUnitIndex(537), 1);
    EXPECT_EQ(node.GetConfigUnitIndex(9999), 65535);
    EXPECT_EQ(node.GetConfigUnit(size_t{10}), nullptr);

    value16_t value = 0;
    EXPECT_TRUE(node.GetConfigConstantValueByID(269, value));
    EXPECT_EQ(value, 300);
    // No constant has the ID 300; it is only the value of constant 269, so the search must look at
    // IDs alone.
    EXPECT_FALSE(node.GetConfigConstantValueByID(300, value));
    // The sentinels differ: 65535 for a missing value but 0 for a missing token.
    EXPECT_EQ(node.GetConfigConstantValue(99), 65535);
    EXPECT_EQ(node.GetConfigConstantToken(99), 0);
    EXPECT_EQ(node.GetConfigListIndex(1072), 255);
    // Finds the list whose minimum and maximum enclose the number: 2562 lies in the event list at
    // place 9, 2816 in none.
    EXPECT_EQ(node.GetConfigListIndexByRange(2562), 9);
    EXPECT_EQ(node.GetConfigListIndexByRange(2816), 255);
    EXPECT_EQ(node.GetConfigListEntryIndex(2, 9999), 65535);
    EXPECT_EQ(node.GetConfigListEntryIndex(200, 2049), 65535);
    EXPECT_EQ(node.GetConfigListEntryByID(6, 4360)->mSet.ParentID, 4354);
    CxString text;
    node.GetListEntryText(text, 0, 1);
    EXPECT_EQ(text, CxString(reinterpret_cast<const uint8_t*>("A")));
    // A missing entry empties the text passed in, so the "A" from the call before does not linger.
    node.GetListEntryText(text, 0, 99);
    EXPECT_TRUE(text.empty());
    // Type and parent must both match. The program slot table hangs under 4354, so asking for the
    // group 4360 below it finds nothing.
    EXPECT_EQ(node.GetConfigTableIndex(ADS_TYPE_PROGRAM_SLOT, 4354), 6);
    EXPECT_EQ(node.GetConfigTableIndex(ADS_TYPE_PROGRAM_SLOT, 4360), 255);
    EXPECT_EQ(node.GetConfigTableFieldIndex(0, 1307), 4);
    EXPECT_EQ(node.GetConfigTableFieldIndex(0, 9999), 255);
    EXPECT_EQ(node.GetConfigTableFieldIndex(99, 1307), 255);
    // The status table has 23 fields, so place 22 is the last one.
    EXPECT_EQ(node.GetConfigTableField(0, 23), nullptr);
    EXPECT_EQ(node.GetConfigTable(9), nullptr);
    node.GetConfigTableFieldText(text, 0, 9);
    EXPECT_EQ(text, CxString(reinterpret_cast<const uint8_t*>("Operating Mode")));
}

TEST(DasDataNodeConfig, TablesMatchByTypeParentAndGroup) {
    DasDataNode& node = openPowerSourceNode();
    DAS_TABLE_T list[9]{};
    // Null with room 0 only counts the matches. Parent 65535 matches any parent, so all nine
    // tables are counted.
    EXPECT_EQ(node.MatchConfigTable(nullptr, 0, ADS_TYPE_ALL, 65535), 9u);
    EXPECT_EQ(node.MatchConfigTable(list, 9, ADS_TYPE_ALL, 4354), 2u);
    EXPECT_EQ(list[0].TableIndex, 6);
    EXPECT_EQ(list[0].FieldCount, 2);
    EXPECT_EQ(list[1].TableIndex, 7);
    // With a list given, the result stops at the room there is: 1 here although nine match. To
    // learn the full number, count first.
    EXPECT_EQ(node.MatchConfigTable(list, 1, ADS_TYPE_ALL, 65535), 1u);
    EXPECT_EQ(node.MatchConfigTable(nullptr, 0, ADS_TABLE_STATUS, 65535), 1u);  // through the table list

    // Group 4360 (parent 4354): the seven common tables, then those of its parent.
    EXPECT_EQ(node.MatchConfigTableByGroupID(nullptr, 0, ADS_TYPE_ALL, 4360), 9u);
    DAS_TABLE_T room[8]{};
    // Seven common tables and the first of the parent's two fill the eight places; the cut falls
    // at the end of the order, so table 7 is left out.
    EXPECT_EQ(node.MatchConfigTableByGroupID(room, 8, ADS_TYPE_ALL, 4360), 8u);
    EXPECT_EQ(room[7].TableIndex, 6);
    EXPECT_EQ(node.MatchConfigTableByGroupID(room, 3, ADS_TYPE_ALL, 4360), 3u);
    // An unknown group matches nothing at all, not even the common tables.
    EXPECT_EQ(node.MatchConfigTableByGroupID(nullptr, 0, ADS_TYPE_ALL, 4999), 0u);
}

TEST(DasDataNodeConfig, TablesOfAProcess) {
    // Beside the description's seven common tables and two of the wire group (tables 6 and 7):
    // tables for one process, for every process, for the other process, for every group, and a
    // memory-slot table of the first process.
    PowerSourceDescription description = powerSourceDescription();
    // One field shared by the five added tables, so that they differ only in type and parent.
    const PowerSourceField current{1601, 1, 512, 0, 50, 5000, 1000, "Current"};
    description.tables.push_back({ADS_TYPE_PRESET, 4609, 1, {current}});             // 9: MIG
    description.tables.push_back({ADS_TYPE_PRESET, ADS_PROCESS_ALL, 1, {current}});  // 10
    description.tables.push_back({ADS_TYPE_PRESET, 4610, 1, {current}});             // 11: Pulse MIG
    description.tables.push_back({ADS_TYPE_PRESET, ADS_GROUP_ALL, 1, {current}});    // 12
    description.tables.push_back({ADS_TYPE_MEMORY_SLOT, 4609, 1, {current}});        // 13
    DasDataNode& node = openPowerSourceNode(0, description);

    // The expected lists fix the order as well as the choice. For type preset and process 4609
    // that is 2 (common), 10 (for every process), then 9 (its own); 11 belongs to the other
    // process and 12 to groups.
    struct Case {
        const char* name;
        symbol16_t type;
        symbol16_t process;
        size_t room;  // 0: counted only
        std::vector<int> tables;
    } cases[] = {
        // Common, every process's, the wire group's (the process's parent), the process's own.
        {"the tables of a process, in order", ADS_TYPE_ALL, 4609, 16, {0, 1, 2, 3, 4, 5, 8, 10, 6, 7, 9, 13}},
        {"counted only", ADS_TYPE_ALL, 4609, 0, {0, 1, 2, 3, 4, 5, 8, 10, 6, 7, 9, 13}},
        {"the other process", ADS_TYPE_ALL, 4610, 16, {0, 1, 2, 3, 4, 5, 8, 10, 6, 7, 11}},
        {"one type", ADS_TYPE_PRESET, 4609, 16, {2, 10, 9}},
        {"room for eight", ADS_TYPE_ALL, 4609, 8, {0, 1, 2, 3, 4, 5, 8, 10}},
        {"room for nine", ADS_TYPE_ALL, 4609, 9, {0, 1, 2, 3, 4, 5, 8, 10, 6}},
        {"exactly the room", ADS_TYPE_ALL, 4609, 12, {0, 1, 2, 3, 4, 5, 8, 10, 6, 7, 9, 13}},
        {"a process the node does not list", ADS_TYPE_ALL, 4611, 16, {}},
        {"a group is not a process", ADS_TYPE_ALL, 4360, 16, {}},
        {"every process is not one", ADS_TYPE_ALL, ADS_PROCESS_ALL, 16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One place more than the room given, all filled with 0xEE, so that a write past the end
        // or past the matches shows up.
        std::vector<DAS_TABLE_T> room(c.room + 1, DAS_TABLE_T{0, 0xEE, 0xEE});
        const size_t found =
            node.MatchConfigTableByProcessID(c.room != 0 ? room.data() : nullptr, c.room, c.type, c.process);
        ASSERT_EQ(found, c.tables.size());
        if (c.room == 0) continue;
        for (size_t i = 0; i < found; ++i) {
            EXPECT_EQ(room[i].TableIndex, c.tables[i]) << "place " << i;
            EXPECT_EQ(room[i].FieldCount, node.GetConfigTableFieldCount(room[i].TableIndex));
        }
        EXPECT_EQ(room[found].TableIndex, 0xEE) << "written past the tables found";
    }

    // The group form keeps to groups: every group's table, not every process's.
    DAS_TABLE_T groups[16]{};
    // The seven common tables, the one for every group and the parent's two make 10; tables 9, 10,
    // 11 and 13 belong to processes and stay out.
    ASSERT_EQ(node.MatchConfigTableByGroupID(groups, 16, ADS_TYPE_ALL, 4360), 10u);
    EXPECT_EQ(groups[7].TableIndex, 12);
    EXPECT_EQ(groups[8].TableIndex, 6);

    // Without a process list no process is known.
    description.lists.erase(std::remove_if(description.lists.begin(), description.lists.end(),
                                           [](const auto& list) { return list.symbol == ADS_LIST_PROCESS; }),
                            description.lists.end());
    DasDataNode& withoutProcesses = openPowerSourceNode(1, description);
    EXPECT_EQ(withoutProcesses.MatchConfigTableByProcessID(nullptr, 0, ADS_TYPE_ALL, 4609), 0u);
}

TEST(DasDataNodeConfig, ListEntriesByText) {
    DasDataNode& node = openPowerSourceNode();
    // Built from iterators and not from a C string, so that the case with a zero byte keeps all
    // four of its bytes.
    auto text = [](const std::string& t) { return CxString(t.begin(), t.end()); };
    DasDataListEntry idleAgain = listEntry(4098);
    idleAgain.mText = text("Idle");
    // List 10 has entries 0 to 2, so this appends a second "Idle" at place 3; the lookup must
    // still give the first, at 1.
    ASSERT_TRUE(node.SetConfigListEntry(idleAgain, 10, 3));
    ASSERT_TRUE(node.SetConfigList({1099, 0, 0, 65535}, 11));  // a list without entries

    // Two rules meet here. A list with entries wants the exact text and gives 65535 on a miss; a
    // list without entries, or a missing one, reads the leading digits as a number capped at
    // 65535. The longest number is 10 times 2 to the 64th plus 10, so a sum that wrapped at 64
    // bits would wrongly give 10.
    struct Case {
        const char* name;
        size_t list;
        std::string text;
        index16_t index;
    } cases[] = {
        {"an entry", 7, "Pulse MIG", 1},
        {"the first entry", 7, "MIG", 0},
        {"the first of two with the same text", 10, "Idle", 1},
        {"an empty text names an empty entry", 0, "", 0},
        {"case counts", 7, "pulse mig", 65535},
        {"a trailing space counts", 7, "Pulse MIG ", 65535},
        {"the start of an entry is not the entry", 7, "Pulse", 65535},
        {"a zero byte counts", 7, std::string("MIG\0", 4), 65535},
        {"a number does not name an entry", 10, "1", 65535},
        {"without entries: the number", 11, "42", 42},
        {"without entries: the number the text starts with", 11, "42 A", 42},
        {"without entries: leading zeros", 11, "007", 7},
        {"without entries: the largest", 11, "65535", 65535},
        {"without entries: capped", 11, "70000", 65535},
        {"without entries: capped, however long", 11, "184467440737095516170", 65535},
        {"without entries: no leading digit", 11, "A42", 0},
        {"without entries: a leading space", 11, " 42", 0},
        {"without entries: a sign", 11, "-5", 0},
        {"without entries: an empty text", 11, "", 0},
        {"a missing list has no entries", 200, "12", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(node.GetListEntryIndexByText(c.list, text(c.text)), c.index);
    }
}

TEST(DasDataNodeConfig, TheIndexWaitsForAValidConfiguration) {
    DasDataNode& node = openPowerSourceNode();
    node.Clear(DAS_VALID_CONFIG);
    // Clearing took the valid mark away, and storing one list does not bring it back.
    ASSERT_TRUE(node.SetConfigList({ADS_LIST_TABLE, 0, 0, 65535}, 0));
    node.UpdateNodeConfigIndex();
    // The table list is stored at place 0, yet the index does not show it until the configuration
    // is marked valid.
    EXPECT_EQ(node.GetNodeConfig().Index.TableList, 255);
    EXPECT_EQ(node.GetConfigTableIndex(ADS_TYPE_ALL, 65535), 255);
}

TEST(DasDataNodeConfig, NamesParentsAndGroups) {
    DasDataNode& node = openPowerSourceNode();
    auto text = [](const char* t) { return CxString(reinterpret_cast<const uint8_t*>(t)); };
    EXPECT_EQ(node.GetConfigUnitID(8), 559);
    // The description has ten units, so place 10 is just past the end.
    EXPECT_EQ(node.GetConfigUnitID(10), ADS_UNIT_NONE);
    // Table and field names are compared without regard to case, unlike list entry texts, but must
    // match in full: "Program" alone finds nothing.
    EXPECT_EQ(node.GetConfigTableIndexByName(text("program SLOT")), 6);
    EXPECT_EQ(node.GetConfigTableIndexByName(text("Program")), 255);
    EXPECT_EQ(node.GetConfigTableFieldIndexByName(0, text("operating mode")), 9);
    EXPECT_EQ(node.GetConfigTableFieldIndexByName(9, text("operating mode")), 255);
    DAS_TABLE_T tables[2]{};
    EXPECT_EQ(node.MatchConfigTableByFieldTokenID(tables, 2, ADS_TYPE_PROGRAM_SLOT, 1711), 1u);
    EXPECT_EQ(tables[0].TableIndex, 6);
    // The program slot table exists but has no field with token 1720.
    EXPECT_EQ(node.MatchConfigTableByFieldTokenID(nullptr, 0, ADS_TYPE_PROGRAM_SLOT, 1720), 0u);
    index16_t entries[3]{};
    EXPECT_EQ(node.MatchConfigListParent(entries, 3, 6, 4354), 2u);  // groups under the wire group
    // The result holds places in list 6, not IDs. Place 0 is missing because the wire group itself
    // has parent 0.
    EXPECT_EQ(entries[0], 1);
    EXPECT_EQ(entries[1], 2);
    // As with tables, 65535 matches any parent, so all three groups count; with room for one, the
    // next call gives 1.
    EXPECT_EQ(node.MatchConfigListParent(nullptr, 0, 6, 65535), 3u);
    EXPECT_EQ(node.MatchConfigListParent(entries, 1, 6, 65535), 1u);
    EXPECT_TRUE(node.MemorySlotSupportsProgram(4360));
    EXPECT_FALSE(node.MemorySlotSupportsProgram(4371));  // sub arc
    EXPECT_FALSE(node.MemorySlotSupportsProgram(4354));  // the wire group itself has parent 0
    EXPECT_EQ(node.GetGroupParentID(4999), ADS_GROUP_NONE);
    CxString name;
    node.GetListEntryTextByID(name, 8, 7938);
    EXPECT_EQ(name, text("Model 500"));
    // The node has no such log, so the "Model 500" still held in the text must be cleared.
    node.GetLog(0, name, true);
    EXPECT_TRUE(name.empty());
}

// ---- Status, counters and logs ---------------------------------------------------------------------

std::vector<std::pair<uint8_t, uint16_t>> gEvents;

// Leaves out the ID, as the tests here only compare the event and its value.
void recordEvent(AN_LS_ID_T, uint8_t event, uint16_t value) { gEvents.emplace_back(event, value); }

TEST(DasDataNodeState, CountersStoreInOrderAndTheLastSignals) {
    DasDataNode& node = openPowerSourceNode();
    SetDasEventSignalFunction(recordEvent);
    EXPECT_EQ(node.GetLifeCounter(0), 0u);
    EXPECT_TRUE(node.SetLifeCounter(0, 11));
    // Counters are stored without gaps: after place 0 comes 1, so place 2 is refused for now.
    EXPECT_FALSE(node.SetLifeCounter(2, 33));
    EXPECT_EQ(node.GetLifeCounter(0), 11u);  // the last stored one marks them valid
    EXPECT_TRUE(node.SetLifeCounter(1, 22));
    EXPECT_TRUE(gEvents.empty());
    EXPECT_TRUE(node.SetLifeCounter(2, 33));  // index LifeCount - 1
    ASSERT_EQ(gEvents.size(), 1u);
    // The value tells the two counter sets apart: 0 for the life counters, 1 for the delta
    // counters below.
    EXPECT_EQ(gEvents[0], std::make_pair(uint8_t{DAS_EVENT_ID_LIFE_COUNTER}, uint16_t{0}));
    for (index16_t i = 0; i < 3; ++i) EXPECT_TRUE(node.SetDeltaCounter(i, i));
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1], std::make_pair(uint8_t{DAS_EVENT_ID_LIFE_COUNTER}, uint16_t{1}));
    for (index16_t i = 0; i < 5; ++i) EXPECT_TRUE(node.SetStatCounter(i, i));
    // The description announces no stat counters (StatCount is 0), so there is no last one to
    // signal, yet all five are stored.
    EXPECT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(node.GetStatCounter(4), 4u);

    node.ClearNodeValidFlags(DAS_VALID_LIFE);
    // Taking away the valid flag empties the counters too, so storing has to start at place 0
    // again.
    EXPECT_EQ(node.GetLifeCount(), 0u);
    // Place 65535 stores nothing and still succeeds: it only marks the life counters as valid,
    // which leaves an empty but valid set.
    EXPECT_TRUE(node.SetLifeCounter(65535, 99));
    EXPECT_EQ(node.GetLifeCount(), 0u);
    EXPECT_NE(node.GetNodeValidFlags() & DAS_VALID_LIFE, 0u);
    SetDasEventSignalFunction(nullptr);
}

TEST(DasDataNodeState, StatusRoutesTheTableValuesAndPageMode) {
    DasDataNode& node = openPowerSourceNode();
    std::vector<value16_t> values(23);
    // Each value is 100 plus its field number, so a status member shows which field it came from:
    // ModeID 109 means field 9, "Operating Mode".
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<value16_t>(100 + i);
    struct Case {
        const char* name;
        uint16_t status2;
        uint16_t mode;
    } cases[] = {
        {"page single (bit 3)", 0x0008, DAS_PAGE_MODE_SINGLE},
        {"page table (bit 4)", 0x0010, DAS_PAGE_MODE_TABLE},
        {"both: single wins", 0x0018, DAS_PAGE_MODE_SINGLE},
        {"neither", 0x0001, DAS_PAGE_MODE_SIMPLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Field 1 is the second status word, whose bits 3 and 4 choose the page mode.
        values[1] = c.status2;
        DAS_DATA_STATUS_T status{};
        node.ParseNodeStatus(status, values.data(), values.size());
        EXPECT_EQ(status.ProgramPageMode, c.mode);
        EXPECT_EQ(status.Status1Flags, 100);
        EXPECT_EQ(status.ActiveFaultID, 104);
        EXPECT_EQ(status.ModeID, 109);
        EXPECT_EQ(status.ModelEntryIndex, 110);
        EXPECT_EQ(status.ProgramGroupID, 114);
        EXPECT_EQ(status.MemoryVirtualSlot, 115);
        EXPECT_EQ(status.ActiveProgramPage, 119);
        EXPECT_EQ(status.StandardProgramSlots, 122);
    }
    // Fewer values: the rest keep their presets.
    DAS_DATA_STATUS_T status{};
    // Only fields 0 and 1 are covered by two values, so the mode and the sequence keep their
    // "none" presets.
    node.ParseNodeStatus(status, values.data(), 2);
    EXPECT_EQ(status.ModeID, ADS_MODE_NONE);
    EXPECT_EQ(status.PresetSequenceID, ADS_SEQUENCE_NONE);
    // Without values or configuration nothing is routed and the page mode stays offline.
    node.ParseNodeStatus(status, nullptr, 23);
    // The call before had set another page mode in the same status object, so OFFLINE shows that
    // parsing starts by resetting it.
    EXPECT_EQ(status.ProgramPageMode, DAS_PAGE_MODE_OFFLINE);
    EXPECT_EQ(status.PresetGroupID, ADS_GROUP_NONE);
    node.Clear(DAS_VALID_CONFIG);
    node.ParseNodeStatus(status, values.data(), values.size());
    // Without a configuration the fields cannot be assigned, even though all 23 values are there.
    EXPECT_EQ(status.Status1Flags, 0);
    EXPECT_EQ(status.ProgramPageMode, DAS_PAGE_MODE_OFFLINE);
}

// Goes through the reasons for expecting a newer status: none stored yet, a value marked for
// refresh, the node's refresh flag and a forced status. Each reason is taken away before the next,
// so none can hide another.
TEST(DasDataNodeState, AFresherStatusIsExpected) {
    DasDataNode& node = openPowerSourceNode();
    EXPECT_FALSE(node.StatusIsUpdating());  // not online
    node.GetMainSystemDas()->Flags = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT;
    EXPECT_TRUE(node.StatusIsUpdating());  // no status yet
    DAS_DATA_STATUS_T status{};
    ASSERT_TRUE(node.SetNodeStatus(status));
    ASSERT_NE(node.GetNodeStatus(), nullptr);
    EXPECT_FALSE(node.StatusIsUpdating());
    ASSERT_EQ(node.GetDataSet().SetValueFlags(DAS_VALUE_FLAG_REFRESH_REQUEST, 0, 0, 0, 0), 0);
    EXPECT_TRUE(node.StatusIsUpdating());
    // The first argument holds the flags to set and the second those to clear; swapping them
    // undoes the request made above.
    ASSERT_EQ(node.GetDataSet().SetValueFlags(0, DAS_VALUE_FLAG_REFRESH_REQUEST, 0, 0, 0), 0);
    node.SetNodeRefreshFlags(DAS_VALID_STATUS);
    EXPECT_TRUE(node.StatusIsUpdating());
    node.ClearNodeRefreshFlags(DAS_VALID_STATUS);
    node.GetHost().SetStatus(DAS_HOST_STATUS_FORCE_STATUS);
    EXPECT_TRUE(node.StatusIsUpdating());
    node.GetHost().ClearStatus(DAS_HOST_STATUS_FORCE_STATUS);
    EXPECT_FALSE(node.StatusIsUpdating());
    // Online without PRESENT, and with the configuration cleared on the next line: no new status
    // is expected then.
    node.GetMainSystemDas()->Flags = DAS_FLAG_ONLINE;
    node.Clear(DAS_VALID_CONFIG);
    EXPECT_FALSE(node.StatusIsUpdating());
}

TEST(DasDataNodeState, LogsTimeInformationAndStepText) {
    DasDataNode& node = openPowerSourceNode();
    AD_SYS_EVENT_LOG_ENTRY_T first{1, 0, 2561, 0, 0, 0}, second{2, 0, 2562, 0, 0, 0}, out{};
    EXPECT_FALSE(node.PopEventLogEntry(out));
    node.PushEventLogEntry(first);
    node.PushEventLogEntry(second);
    ASSERT_TRUE(node.PopEventLogEntry(out));
    // The log is read oldest first, and reading removes the entry: 2561 comes out before 2562.
    EXPECT_EQ(out.EventID, 2561);
    node.PushFaultEventEntry(second);
    EXPECT_EQ(node.GetFaultEventCount(), 1u);
    EXPECT_EQ(node.GetFaultEventEntry(1), nullptr);
    node.Clear(DAS_VALID_FAULT_EVENTS);
    EXPECT_EQ(node.GetFaultEventCount(), 0u);
    ASSERT_TRUE(node.PopEventLogEntry(out));
    // Clearing the fault events left the event log alone: the second entry can still be read from
    // it.
    EXPECT_EQ(out.EventID, 2562);

    // Null until a time counter has been stored, so callers must check before reading it.
    EXPECT_EQ(node.GetTimeCounter(), nullptr);
    ASSERT_TRUE(node.SetTimeCounter({5, 6, 7, {8, 9, 0}}));
    EXPECT_EQ(node.GetTimeCounter()->Offset1s, 6);

    // Information counts as loaded once the announced number of texts is there.
    EXPECT_FALSE(node.InformationIsLoaded());
    // Only place 3 is stored in this test, and that is enough to count as loaded, so places 0 to 2
    // are not checked for content.
    ASSERT_TRUE(node.GetDataSet().SetInformation(3, reinterpret_cast<const uint8_t*>("x"), 1, 1551));
    EXPECT_TRUE(node.InformationIsLoaded());
    node.SetNodeRefreshFlags(DAS_VALID_INFORMATION);  // clears them first
    EXPECT_EQ(node.GetDataSet().GetInformationCount(), 0u);
    EXPECT_FALSE(node.InformationIsLoaded());

    DAS_MAIN_SYSTEM_T& engine = *node.GetMainSystemDas();
    engine.ActionStep = 12;
    engine.ActionSubstep = 3;
    engine.Step = {70000, 9, 451, 300, 4, 5};
    CxString text;
    node.GetActionStepInfo(text);
    EXPECT_EQ(text, CxString(reinterpret_cast<const uint8_t*>("S=12 SS=3 I=4 E=300 F=5 A=451 V=70000 C=9")));
}

}  // namespace
