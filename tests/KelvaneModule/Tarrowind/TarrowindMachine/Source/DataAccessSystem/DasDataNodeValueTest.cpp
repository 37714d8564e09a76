/*
 * Checks how a node turns raw 16-bit values into numbers and texts and back, using the
 * configuration and data of a sample power source. A test opens that node, often writes a few raw
 * values or replaces a field or unit definition, then compares results against a table of cases
 * whose names appear in failure messages. Definitions are changed by copying one out, editing the
 * copy and setting it back. Conversions made through the node depend on its configuration, so
 * several tests clear it as their last step to see the refusal, while the static conversions need
 * just a unit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include "DataAccessSystem/DasDataNode.h"
#include "PowerSourceNode.h"

using DasApi::DasDataNode;
using DasApi::DasDataTableField;
using Kelvane::test::kPowerSourceConfigurationTable;
using Kelvane::test::kPowerSourceModelTable;
using Kelvane::test::kPowerSourcePresetTable;
using Kelvane::test::kPowerSourceStatusTable;
using Kelvane::test::kPowerSourceTimeTable;
using Kelvane::test::openPowerSourceNode;
using Kelvane::test::powerSourceDescription;
using Kelvane::test::PowerSourceDescription;

namespace {

std::string str(const CxString& text) { return std::string(text.begin(), text.end()); }

// An ASSERT inside a helper leaves the helper alone, so the calling test runs on after a failed
// write and its later checks fail as well.
void setValue(DasDataNode& node, size_t table, size_t entry, size_t field, uint16_t value) {
    DAS_DATA_VALUE16_T v{value, 0};
    ASSERT_EQ(node.GetDataSet().SetValue16(&v, table, entry, field), 0);
}

// How a value is corrected depends on the raw type of the field's unit: numbers are held to the
// nearest limit, a boolean becomes 0 or 1, characters are held byte by byte, and a symbol outside
// its list is replaced by 4609 instead of a neighbour.
TEST(DasDataNodeValue, RangeCheckByRawType) {
    DasDataNode& node = openPowerSourceNode();
    // Memory-slot fields 0 and 1 are character pairs 0x20..0x7E; 2 a process symbol of list 1044.
    struct Case {
        const char* name;
        size_t table, field;
        uint16_t given, expected;
    } cases[] = {
        {"signed keeps -50", kPowerSourcePresetTable, 1, 0xFFCE, 0xFFCE},
        {"signed -150 to -100", kPowerSourcePresetTable, 1, 0xFF6A, 0xFF9C},
        {"unsigned below", kPowerSourcePresetTable, 2, 10, 50},
        {"unsigned above", kPowerSourcePresetTable, 2, 6000, 5000},
        {"boolean 7", kPowerSourcePresetTable, 3, 7, 1},
        {"boolean 0", kPowerSourcePresetTable, 3, 0, 0},
        {"each character held", 5, 0, 0x7F10, 0x7E20},
        {"characters kept", 5, 1, 0x4142, 0x4142},
        {"symbol of the list", 5, 2, 4610, 4610},
        {"symbol not in the list", 5, 2, 4700, 4609},
        {"symbol above the range", 5, 2, 5000, 4609},
        {"list index held", kPowerSourceConfigurationTable, 2, 9, 2},
    };
    // The signed cases are two's complement: 0xFFCE is -50 and stays, 0xFF6A is -150 and is raised
    // to -100, which is 0xFF9C. In 0x7F10 the high byte drops to 0x7E and the low byte rises to
    // 0x20.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        value16_t value = c.given;
        // The result is 0 whether or not the value was changed, so a caller learns of a correction
        // by comparing the value.
        EXPECT_EQ(node.CheckRange16(&value, c.table, c.field), 0);
        EXPECT_EQ(value, c.expected);
    }
}

TEST(DasDataNodeValue, RangeCheckRefusesInOrder) {
    DasDataNode& node = openPowerSourceNode();
    value16_t value = 5;
    // The first check that fails decides the code. The null pointer wins over both bad indexes
    // with 79, and table 9 gives 85 before field 99 is looked at.
    EXPECT_EQ(node.CheckRange16(nullptr, 99, 99), 79);
    EXPECT_EQ(node.CheckRange16(&value, 9, 99), 85);
    EXPECT_EQ(node.CheckRange16(&value, 0, 23), 84);
    DasDataTableField field = *node.GetConfigTableField(0, 0);
    field.mSet.Unit = 777;  // no such unit
    ASSERT_TRUE(node.SetConfigTableField(field, 0, 0));
    EXPECT_EQ(node.CheckRange16(&value, 0, 0), 82);
    AD_SYS_TABLE_UNIT_T unit = *node.GetConfigUnit(size_t{0});
    unit.RawUnitID = ADS_RAW_UNIT_HEX32;
    ASSERT_TRUE(node.SetConfigUnit(unit, 0));
    // Field 1 is used here because field 0 no longer has a unit and would still answer 82. It
    // refers to unit 0, whose raw type has just been changed to one the check refuses.
    EXPECT_EQ(node.CheckRange16(&value, 0, 1), 68);
    // The refused calls left the caller's value as it was.
    EXPECT_EQ(value, 5);
    node.Clear(DAS_VALID_CONFIG);
    // A missing configuration is reported before the bad table number, which gave 85 above.
    EXPECT_EQ(node.CheckRange16(&value, 9, 99), 86);
}

TEST(DasDataNodeValue, ScaledValues) {
    struct Case {
        const char* name;
        AD_SYS_TABLE_UNIT_T unit;
        uint32_t raw;
        bool bias;
        double expected;
    } cases[] = {
        {"tenths", {537, ADS_RAW_UNIT_UINT16, 10, 1, 0, 0}, 125, true, 12.5},
        {"signed", {539, ADS_RAW_UNIT_INT16, 1, 1, 0, 0}, 0xFFF6, true, -10},
        {"signed in tenths", {539, ADS_RAW_UNIT_INT32, 10, 0, 0, 0}, 0x1FFF6, true, -1},
        {"bias asked", {600, ADS_RAW_UNIT_UINT16, 1, 2, 100, 0}, 150, true, 100},
        {"bias not asked", {600, ADS_RAW_UNIT_UINT16, 1, 2, 100, 0}, 150, false, 300},
        {"boolean", {542, ADS_RAW_UNIT_BOOLEAN, 10, 1, 0, 0}, 9, true, 0.1},
        {"low byte", {601, ADS_RAW_UNIT_UINT8, 1, 1, 0, 0}, 0x1234, true, 0x34},
        {"characters unscaled", {543, ADS_RAW_UNIT_ASCII_PAIR, 10, 1, 5, 0}, 0x4142, true, 0x4142},
        {"unknown raw type", {602, ADS_RAW_UNIT_HEX16, 1, 1, 0, 0}, 77, true, 0},
    };
    // The result is (raw - bias) * multiplier / divisor, with the bias taken off only on request:
    // (150 - 100) * 2 is 100, and 150 * 2 is 300 without it. A multiplier of 0 counts as 1. The
    // signed 32-bit type still reads the low 16 bits, so 0x1FFF6 is -10 and gives -1 in tenths. A
    // boolean becomes 1 before scaling, characters skip the scaling, and an unhandled raw type
    // gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(DasDataNode::GetScaledValue(&c.unit, c.raw, c.bias), c.expected);
    }
}

TEST(DasDataNodeValue, ValueTexts) {
    DasDataNode& node = openPowerSourceNode();
    // The changed copy is set after the loop, so the cases still see the unit's own divisor.
    AD_SYS_TABLE_UNIT_T twenty = *node.GetConfigUnit(size_t{2});
    twenty.Divisor = 20;
    struct Case {
        const char* name;
        uint16_t unit;
        symbol16_t list;
        uint32_t raw;
        bool withUnit;
        const char* expected;
    } cases[] = {
        {"tenths with unit", 537, 0, 125, true, "12.5 A"},
        {"tenths by index", 1, 0, 125, false, "12.5"},
        {"hundredths", 538, 0, 1234, true, "12.34 V"},
        {"fifths: one decimal", 559, 0, 12, true, "2.4 mm"},
        {"signed", 3, 0, 0xFFF6, true, "-10 %"},
        {"symbol", 5, 1043, 4360, true, "Pulse"},
        {"symbol not in the list", 5, 1043, 4999, true, ""},
        {"symbol without a list", 5, 1999, 4999, true, "4999"},
        {"list index", 4, 1065, 1, true, "Model 500"},
        {"list index past the end", 4, 1065, 3, true, "3"},
        {"characters", 7, 0, 0x4241, true, "AB"},
        {"no unit", 999, 0, 77, true, "77"},
    };
    // The unit is given either by its ID or by its index, so 537 and 1 both read as tenths. A
    // symbol missing from an existing list gives an empty text, but if the list itself is missing,
    // or a list index lies past the end, the plain number is shown. Character pairs hold the first
    // character in the low byte: 0x4241 is "AB".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxString text;
        node.GetValueText(text, c.unit, c.list, c.raw, c.withUnit, true);
        EXPECT_EQ(str(text), c.expected);
    }
    ASSERT_TRUE(node.SetConfigUnit(twenty, 2));
    CxString text;
    // The divisor sets the number of decimals: 25 / 20 is 1.25 and needs two, where the divisors 5
    // and 10 need one.
    node.GetValueText(text, 2, 0, 25, false, true);
    EXPECT_EQ(str(text), "1.25");
    node.Clear(DAS_VALID_CONFIG);
    // The text still holds "1.25" here, so this also shows that old content is dropped when there
    // is no configuration.
    node.GetValueText(text, 1, 0, 125, true, true);
    EXPECT_TRUE(text.empty());
}

TEST(DasDataNodeValue, TextsBackToRawValues) {
    DasDataNode& node = openPowerSourceNode();
    struct Case {
        const char* name;
        uint16_t unit;
        symbol16_t list;
        const char* text;
        bool ok;
        uint16_t raw;
    } cases[] = {
        {"tenths", 537, 0, "12.5", true, 125},
        {"tenths with the unit's name", 537, 0, "12.5 A", true, 125},
        {"by index", 1, 0, "12.5", true, 125},
        {"hundredths, rounded", 538, 0, "12.346", true, 1235},
        {"another unit's name", 537, 0, "12.5 V", false, 0xBEEF},
        {"signed", 3, 0, "-10 %", true, 0xFFF6},
        {"held by the raw type", 537, 0, "9999", true, 65535},
        {"a symbol by its text", 5, 1043, "Pulse", true, 4360},
        {"a symbol text not in the list", 5, 1043, "Nothing", false, 0xBEEF},
        {"a symbol without a list: the number", 5, 1999, "4999", true, 4999},
        {"a list value by its text", 4, 1065, "Model 500", true, 1},
        {"a list value without a list", 4, 1999, "3", true, 3},
        {"characters", 7, 0, "AB", true, 0x4241},
        {"too many characters", 7, 0, "ABCDE", false, 0xBEEF},
        {"no unit: a plain number", 999, 0, "77", true, 77},
        {"no unit: no fractions", 999, 0, "7.5", false, 0xBEEF},
        {"not a number", 537, 0, "abc", false, 0xBEEF},
        {"an empty text", 537, 0, "", false, 0xBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker value shows that a refused text leaves the caller's variable untouched.
        value16_t raw = 0xBEEF;
        const std::string text = c.text;
        // A number is multiplied by the divisor, rounded and held to the raw type: "12.346" in
        // hundredths is 1234.6 and becomes 1235, and "9999" in tenths would be 99990 and becomes
        // 65535. A unit name after the number must be the unit's own, so "12.5 V" is refused for
        // amperes.
        EXPECT_EQ(node.GetValueU16(raw, CxString(text.begin(), text.end()), c.unit, c.list), c.ok);
        EXPECT_EQ(raw, c.raw);
        if (c.ok) {
            // What the value reads as comes back to the same raw value.
            CxString shown;
            // The round trip starts from the raw value, not from the given text, because rounding
            // and holding lose digits: "12.346" comes back as "12.35 V", which is 1235 again.
            node.GetValueText(shown, c.unit, c.list, raw, true, true);
            value16_t again = 0;
            ASSERT_TRUE(node.GetValueU16(again, shown, c.unit, c.list)) << str(shown);
            EXPECT_EQ(again, raw);
        }
    }
    // The field form: the preset group's list.
    const DasDataTableField* group = node.GetConfigTableField(kPowerSourcePresetTable, 0);
    value16_t raw = 0;
    const std::string subArc = "Sub Arc";
    // The field's set supplies both the unit and the symbol list, so "Sub Arc" is looked up in
    // that list.
    ASSERT_TRUE(node.GetValueU16(raw, CxString(subArc.begin(), subArc.end()), &group->mSet));
    EXPECT_EQ(raw, 4371);
    EXPECT_FALSE(node.GetValueU16(raw, CxString(subArc.begin(), subArc.end()), nullptr));
    node.Clear(DAS_VALID_CONFIG);
    raw = 0xBEEF;
    const std::string number = "12.5";
    EXPECT_FALSE(node.GetValueU16(raw, CxString(number.begin(), number.end()), 537, 0));
    EXPECT_EQ(raw, 0xBEEF);
}

TEST(DasDataNodeValue, ThePartTextOfAProgramEntry) {
    DasDataNode& node = openPowerSourceNode();
    const size_t names = 5;  // 8 entries: two character-pair fields, then the process
    // The pair fields as the part text's second and first pairs: the text follows the tokens.
    for (auto [field, token] : {std::pair<size_t, token16_t>{0, 2561}, {1, 2560}}) {
        // Field 0 gets the token of the second pair and field 1 that of the first, so joining the
        // pairs in field order would give "D AB" instead of the expected text.
        DasDataTableField definition = *node.GetConfigTableField(names, field);
        definition.mSet.Token = token;
        ASSERT_TRUE(node.SetConfigTableField(definition, names, field));
    }
    // The low byte is the first character: 0x2044 is "D" followed by a blank. With "AB" in front
    // the joined text is "ABD ", and the trailing blank is cut.
    setValue(node, names, 3, 0, 0x2044);  // "D "
    setValue(node, names, 3, 1, 0x4241);  // "AB"
    CxString text;
    ASSERT_TRUE(node.GetPartText(text, names, 3));
    EXPECT_EQ(str(text), "ABD") << "blanks around the text dropped";
    ASSERT_TRUE(node.GetPartText(text, names, 4));
    EXPECT_EQ(str(text), "") << "an entry of blanks";

    // Filled beforehand so that the refusal can be seen to empty the text. Entry 8 is the first
    // one past the end.
    text = CxString(3, 'x');
    EXPECT_FALSE(node.GetPartText(text, names, 8)) << "no such entry";
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(node.GetPartText(text, kPowerSourcePresetTable, 0)) << "a table without part text";
    EXPECT_FALSE(node.GetPartText(text, 20, 0)) << "no such table";
}

TEST(DasDataNodeValue, TheShownUnitFollowsTheAlternateSetting) {
    DasDataNode& node = openPowerSourceNode();
    // A local copy is enough, because the lookup takes the field's set by pointer and reads the
    // alternate unit from it; the configuration stays unchanged.
    DasDataTableField current = *node.GetConfigTableField(kPowerSourcePresetTable, 2);
    ASSERT_EQ(current.mSet.AltUnit, ADS_UNIT_NONE);
    EXPECT_EQ(node.GetConfigUnit(&current.mSet)->UnitID, 537);
    node.SetAlternateUnits(true);
    EXPECT_EQ(node.GetConfigUnit(&current.mSet)->UnitID, 537);  // 512 is no alternate
    current.mSet.AltUnit = 545;
    EXPECT_EQ(node.GetConfigUnit(&current.mSet)->UnitID, 545);
    current.mSet.AltUnit = 546;  // not among the units
    // An alternate unit that is named but not configured gives null. There is no fall back to the
    // field's main unit 537, so callers must handle a null unit.
    EXPECT_EQ(node.GetConfigUnit(&current.mSet), nullptr);
    EXPECT_EQ(node.GetConfigUnit(static_cast<const AD_SYS_TABLE_FIELD_SET_T*>(nullptr)), nullptr);
}

TEST(DasDataNodeValue, TableAndProductTokens) {
    DasDataNode& node = openPowerSourceNode();
    // The raw 125 reads as 2.5: divided by 5 it is 25, and the time table's further tenth makes it
    // 2.5. The current 1234 is divided by 10 just once and reads as 123.4.
    setValue(node, kPowerSourceTimeTable, 0, 0, 125);   // arc length, unit 559 with divisor 5
    setValue(node, kPowerSourceTimeTable, 0, 1, 1234);  // current in tenths
    setValue(node, kPowerSourceModelTable, 2, 0, 6500);
    double number = 0;
    ASSERT_TRUE(node.GetTableTokenNumber(kPowerSourceTimeTable, 0, 2600, number));
    EXPECT_DOUBLE_EQ(number, 2.5);  // fifths, and tenths again in the time table
    ASSERT_TRUE(node.GetTableTokenNumber(kPowerSourceTimeTable, 0, 2601, number));
    EXPECT_DOUBLE_EQ(number, 123.4);
    EXPECT_FALSE(node.GetTableTokenNumber(kPowerSourceTimeTable, 1, 2601, number));
    EXPECT_FALSE(node.GetTableTokenNumber(kPowerSourceTimeTable, 0, 9999, number));
    EXPECT_FALSE(node.GetTableTokenNumber(9, 0, 2601, number));
    value16_t raw = 0;
    // This form returns the stored value without scaling, so 1234 stays 1234.
    ASSERT_TRUE(node.GetTableTokenValue(kPowerSourceTimeTable, 0, 2601, raw));
    EXPECT_EQ(raw, 1234);
    EXPECT_FALSE(node.GetTableTokenValue(kPowerSourceTimeTable, 0, 9999, raw));

    // The product lookup takes no table number and searches for the token itself. The second
    // argument comes back when nothing is found, as with token 9999.
    EXPECT_EQ(node.GetProductTokenValue(2601, 7), 1234);
    EXPECT_EQ(node.GetProductTokenValue(268, 7), 4);  // a constant
    EXPECT_EQ(node.GetProductTokenValue(9999, 7), 7);
    EXPECT_DOUBLE_EQ(node.GetProductTokenNumber(2601, 0), 123.4);
    EXPECT_DOUBLE_EQ(node.GetProductTokenNumber(1040, 0), 0);  // the status table's reset count

    // The model table's entry at the status's model index, once a status is present.
    EXPECT_DOUBLE_EQ(node.GetProductTokenNumber(1082, 1), 1);
    DAS_DATA_STATUS_T status{};
    status.ModelEntryIndex = 2;
    ASSERT_TRUE(node.SetNodeStatus(status));
    EXPECT_DOUBLE_EQ(node.GetProductTokenNumber(1082, 1), 650);

    struct Default {
        const char* name;
        double given;
        double expected;
    } defaults[] = {
        {"negative", -3.7, 0},
        {"truncated", 12.9, 12},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
        {"huge", 1e12, 65535},
        {"minus infinity", -std::numeric_limits<double>::infinity(), 0},
    };
    // Token 9999 is unknown, so the default is what comes back, cut to a whole number from 0 to
    // 65535. The range must be checked before the conversion, because converting NaN or an
    // out-of-range double to an integer is undefined in C++.
    for (const Default& d : defaults) {
        SCOPED_TRACE(d.name);
        EXPECT_DOUBLE_EQ(node.GetProductTokenNumber(9999, d.given), d.expected);
    }
    EXPECT_DOUBLE_EQ(node.GetProductTokenNumber(268, 0), 4);
}

TEST(DasDataNodeValue, TheUnitSystemComesFromTheConfiguration) {
    struct Case {
        const char* name;
        bool metricInPreset;
        bool metricInConfiguration;
        uint16_t metric;
        uint16_t english;
        bool alternate;
        bool englishUnits;
    } cases[] = {
        {"metric 1 in the preset table", true, false, 1, 0, true, false},
        {"metric 0 in the configuration table", false, true, 0, 1, false, true},
        {"only english 1", false, false, 0, 1, true, true},
        {"only english 0", false, false, 0, 0, false, false},
    };
    AD_ADDRESS_T address = 0;
    // The metric field decides when there is one, and the english field otherwise. Alternate units
    // follow the value of the deciding field. English units are the opposite of the metric value
    // or equal to the english value: metric 0 gives english even with the alternate off, and
    // english 1 turns both on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerSourceDescription description = powerSourceDescription();
        auto& configuration = description.tables[kPowerSourceConfigurationTable].fields;
        auto& preset = description.tables[kPowerSourcePresetTable].fields;
        // Taken as a copy, since the erase below would invalidate a reference to the element.
        // After the erase the english field stands at index 0, and a metric field pushed back
        // lands at index 2.
        auto metric = configuration[0];
        configuration.erase(configuration.begin());  // 2311, 2312 remain
        if (c.metricInConfiguration) configuration.push_back(metric);
        if (c.metricInPreset) preset.push_back(metric);
        // A new address for each case gives each description a node of its own.
        DasDataNode& node = openPowerSourceNode(address++, description);
        if (c.metricInPreset) setValue(node, kPowerSourcePresetTable, 0, preset.size() - 1, c.metric);
        if (c.metricInConfiguration) setValue(node, kPowerSourceConfigurationTable, 0, 2, c.metric);
        setValue(node, kPowerSourceConfigurationTable, 0, 0, c.english);
        // Runs after the values are written, because it reads them once and stores the two
        // settings.
        node.CheckAlternateEngineeringUnits();
        EXPECT_EQ(node.GetAlternateUnits(), c.alternate);
        EXPECT_EQ(node.GetEnglishUnits(), c.englishUnits);
    }
    // Neither field: both off; no configuration table: english.
    PowerSourceDescription description = powerSourceDescription();
    description.tables[kPowerSourceConfigurationTable].fields.resize(0);
    DasDataNode& bare = openPowerSourceNode(address++, description);
    // Switched on first, so the later false proves that the check itself turned it off.
    bare.SetAlternateUnits(true);
    bare.CheckAlternateEngineeringUnits();
    EXPECT_FALSE(bare.GetAlternateUnits());
    EXPECT_FALSE(bare.GetEnglishUnits());
    bare.Clear(DAS_VALID_CONFIG);
    // With no configuration at all the node falls back to english units, unlike a configuration
    // that merely lacks both fields.
    bare.CheckAlternateEngineeringUnits();
    EXPECT_TRUE(bare.GetEnglishUnits());
}

// ---- Event lines -------------------------------------------------------------------------------

uint32_t minutesSince2000(int year, int month, int day, int hour, int minute) {
    // The tm structure counts years from 1900 and months from 0. timegm reads it as UTC, so the
    // machine's time zone has no effect, and 946684800 is the Unix time of 2000-01-01 00:00 UTC.
    // One o'clock on that day gives 60.
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return static_cast<uint32_t>((static_cast<int64_t>(timegm(&t)) - 946684800) / 60);
}

TEST(DasDataNodeValue, EventLines) {
    DasDataNode& node = openPowerSourceNode();
    const CxString serial(reinterpret_cast<const uint8_t*>("A123456"));
    ASSERT_TRUE(node.GetDataSet().SetInformation(0, serial.data(), serial.size(), ADS_INFO_SYSTEM_SERIAL));
    // The second value is the milliseconds within the minute, so 9045 is 09.045 seconds. The top
    // bit of the code marks a cleared fault and the rest is the code number: 0x84D2 is clear with
    // 1234.
    AD_SYS_EVENT_LOG_ENTRY_T clear{minutesSince2000(2024, 5, 6, 7, 8), 9045, 2561, 0x84D2, 537, 125};
    struct Case {
        const char* name;
        AD_SYS_EVENT_LOG_ENTRY_T entry;
        bool header, tabular;
        const char* expected;
    } cases[] = {
        {"a cleared fault with header", clear, true, false,
         "[1.0] A123456 - 2024/05/06 07:08:09.045 - Over Temperature Clear, Value=12.5 A, Code=12:34"},
        {"tabular", clear, false, true, "2024/05/06\t07:08:09:045\tOver Temperature Clear\t12.5 A\t1234"},
        {"a fault, code 1205",
         {clear.CountMinutes, 59001, 2562, 1205, 537, 7},
         false,
         false,
         "2024/05/06 07:08:59.001 - Wire Stall Fault, Value=0.7 A, Code=12:5"},
        {"a fault without code",
         {clear.CountMinutes, 0, 2562, 0x8000, 512, 7},
         false,
         false,
         "2024/05/06 07:08:00.000 - Wire Stall Clear, Value=7"},
        {"not a fault, unnamed",
         {clear.CountMinutes, 0, 3000, 0x84D2, 999, 7},
         false,
         false,
         "2024/05/06 07:08:00.000 - , Value=7"},
    };
    // The code is split at the hundreds without padding, so 1234 is 12:34 and 1205 is 12:5, while
    // the tabular form prints 1234 whole. A code number of 0, as in 0x8000, drops the code part.
    // Event 3000 is no fault, so it gets neither a code nor the word Clear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leading mark shows that the line is appended to the text and does not replace it.
        CxString text(reinterpret_cast<const uint8_t*>(">"));
        node.AppendEventText(text, c.entry, true, c.header, c.tabular);
        EXPECT_EQ(str(text), std::string(">") + c.expected);
    }
}

TEST(DasDataNodeValue, EventTimeIsUpTimeBelowTheCalendar) {
    DasDataNode& node = openPowerSourceNode();
    DAS_DATA_TIME_COUNTER_T time{};
    time.Offset1s = 1700000000;
    AD_SYS_EVENT_LOG_ENTRY_T entry{525949, 1500, 3000, 0, 999, 0};
    CxString text;
    node.AppendEventText(text, entry, true, false, false);
    // The 525949 minutes are 365 days, 5 hours and 49 minutes. Without an offset they count from
    // 1970, hence 1971/01/01 05:49.
    EXPECT_EQ(str(text), "1971/01/01 05:49:01.500 - , Value=0");  // no clock: up-time alone
    ASSERT_TRUE(node.SetTimeCounter(time));
    text.clear();
    node.AppendEventText(text, entry, true, false, false);
    // The offset 1700000000 is 2023/11/14 22:13:20. Adding the up-time crosses the leap day of
    // 2024 and ends on 2024/11/14 at 04:02:21.500. The 23 characters compared are the date and
    // time up to the milliseconds.
    EXPECT_EQ(str(text).substr(0, 23), "2024/11/14 04:02:21.500");
    // From 525950 on, and whenever relative time is not asked, the minutes are calendar time.
    entry.CountMinutes = 525950;
    text.clear();
    node.AppendEventText(text, entry, true, false, false);
    EXPECT_EQ(str(text).substr(0, 23), "2000/12/31 05:50:01.500");
    entry.CountMinutes = 60;
    text.clear();
    node.AppendEventText(text, entry, false, false, false);
    EXPECT_EQ(str(text).substr(0, 23), "2000/01/01 01:00:01.500");
}

TEST(DasDataNodeValue, FieldTextsRawValuesAndPartNumbers) {
    DasDataNode& node = openPowerSourceNode();
    const DasDataTableField* group = node.GetConfigTableField(kPowerSourcePresetTable, 0);
    CxString text;
    node.GetValueText(text, &group->mSet, 4371, true, true);
    EXPECT_EQ(str(text), "Sub Arc");
    // The cast picks the overload that takes a field set, since a bare nullptr does not state
    // which form is meant.
    node.GetValueText(text, static_cast<const AD_SYS_TABLE_FIELD_SET_T*>(nullptr), 1, true, true);
    EXPECT_TRUE(text.empty());
    // By kind: program-slot tables of the wire group, entry 4's current.
    DAS_DATA_VALUE16_T current{1234, 0};
    ASSERT_EQ(node.GetDataSet().SetValue16(&current, 6, 4, 1), 0);
    node.GetValueTextByFieldTokenID(text, ADS_TYPE_PROGRAM_SLOT, 4354, 4, 1711, true);
    EXPECT_EQ(str(text), "123.4 A");
    // Group 65535 finds the table without naming its group, whereas 4360, which has no such table,
    // is refused with 80. The text form answers the same miss with an empty text.
    ASSERT_EQ(node.GetDataSet().GetValue16ByToken(&current, 65535, ADS_TYPE_PROGRAM_SLOT, 4, 1711), 0);
    EXPECT_EQ(current.Value, 1234);
    EXPECT_EQ(node.GetDataSet().GetValue16ByToken(&current, 4360, ADS_TYPE_PROGRAM_SLOT, 4, 1711), 80);
    node.GetValueTextByFieldTokenID(text, ADS_TYPE_PROGRAM_SLOT, 4360, 4, 1711, true);
    EXPECT_TRUE(text.empty());

    struct Case {
        const char* name;
        AD_SYS_TABLE_UNIT_T unit;
        double value;
        uint16_t expected;
    } cases[] = {
        {"tenths, half away from zero", {537, ADS_RAW_UNIT_UINT16, 10, 1, 0, 0}, 12.45, 125},
        {"unsigned held", {537, ADS_RAW_UNIT_UINT16, 10, 1, 0, 0}, 1e9, 65535},
        {"unsigned below zero", {537, ADS_RAW_UNIT_UINT16, 10, 1, 0, 0}, -4, 0},
        {"signed", {539, ADS_RAW_UNIT_INT16, 1, 1, 0, 0}, -10.5, 0xFFF5},
        {"signed held", {539, ADS_RAW_UNIT_INT16, 1, 1, 0, 0}, -40000, 0x8000},
        {"with bias and multiplier", {600, ADS_RAW_UNIT_UINT16, 1, 2, 100, 0}, 300, 250},
        {"boolean", {542, ADS_RAW_UNIT_BOOLEAN, 1, 1, 0, 0}, 0.6, 1},
        {"boolean below one", {542, ADS_RAW_UNIT_BOOLEAN, 1, 1, 0, 0}, 0.4, 0},
        {"byte", {601, ADS_RAW_UNIT_UINT8, 1, 1, 0, 0}, 300, 255},
        {"NaN", {537, ADS_RAW_UNIT_UINT16, 10, 1, 0, 0}, std::nan(""), 0},
    };
    // This is the scaling turned round: value * divisor / multiplier + bias, so 300 / 2 + 100 is
    // 250. Halves round away from zero, so 124.5 becomes 125 and -10.5 becomes -11, which is
    // 0xFFF5. Results are then held to the raw type: -40000 stops at -32768, or 0x8000, and the
    // byte stops at 255.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DasDataNode::GetRawValueU16(&c.unit, c.value), c.expected);
    }

    DAS_DATA_CONSTANT_T constant = node.GetNodeConfig().Constant;
    constant.SecondPartNumber = 42;
    constant.SecondPartRevision = 0;
    node.SetConfigConstant(constant);
    node.GetPartNumberText(text, false);
    EXPECT_EQ(str(text), "123456AB3");
    node.GetPartNumberText(text, true);
    // The second number is padded with zeros to six digits. Only these are compared, so the text
    // that follows them is left open.
    EXPECT_EQ(str(text).substr(0, 6), "000042");
}

}  // namespace
