// The arithmetic and wording on top of a node's configuration: the unit a field is shown in, raw
// to engineering values, holding a value inside its field's range, values by token (the product
// tokens the facade reads), value texts and event-log lines.

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasText.h"
#include "Functions/TextBuffer.h"
#include "Hardware/Rtc.h"

namespace DasApi {

namespace {

// Minute counts from here on are calendar time; below it a node counts up-time.
constexpr uint32_t kCalendarMinutes = 525950;
// The symbol range of faults.
constexpr uint16_t kFaultSymbolFirst = 2560;
constexpr uint16_t kFaultSymbolLast = 2815;

// The maximum is applied first and the minimum last, so if a field's limits are crossed the
// minimum wins: held(5, 10, 3) gives 3, then 10.
uint16_t held(uint16_t value, uint16_t minimum, uint16_t maximum) {
    return std::max(std::min(value, maximum), minimum);
}

// Same order as held, but compared as signed numbers, so limits that span zero work: 0xFFFF counts
// as -1 here and not as 65535.
int16_t heldSigned(int16_t value, int16_t minimum, int16_t maximum) {
    return std::max(std::min(value, maximum), minimum);
}

// Works out how many decimals show one raw step: Divisor over Multiplier in whole numbers, then
// divided by ten, rounding up, until it reaches 1. A Divisor of 100 goes 100, 10, 1 and gives 2; a
// Divisor of 5 goes 5, 1 and gives 1. A quotient of 0 or 1 needs no decimals.
unsigned decimalsOf(const AD_SYS_TABLE_UNIT_T& unit) {
    unsigned d = unit.Divisor;
    if (unit.Multiplier > 1) d /= unit.Multiplier;
    unsigned decimals = 0;
    if (d < 2) return 0;
    while (d > 1) {
        // Adding 9 rounds the division up, so a step that isn't a power of ten still gets enough
        // digits: 60 becomes 6, then 1, which makes two decimals.
        d = (d + 9) / 10;
        ++decimals;
    }
    return decimals;
}

}  // namespace

// Picks the unit a field is shown in. The alternate one is taken when
// CheckAlternateEngineeringUnits has switched it on and the field names one; both 0 and
// ADS_UNIT_NONE mean that it has none, and then the main unit stays in use. Callers must expect
// null for a null field.
const AD_SYS_TABLE_UNIT_T* DasDataNode::GetConfigUnit(const AD_SYS_TABLE_FIELD_SET_T* field) const {
    if (field == nullptr) return nullptr;
    if (mAlternateUnits && field->AltUnit != 0 && field->AltUnit != ADS_UNIT_NONE) {
        return GetConfigUnit(size_t{GetConfigUnitIndex(field->AltUnit)});
    }
    return GetConfigUnit(size_t{GetConfigUnitIndex(field->Unit)});
}

// Turns a raw value into engineering units: take off the bias, multiply, then divide.
// GetRawValueU16 undoes these steps in reverse, so the two must change together. With Bias 50 and
// Divisor 10, raw 250 becomes 20.0. Without a unit the raw number is returned as it is.
double DasDataNode::GetScaledValue(const AD_SYS_TABLE_UNIT_T* unit, uint32_t raw, bool applyBias) {
    if (unit == nullptr) return raw;
    double value = 0;
    switch (unit->RawUnitID) {
        case ADS_RAW_UNIT_SYMBOL16:
        case ADS_RAW_UNIT_TOKEN16:
        case ADS_RAW_UNIT_UINT16:
        case ADS_RAW_UNIT_LIST16:
        case ADS_RAW_UNIT_FLAG16:
        case ADS_RAW_UNIT_UINT32:
            value = raw;
            break;
        case ADS_RAW_UNIT_INT16:
        case ADS_RAW_UNIT_INT32:
            // The low 16 bits are read as two's complement, so raw 0xFFFE becomes -2.
            value = static_cast<int16_t>(static_cast<uint16_t>(raw & 0xFFFF));
            break;
        case ADS_RAW_UNIT_BOOLEAN:
            value = raw != 0 ? 1 : 0;
            break;
        case ADS_RAW_UNIT_UINT8:
            value = raw & 0xFF;
            break;
        // A pair is two separate bytes packed in one word, so bias and scale would make no sense
        // of it; it leaves before them.
        case ADS_RAW_UNIT_UINT8_PAIR:
        case ADS_RAW_UNIT_ASCII_PAIR:
            return raw;
        default:
            value = 0;
            break;
    }
    if (applyBias && unit->Bias != 0) value -= unit->Bias;
    if (unit->Multiplier > 1) value *= unit->Multiplier;
    // The test against 1 also keeps a Divisor of 0 from being divided by.
    if (unit->Divisor > 1) value /= unit->Divisor;
    return value;
}

// Brings a raw value into its field's limits in place, before any scaling. A value out of range is
// not an error: it is changed and DAS_RESULT_NONE is returned, and DasDataSet::SetValue16 learns
// of the change by comparing before and after. On an error code the value is left untouched.
DAS_RESULT_T DasDataNode::CheckRange16(value16_t* value, size_t table, size_t field) const {
    if (value == nullptr) return kDasResultMemory;
    if (!configIsLoaded()) return kDasResultConfiguration;
    if (table >= GetConfigTableCount()) return kDasResultTable;
    if (field >= GetConfigTableFieldCount(table)) return kDasResultField;
    const AD_SYS_TABLE_FIELD_SET_T& set = mConfigTable[table].mField[field].mSet;
    // Looks up the field's main unit directly, not through GetConfigUnit(&set), so switching to
    // alternate units has no effect on how the stored limits are read.
    const AD_SYS_TABLE_UNIT_T* unit = GetConfigUnit(size_t{GetConfigUnitIndex(set.Unit)});
    if (unit == nullptr) return kDasResultUnit;

    switch (unit->RawUnitID) {
        case ADS_RAW_UNIT_SYMBOL16: {
            uint16_t symbol = held(*value, set.Minimum, set.Maximum);
            // Being inside the limits is not enough for a symbol: when its source list exists it
            // must also be an entry there, otherwise the field's default replaces it. With limits
            // 10 to 20, a value of 25 is first held to 20, and becomes Default if the list has no
            // 20.
            AD_LIST8_T list = GetConfigListIndex(set.SourceID);
            if (list != kDasIndex8None && GetConfigListEntryIndex(list, symbol) == kDasIndex16None) {
                symbol = set.Default;
            }
            *value = symbol;
            break;
        }
        case ADS_RAW_UNIT_TOKEN16:
        case ADS_RAW_UNIT_UINT16:
        case ADS_RAW_UNIT_LIST16:
        case ADS_RAW_UNIT_FLAG16:
        case ADS_RAW_UNIT_UINT32:
            *value = held(*value, set.Minimum, set.Maximum);
            break;
        // Limits are stored unsigned, so they are reinterpreted along with the value. With Minimum
        // 0xFFF6 (-10) and Maximum 10, a value of 0xFFF0 (-16) becomes 0xFFF6.
        case ADS_RAW_UNIT_INT16:
        case ADS_RAW_UNIT_INT32:
            *value = static_cast<uint16_t>(heldSigned(static_cast<int16_t>(*value),
                                                      static_cast<int16_t>(set.Minimum),
                                                      static_cast<int16_t>(set.Maximum)));
            break;
        case ADS_RAW_UNIT_BOOLEAN:
            *value = *value != 0 ? 1 : 0;
            break;
        // The high byte is dropped before the limits are applied: 0x0105 with limits 0 to 9
        // becomes 5, not 9.
        case ADS_RAW_UNIT_UINT8:
            *value = held(*value & 0xFF, set.Minimum & 0xFF, set.Maximum & 0xFF);
            break;
        case ADS_RAW_UNIT_UINT8_PAIR:
        case ADS_RAW_UNIT_ASCII_PAIR: {
            // Both bytes are held on their own against the low bytes of the same limits. With
            // limits 0x20 to 0x5A, 0x4110 becomes 0x4120: the low byte is raised and the high byte
            // stays.
            uint16_t low = held(*value & 0xFF, set.Minimum & 0xFF, set.Maximum & 0xFF);
            uint16_t high = held(*value >> 8, set.Minimum & 0xFF, set.Maximum & 0xFF);
            *value = static_cast<uint16_t>(high << 8 | low);
            break;
        }
        default:
            return kDasResultValue;
    }
    return DAS_RESULT_NONE;
}

// Reads the raw, unscaled value of a token in one table entry. The output is written on success
// alone, so a caller's preset value survives a false return.
bool DasDataNode::GetTableTokenValue(size_t table, size_t entry, token16_t token, value16_t& value) const {
    if (!NodeIsOpen() || !configIsLoaded() || table >= mConfig.Constant.TableCount ||
        GetConfigTableFieldCount(table) == 0) {
        return false;
    }
    DAS_DATA_VALUE16_T read{};
    if (mDataSet.GetValue16ByToken(&read, table, entry, token) != DAS_RESULT_NONE) return false;
    value = read.Value;
    return true;
}

// Like GetTableTokenValue, but scaled with the unit the field is shown in, so the result follows
// the alternate-units setting. It also fails when the field has no unit, where the raw read could
// still succeed.
bool DasDataNode::GetTableTokenNumber(size_t table, size_t entry, token16_t token, double& number) const {
    if (!NodeIsOpen() || !configIsLoaded() || table >= mConfig.Constant.TableCount) return false;
    AD_FIELD8_T field = GetConfigTableFieldIndex(table, token);
    const DasDataTableField* definition = GetConfigTableField(table, field);
    if (definition == nullptr) return false;
    const AD_SYS_TABLE_UNIT_T* unit = GetConfigUnit(&definition->mSet);
    if (unit == nullptr) return false;
    DAS_DATA_VALUE16_T read{};
    if (mDataSet.GetValue16(&read, table, entry, field) != DAS_RESULT_NONE) return false;
    number = GetScaledValue(unit, read.Value, true);
    // The product table reports arc length in fifths of a tenth; the facade wants it in tenths.
    if (unit->UnitID == ADS_UNIT_ARC_LENGTH10 && unit->Divisor == 5 &&
        table == mConfig.Index.KelvaneVirnTable) {
        number /= 10;
    }
    return true;
}

// Looks for a raw value in entry 0 of the product table, then among the configuration constants,
// and falls back to the caller's default.
value16_t DasDataNode::GetProductTokenValue(token16_t token, value16_t defaultValue) const {
    value16_t value = 0;
    if (NodeIsOpen() && configIsLoaded() &&
        GetTableTokenValue(mConfig.Index.KelvaneVirnTable, 0, token, value)) {
        return value;
    }
    // This stands outside the open and loaded test, so constants are asked even when the tables
    // can't be read.
    if (GetConfigConstantValueByID(token, value)) return value;
    return defaultValue;
}

// Tries the product table, the status table and the entry of the node's model in turn; the first
// hit wins and is scaled. If they all fail, GetProductTokenValue answers with a raw number, which
// also covers a product field that has a value but no unit.
double DasDataNode::GetProductTokenNumber(token16_t token, double defaultValue) const {
    if (NodeIsOpen() && configIsLoaded()) {
        const DAS_DATA_INDEX_T& index = mConfig.Index;
        double number = 0;
        if (GetTableTokenNumber(index.KelvaneVirnTable, 0, token, number)) return number;
        if (GetTableTokenNumber(index.StatusTable, 0, token, number)) return number;
        const DAS_DATA_STATUS_T* status = GetNodeStatus();
        // The model table steps in only when the status table doesn't define the token at all. If
        // the field exists there but couldn't be read, the model's figure is not put in its place.
        if (status != nullptr && GetConfigTableFieldIndex(index.StatusTable, token) == kDasIndex8None &&
            status->ModelEntryIndex != kDasIndex16None &&
            GetTableTokenNumber(index.ModelTable, status->ModelEntryIndex, token, number)) {
            return number;
        }
    }
    // Converting a double outside the target's range is undefined: hold the default first.
    double held = std::isnan(defaultValue) ? 0.0 : std::min(std::max(defaultValue, 0.0), 65535.0);
    // The default passes through a 16-bit integer and loses its fraction on the way: 12.7 comes
    // back as 12, -3 as 0 and 70000 as 65535.
    return GetProductTokenValue(token, static_cast<value16_t>(held));
}

// Sets the two flags that say which units are in use; GetConfigUnit(field) reads mAlternateUnits.
// They are worked out here and kept, so this has to run again after the unit setting or the
// configuration changes.
void DasDataNode::CheckAlternateEngineeringUnits() {
    const DAS_DATA_INDEX_T& index = mConfig.Index;
    if (!NodeIsOpen() || !configIsLoaded() || index.ConfigurationTable >= mConfig.Constant.TableCount) {
        mAlternateUnits = false;
        mEnglishUnits = true;
        return;
    }
    // A failed read counts as 0, the same as a setting that is switched off.
    auto entryZero = [this](AD_TABLE8_T table, AD_FIELD8_T field) {
        DAS_DATA_VALUE16_T read{};
        return mDataSet.GetValue16(&read, table, 0, field) == DAS_RESULT_NONE ? read.Value : value16_t{0};
    };
    // The preset table is asked before the configuration table, and the first one that has the
    // metric field decides, even if its value is 0. Here the main units are the English ones, so
    // metric 1 selects the alternate units and metric 0 keeps the main ones.
    for (AD_TABLE8_T table : {index.PresetTable, index.ConfigurationTable}) {
        AD_FIELD8_T field = GetConfigTableFieldIndex(table, ADT_CONFIG_METRIC_UNITS);
        if (field == kDasIndex8None) continue;
        value16_t metric = entryZero(table, field);
        mAlternateUnits = metric != 0;
        mEnglishUnits = metric == 0;
        return;
    }
    // With an English setting the roles are reversed: the main units are not English, so both
    // flags take the same value.
    AD_FIELD8_T field = GetConfigTableFieldIndex(index.ConfigurationTable, ADT_CONFIG_ENGLISH_UNITS);
    if (field != kDasIndex8None) {
        bool english = entryZero(index.ConfigurationTable, field) != 0;
        mAlternateUnits = english;
        mEnglishUnits = english;
        return;
    }
    mAlternateUnits = false;
    mEnglishUnits = false;
}

// Writes a raw value as text in the form its unit's raw kind calls for, replacing what text held.
// GetValueU16 reads these forms back, so a change of format here needs the same change there.
void DasDataNode::GetValueText(CxString& text, uint16_t unit, symbol16_t listSymbol, uint32_t raw,
                               bool withUnit, bool applyBias) const {
    text.clear();
    if (!configIsLoaded()) return;
    index16_t unitIndex = GetConfigUnitIndex(unit);
    const AD_SYS_TABLE_UNIT_T* found = GetConfigUnit(size_t{unitIndex});
    CxString name;
    // Unit names are kept in a list in the same order as the units, so the unit's index also finds
    // its name.
    if (unitIndex < mConfig.Constant.UnitCount) GetListEntryText(name, mConfig.Index.UnitList, unitIndex);
    if (found == nullptr) {
        DasData::APrint(text, "%u", static_cast<unsigned>(raw));
        return;
    }
    AD_LIST8_T list = GetConfigListIndex(listSymbol);
    switch (found->RawUnitID) {
        case ADS_RAW_UNIT_SYMBOL16:
            // If the list has entries but none matches, the value part stays empty rather than
            // showing a number. IDs are 16 bits wide, hence the test on raw: without it 0x10005
            // would be cut down to 5 and take the wrong entry's text.
            if (GetConfigListEntryCount(list) > 0) {
                const DasDataListEntry* entry =
                    raw <= 0xFFFF ? GetConfigListEntryByID(list, static_cast<symbol16_t>(raw)) : nullptr;
                if (entry != nullptr) text = entry->mText;
            } else {
                DasData::APrint(text, "%u", static_cast<unsigned>(raw));
            }
            break;
        case ADS_RAW_UNIT_TOKEN16:
            DasData::APrint(text, "%u", static_cast<unsigned>(raw));
            break;
        case ADS_RAW_UNIT_LIST16:
            // Here raw is a position in the list, whereas a symbol is matched by entry ID. A
            // position past the end is shown as a number.
            if (raw < GetConfigListEntryCount(list)) {
                GetListEntryText(text, list, raw);
            } else {
                DasData::APrint(text, "%u", static_cast<unsigned>(raw));
            }
            break;
        case ADS_RAW_UNIT_UINT8_PAIR:
            // The low byte comes first: 0x0201 is written as "1,2".
            DasData::APrint(text, "%u,%u", static_cast<unsigned>(raw & 0xFF),
                            static_cast<unsigned>((raw >> 8) & 0xFF));
            break;
        case ADS_RAW_UNIT_ASCII_PAIR:
            DasData::AppendAsciiPairText(text, static_cast<uint16_t>(raw), false);
            break;
        default:
            // Without a bias, raw 250 in a unit with Divisor 100 is written as "2.50".
            DasData::APrint(text, "%.*f", static_cast<int>(decimalsOf(*found)),
                            GetScaledValue(found, raw, applyBias));
            break;
    }
    if (withUnit && !name.empty()) {
        text.push_back(' ');
        text += name;
    }
}

void DasDataNode::GetValueText(CxString& text, const AD_SYS_TABLE_FIELD_SET_T* field, uint32_t raw,
                               bool withUnit, bool applyBias) const {
    text.clear();
    const AD_SYS_TABLE_UNIT_T* unit = GetConfigUnit(field);
    if (field == nullptr) return;
    // The chosen unit by its index; a missing one falls back to the plain number.
    uint16_t index = unit != nullptr ? static_cast<uint16_t>(unit - mConfigUnit.data()) : kDasIndex16None;
    GetValueText(text, index, field->SourceID, raw, withUnit, applyBias);
}

void DasDataNode::GetValueTextByFieldTokenID(CxString& text, symbol16_t type, symbol16_t parent, size_t entry,
                                             token16_t token, bool withUnit) const {
    text.clear();
    AD_TABLE8_T table = GetConfigTableIndexWithToken(type, parent, token);
    AD_FIELD8_T field = GetConfigTableFieldIndex(table, token);
    DAS_DATA_VALUE16_T value{};
    // GetValue16 has checked the three indexes against the stored values. The same table and field
    // can then index mConfigTable, because DasDataSet::DefaultTable shapes the values after the
    // configuration.
    if (table == kDasIndex8None || mDataSet.GetValue16(&value, table, entry, field) != DAS_RESULT_NONE)
        return;
    GetValueText(text, &mConfigTable[table].mField[field].mSet, value.Value, withUnit, true);
}

// Reads back what GetValueText writes: strips the unit's name, then parses by raw kind. raw is set
// just before returning true, so it is unchanged on failure.
bool DasDataNode::GetValueU16(value16_t& raw, const CxString& text, uint16_t unit, symbol16_t listSymbol) const {
    if (!configIsLoaded()) return false;
    index16_t unitIndex = GetConfigUnitIndex(unit);
    const AD_SYS_TABLE_UNIT_T* found = GetConfigUnit(size_t{unitIndex});
    // The unit's name, as GetValueText writes it after the value, is not part of the value.
    CxString value = text;
    CxString name;
    if (unitIndex < mConfig.Constant.UnitCount) GetListEntryText(name, mConfig.Index.UnitList, unitIndex);
    // With the unit name "mm", "2.50 mm" is cut to "2.50". The size test comes first so that the
    // index of the space can't wrap below zero; a text that is just the name is left whole.
    if (found != nullptr && !name.empty() && value.size() > name.size() &&
        value.compare(value.size() - name.size(), name.size(), name) == 0 &&
        value[value.size() - name.size() - 1] == ' ') {
        value.resize(value.size() - name.size() - 1);
    }
    // Taken after the unit name is cut off, as the resize changes the length and the pointer must
    // refer to the final text.
    const char* chars = reinterpret_cast<const char*>(value.data());
    const uint32_t length = static_cast<uint32_t>(value.size());
    AD_LIST8_T list = GetConfigListIndex(listSymbol);
    const size_t entries = GetConfigListEntryCount(list);
    double number = 0;
    switch (found != nullptr ? found->RawUnitID : static_cast<symbol16_t>(ADS_RAW_UNIT_NONE)) {
        case ADS_RAW_UNIT_SYMBOL16:
        case ADS_RAW_UNIT_LIST16:
            // With entries the text must name one; a list without entries takes the number
            // below, whole and in range, not only the digits the text starts with.
            if (entries > 0) {
                const index16_t e = GetListEntryIndexByText(list, value);
                if (e == kDasIndex16None) return false;
                // A symbol is stored as its entry's ID and a list value as its position: a match
                // at position 3 with EntryID 700 gives 700 for the one and 3 for the other.
                raw =
                    found->RawUnitID == ADS_RAW_UNIT_SYMBOL16 ? mConfigList[list].mEntry[e].mSet.EntryID : e;
                return true;
            }
            break;
        case ADS_RAW_UNIT_ASCII_PAIR:
            if (value.empty() || value.size() > 4) return false;
            raw = DasData::GetAsciiPairValue(value);
            return true;
        case ADS_RAW_UNIT_UINT8_PAIR: {
            const size_t comma = value.find(static_cast<uint8_t>(','));
            double low = 0;
            double high = 0;
            // The missing comma must be tested first, because the lengths on both sides are
            // computed from its position. "1,2" gives 0x0201, while "1,256" and "1.5,2" are
            // refused.
            if (comma == CxString::npos || !GetTextBufferDecimalValue(chars, static_cast<uint32_t>(comma), &low) ||
                !GetTextBufferDecimalValue(chars + comma + 1, static_cast<uint32_t>(length - comma - 1), &high) ||
                low < 0 || low > 255 || high < 0 || high > 255 || low != std::floor(low) || high != std::floor(high))
                return false;
            raw = static_cast<value16_t>(static_cast<unsigned>(low) | static_cast<unsigned>(high) << 8);
            return true;
        }
        default:
            break;
    }
    if (!GetTextBufferDecimalValue(chars, length, &number)) return false;
    if (found == nullptr || found->RawUnitID == ADS_RAW_UNIT_SYMBOL16 || found->RawUnitID == ADS_RAW_UNIT_TOKEN16 ||
        found->RawUnitID == ADS_RAW_UNIT_LIST16) {
        // A plain number, as GetValueText writes these.
        if (number < 0 || number > 65535 || number != std::floor(number)) return false;
        raw = static_cast<value16_t>(number);
        return true;
    }
    // Scaled units are more lenient than the plain numbers above: a number out of range is held at
    // the nearest limit and still counts as success.
    raw = GetRawValueU16(found, number);
    return true;
}

// Chooses the unit the same way as the GetValueText overload for fields, so text shown in
// alternate units is also read back in them.
bool DasDataNode::GetValueU16(value16_t& raw, const CxString& text, const AD_SYS_TABLE_FIELD_SET_T* field) const {
    if (field == nullptr) return false;
    const AD_SYS_TABLE_UNIT_T* unit = GetConfigUnit(field);
    uint16_t index = unit != nullptr ? static_cast<uint16_t>(unit - mConfigUnit.data()) : kDasIndex16None;
    return GetValueU16(raw, text, index, field->SourceID);
}

// Joins the character pairs of four consecutive tokens into one part text. Fields the table lacks
// are skipped, but a field that exists and can't be read empties the text and fails the call. True
// means at least one field was found, even if the text is blank.
bool DasDataNode::GetPartText(CxString& text, size_t table, size_t entry) const {
    constexpr token16_t kPartTextFirst = 2560;  // ADT_TEXT_PART_01_02 .. ADT_TEXT_PART_07_08
    constexpr token16_t kPartTextLast = 2563;
    text.clear();
    bool found = false;
    for (token16_t token = kPartTextFirst; token <= kPartTextLast; ++token) {
        AD_FIELD8_T field = GetConfigTableFieldIndex(table, token);
        DAS_DATA_VALUE16_T value{};
        if (field == kDasIndex8None) continue;
        if (mDataSet.GetValue16(&value, table, entry, field) != DAS_RESULT_NONE) {
            text.clear();
            return false;
        }
        DasData::AppendAsciiPairText(text, value.Value, false);
        found = true;
    }
    // Trimming waits until the pairs are joined; done pair by pair it would lose blanks inside the
    // text.
    DasData::Trim(text);
    return found;
}

// Inverse of GetScaledValue: multiply by Divisor, divide by Multiplier, add Bias, then round and
// hold to the raw kind's range. With Divisor 10 and Bias 50, 20.0 gives 250. A null unit or NaN
// gives 0.
value16_t DasDataNode::GetRawValueU16(const AD_SYS_TABLE_UNIT_T* unit, double value) {
    if (unit == nullptr || std::isnan(value)) return 0;
    if (unit->Divisor > 1) value *= unit->Divisor;
    if (unit->Multiplier > 1) value /= unit->Multiplier;
    value += unit->Bias;
    // Truncating would lose a step on values binary can't hold exactly: 0.29 times 100 comes out
    // just under 29.
    double rounded = std::round(value);  // half away from zero
    auto held = [rounded](double low, double high) { return std::min(std::max(rounded, low), high); };
    switch (unit->RawUnitID) {
        case ADS_RAW_UNIT_INT16:
        case ADS_RAW_UNIT_INT32:
            // The cast through int16_t keeps the sign as two's complement, so -2 is stored as
            // 0xFFFE.
            return static_cast<value16_t>(static_cast<int16_t>(held(-32768, 32767)));
        case ADS_RAW_UNIT_BOOLEAN:
            return rounded >= 1 ? 1 : 0;
        case ADS_RAW_UNIT_UINT8:
            return static_cast<value16_t>(held(0, 255));
        default:
            return static_cast<value16_t>(held(0, 65535));
    }
}

void DasDataNode::GetPartNumberText(CxString& text, bool second) const {
    const DAS_DATA_CONSTANT_T& constant = mConfig.Constant;
    char revision[kDasRevisionTextSize + 1] = {};
    GetDasRevisionText(second ? constant.SecondPartRevision : constant.PartRevision, revision);
    text.clear();
    // The number is padded with zeros to at least six digits: 1234 with revision text "A" reads
    // "001234A".
    DasData::APrint(text, "%06u%s",
                    static_cast<unsigned>(second ? constant.SecondPartNumber : constant.PartNumber),
                    revision);
}

// Appends one log line to text, unlike GetValueText, which replaces it. The order is header, date
// and time, event name, fault state, value and code, parted by tabs when tabular is set.
void DasDataNode::AppendEventText(CxString& text, const AD_SYS_EVENT_LOG_ENTRY_T& entry, bool relativeTime,
                                  bool withHeader, bool tabular) const {
    int64_t seconds;
    if (relativeTime && entry.CountMinutes < kCalendarMinutes) {
        // Up-time is moved by the node's clock offset when that is known. With 10 minutes, 2500 ms
        // and an offset of 100, seconds is 600 + 100 + 2 = 702. Without a valid time the offset is
        // 0 and the line shows a date at the start of 1970.
        int64_t offset = (mValidFlags & DAS_VALID_TIME) != 0 ? mTime.Offset1s : 0;
        seconds = static_cast<int64_t>(entry.CountMinutes) * 60 + offset + entry.Milliseconds / 1000;
    } else {
        RTC_TIME_T real{entry.CountMinutes, entry.Milliseconds,
                        static_cast<int16_t>(
                            RtcData.RealTimeClock == RTC_STATUS_VALID ? RtcData.RealTime.ZoneOffset : 0)};
        seconds = ConvertRealToSystemTime(&real);
    }
    struct tm broken {};
    bool fits =
        seconds >= std::numeric_limits<time_t>::min() && seconds <= std::numeric_limits<time_t>::max();
    time_t when = fits ? static_cast<time_t>(seconds) : 0;
    // A time that time_t or gmtime_r can't represent is printed from a zeroed tm, so the line is
    // still written.
    if (!fits || gmtime_r(&when, &broken) == nullptr) broken = tm{};

    bool fault = entry.EventID >= kFaultSymbolFirst && entry.EventID <= kFaultSymbolLast;
    // A fault's extended code carries two things: the top bit marks it as cleared and the lower 15
    // bits are the code. 0x80CB is a cleared fault with code 203.
    bool clear = fault && (entry.ExtendedCode & 0x8000) != 0;
    unsigned code = fault ? entry.ExtendedCode & 0x7FFFu : 0;

    CxString name;
    AD_LIST8_T events = GetConfigListIndexByRange(entry.EventID);
    if (events < mConfig.Constant.ListCount) {
        const DasDataListEntry* named = GetConfigListEntryByID(events, entry.EventID);
        if (named != nullptr) name = named->mText;
    }
    CxString value;
    GetValueText(value, entry.UnitID, 0, entry.Value, true, true);

    if (withHeader) {
        AN_LS_ID_T id = mHostAction.GetLinkSystemID();
        DasData::APrint(text, "[%u.%u] ", unsigned{GetDasLinkOf(id)}, unsigned{GetDasNodeOf(id)});
        text += mDataSet.GetInformationTextByID(ADS_INFO_SYSTEM_SERIAL);
        DasData::APrint(text, " - ");
    }
    char date[64];
    size_t length =
        strftime(date, sizeof(date), tabular ? "%Y/%m/%d\t%H:%M:%S" : "%Y/%m/%d %H:%M:%S", &broken);
    text.append(reinterpret_cast<const uint8_t*>(date), length);
    // Prints the part below one second; for up-time the whole seconds were already added above, so
    // 2500 ms shows as 500 here.
    DasData::APrint(text, "%s%.03u%s", tabular ? ":" : ".", static_cast<unsigned>(entry.Milliseconds % 1000),
                    tabular ? "\t" : " - ");
    text += name;
    if (fault) DasData::APrint(text, "%s", clear ? " Clear" : " Fault");
    DasData::APrint(text, "%s", tabular ? "\t" : ", Value=");
    text += value;
    if (fault && code != 0) {
        if (tabular) {
            DasData::APrint(text, "\t%u", code);
        } else {
            // The code is split at the hundreds: 203 is written as "2:3", whereas the tabular form
            // writes 203.
            DasData::APrint(text, ", Code=%u:%u", code / 100, code % 100);
        }
    }
}

}  // namespace DasApi
