/*
 * Holds the data model that the simulated power source reports to a host, and turns its records
 * into response bytes. build() fills the lists, units and tables first, so that the constants at
 * its end can state their sizes. powerSourceDescription() keeps the one finished instance, and the
 * encode functions take one record each and keep no state. Tables, units and lists refer to each
 * other by position or symbol, so moving an entry can change what another one means.
 */
#include "PowerSourceDescription.h"

namespace Kelvane::test {

namespace {

// Raw representations of the units.
enum : uint16_t {
    kRawSymbol16 = 257,
    kRawUint16 = 259,
    kRawInt16 = 260,
    kRawList16 = 261,
    kRawBoolean = 263,
    kRawAsciiPair = 266,
};

// Too wide for one 16-bit constant, so it is split below: 123456 is 0x1E240, which gives 57920
// under token 257 and 1 under token 258.
constexpr uint32_t kPartNumber = 123456;

PowerSourceDescription build() {
    PowerSourceDescription d{};
    d.partNumber = kPartNumber;
    d.partRevision = 1091;
    d.tokenRevision = 32;
    d.magicText = 0x4B56;
    d.magicValue = 0x5A17;
    d.payloadSize = 544;
    d.infoCount = 4;
    // These counts return as the entry counts of tables 1288, 1290 and 1289, and as the last page
    // 3 and last slot 299 in the fields of 1290; change them together.
    d.storedMemories = 8;
    d.activePrograms = 4;
    d.storedPrograms = 300;

    // A list is {symbol, minimum, maximum, entries}, an entry {ID, parent ID, text}. Fields name a
    // list by its symbol in sourceId. Lists 1026 and 1028 go by position, so they keep the order
    // of d.units and d.tables.
    d.lists = {
        {1026,
         0,
         65535,  // units, one entry per unit index
         {{512, 0, ""},
          {537, 0, "A"},
          {538, 0, "V"},
          {539, 0, "%"},
          {540, 0, ""},
          {541, 0, ""},
          {542, 0, ""},
          {543, 0, ""},
          {559, 0, "mm"},
          {545, 0, "m/min"}}},
        {1028,
         0,
         65535,  // tables, one entry per table index
         {{3073, 0, "Status"},
          {3080, 0, "Time"},
          {3104, 0, "Preset"},
          {3076, 0, "Configuration"},
          {3079, 0, "Model"},
          {3077, 0, "Memory Slot"},
          {3200, 0, "Program Slot"},
          {3201, 0, "Program Page"},
          {3078, 0, "Trace"}}},
        {1033,
         0,
         65535,  // status 1
         {{2049, 0, "Standby"},
          {2050, 0, "Active"},
          {2051, 0, "Process"},
          {2052, 0, "Arc"},
          {2053, 0, "Weld"},
          {2054, 0, "Synergic"},
          {2055, 0, "Dual"},
          {2056, 0, "Secondary"},
          {2057, 0, "Wire"},
          {2058, 0, "Memory Pair"},
          {2059, 0, "Locked"}}},
        {1034,
         0,
         65535,  // status 2
         {{2061, 0, "Remote"},
          {2062, 0, "Trigger"},
          {2063, 0, "Gas"},
          {2065, 0, "Page Single"},
          {2066, 0, "Page Table"},
          {2071, 0, "In Use"},
          {2079, 0, "Modified"}}},
        {1029,
         0,
         65535,  // information
         {{1548, 0, "System Serial"}, {1549, 0, "Part Number"}, {1550, 0, "Library"}, {1551, 0, "Firmware"}}},
        {1031,
         0,
         65535,  // life counters
         {{3329, 0, "Arc Time (s)"}, {3330, 0, "Welds"}, {3331, 0, "On Time (s)"}}},
        {1043,
         0,
         65535,  // groups
         {{4354, 0, "Wire"}, {4371, 4354, "Sub Arc"}, {4360, 4354, "Pulse"}}},
        {1044,
         0,
         65535,  // processes
         {{4609, 4354, "MIG"}, {4610, 4354, "Pulse MIG"}}},
        {1065,
         0,
         65535,  // models
         {{7937, 0, "Model 350"}, {7938, 0, "Model 500"}, {7939, 0, "Model 650"}}},
        {1032,
         2560,
         2815,  // events of the fault range
         {{2561, 0, "Over Temperature"}, {2562, 0, "Wire Stall"}}},
        {1041,
         0,
         65535,  // operating modes
         {{4096, 0, "None"}, {4097, 0, "Idle"}, {4099, 0, "Weld"}}},
    };

    // Fields name a unit by its position here, not by its ID, so a row inserted in the middle
    // shifts the units of other fields. The divisor scales the raw value: 1000 is 100.0 A in unit
    // 1 but 10.00 V in unit 2.
    d.units = {
        {512, kRawUint16, 1, 1, 0},     // 0 plain numbers
        {537, kRawUint16, 10, 1, 0},    // 1 amps in tenths
        {538, kRawUint16, 100, 1, 0},   // 2 volts in hundredths
        {539, kRawInt16, 1, 1, 0},      // 3 signed percent
        {540, kRawList16, 1, 1, 0},     // 4 list index
        {541, kRawSymbol16, 1, 1, 0},   // 5 symbol
        {542, kRawBoolean, 1, 1, 0},    // 6 on/off
        {543, kRawAsciiPair, 1, 1, 0},  // 7 two characters
        {559, kRawUint16, 5, 1, 0},     // 8 arc length in fifths
        {545, kRawUint16, 10, 1, 0},    // 9 wire speed in tenths
    };

    // A field's position is the number a request carries, and writeStatus() fills these 23
    // positions from an array in the same order. A field added or moved here needs the same change
    // there, or values show up under the wrong names.
    std::vector<PowerSourceField> status = {
        {1024, 0, 0, 0, 0, 65535, 0, "Status Flag Set 1"},
        {1025, 0, 0, 0, 0, 65535, 0, "Status Flag Set 2"},
        {1032, 0, 0, 0, 0, 65535, 0, "Fault Flag Set 1"},
        {1033, 0, 0, 0, 0, 65535, 0, "Fault Flag Set 2"},
        {1307, 5, 0, 1032, 2560, 2815, 2560, "Active Fault"},
        {1308, 0, 0, 0, 0, 65535, 0, "Fault Code"},
        {1040, 0, 0, 0, 0, 65535, 0, "Reset Count"},
        {1041, 0, 0, 0, 0, 65535, 0, "Event Count"},
        {1042, 0, 0, 0, 0, 65535, 0, "Fault Count"},
        {1044, 5, 0, 1041, 4096, 4351, 4096, "Operating Mode"},
        {1079, 0, 0, 0, 0, 65535, 0, "Model"},
        {1536, 5, 0, 1043, 4352, 4607, 4354, "Preset Group"},
        {1537, 5, 0, 1044, 4608, 4863, 4609, "Preset Process"},
        {1538, 0, 0, 0, 4864, 5119, 4864, "Preset Sequence"},
        {1792, 5, 0, 1043, 4352, 4607, 4354, "Program Group"},
        {1122, 0, 0, 0, 0, 65535, 0, "Virtual Slot"},
        {1045, 0, 0, 0, 0, 65535, 0, "Active Memory Slot"},
        {1060, 0, 0, 0, 0, 65535, 0, "Memory Program Slot"},
        {1047, 0, 0, 0, 0, 65535, 0, "Active Program Slot"},
        {1046, 0, 0, 0, 0, 65535, 0, "Active Program Page"},
        {1048, 0, 0, 0, 0, 65535, 0, "Valid Memory Slots"},
        {1049, 0, 0, 0, 0, 65535, 0, "Valid Program Slots"},
        {1050, 0, 0, 0, 0, 65535, 0, "Standard Program Slots"},
    };

    // The order has to match PowerSourceTableIndex. Limits are raw values: Current runs from 50 to
    // 5000 tenths, so 5.0 to 500.0 A, and Trim's 0xFF9C is -100 in its signed unit. Model Select
    // has unit 4, so its 0 to 2 are positions in list 1065, not symbols.
    d.tables = {
        {1284, 0, 1, status},  // status: its own type differs from the table list's 3073
        {1292,
         0,
         1,
         {{2600, 8, 0, 0, 0, 65535, 0, "Arc Length"},
          {2601, 1, 0, 0, 0, 65535, 0, "Average Current"},
          {2602, 9, 0, 0, 0, 65535, 0, "Wire Speed"}}},
        {1286,
         0,
         1,
         {{1536, 5, 0, 1043, 4352, 4607, 4354, "Group"},
          {1600, 3, 0, 0, 0xFF9C, 100, 0, "Trim"},
          {1601, 1, 512, 0, 50, 5000, 1000, "Current"},
          {1602, 6, 0, 0, 0, 1, 0, "Two Step"}}},
        {1283,
         0,
         1,
         {{2365, 6, 0, 0, 0, 1, 0, "Metric Units"},
          {2311, 6, 0, 0, 0, 1, 0, "English Units"},
          {2312, 4, 0, 1065, 0, 2, 0, "Model Select"}}},
        {1293,
         0,
         3,
         {{1082, 1, 0, 0, 0, 65535, 0, "Maximum Current"}, {1083, 2, 0, 0, 0, 65535, 0, "Maximum Voltage"}}},
        {1288,
         0,
         8,
         {{1700, 7, 0, 0, 0x2020, 0x7E7E, 0x2020, "Name 1-2"},
          {1701, 7, 0, 0, 0x2020, 0x7E7E, 0x2020, "Name 3-4"},
          {1702, 5, 0, 1044, 4608, 4863, 4609, "Process"}}},
        {1289, 4354, 300, {{1710, 0, 0, 0, 0, 65535, 0, "Program"}, {1711, 1, 0, 0, 0, 5000, 0, "Current"}}},
        {1290, 4354, 4, {{1720, 0, 0, 0, 0, 299, 0, "Slot"}, {1721, 0, 0, 0, 0, 3, 0, "Page"}}},
        {1291,
         0,
         0,
         {{2700, 1, 0, 0, 0, 65535, 0, "Current"},
          {2701, 2, 0, 0, 0, 65535, 0, "Voltage"},
          {2702, 9, 0, 0, 0, 65535, 0, "Wire Speed"},
          {2703, 0, 0, 0, 0, 65535, 0, "Motor Current"}}},
    };

    // Comes after the lists, units and tables because it takes their sizes, now 11, 10 and 9. The
    // values are copies: changing infoCount later leaves constant 266 as it was until that is set
    // too.
    d.constants = {
        {256, d.tokenRevision},
        {257, static_cast<uint16_t>(kPartNumber & 0xFFFF)},
        {258, static_cast<uint16_t>(kPartNumber >> 16)},
        {259, d.partRevision},
        {260, d.magicText},
        {261, d.magicValue},
        {262, d.payloadSize},
        {263, static_cast<uint16_t>(d.lists.size())},
        {264, static_cast<uint16_t>(d.units.size())},
        {265, static_cast<uint16_t>(d.tables.size())},
        {266, d.infoCount},
        {267, d.storedMemories},
        {268, d.activePrograms},
        {269, d.storedPrograms},
    };
    return d;
}

}  // namespace

namespace {

// Shifts instead of copying memory, so the low byte goes first on any host: 0x4B56 becomes 56 4B.
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Writes exactly four bytes to keep the records' fixed part constant: "A" gets three spaces,
// "m/min" is cut to "m/mi". The callers append the full text afterwards.
void putText4(std::vector<uint8_t>& out, const std::string& text) {
    for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(i < text.size() ? text[i] : ' '));
}

}  // namespace

std::vector<uint8_t> encodePowerSourceConstant(const PowerSourceConstant& constant) {
    std::vector<uint8_t> out;
    put16(out, constant.token);
    put16(out, constant.value);
    return out;
}

std::vector<uint8_t> encodePowerSourceList(const PowerSourceList& list) {
    std::vector<uint8_t> out;
    put16(out, list.symbol);
    put16(out, static_cast<uint16_t>(list.entries.size()));
    put16(out, list.minimum);
    put16(out, list.maximum);
    return out;
}

// The text follows 12 fixed bytes with neither length nor terminator, so it ends where the record
// ends: "Standby" makes 19 bytes.
std::vector<uint8_t> encodePowerSourceListEntry(const PowerSourceListEntry& entry) {
    std::vector<uint8_t> out;
    put16(out, entry.entryId);
    put16(out, entry.parentId);
    out.insert(out.end(), 4, 0);  // reserved
    putText4(out, entry.text);
    out.insert(out.end(), entry.text.begin(), entry.text.end());
    return out;
}

std::vector<uint8_t> encodePowerSourceUnit(const PowerSourceUnit& unit) {
    std::vector<uint8_t> out;
    // The zero is written uint16_t{0} because a braced list in a range-for needs one element type;
    // a plain 0 is an int and would not compile. It is the sixth word of the 12 bytes.
    for (uint16_t value :
         {unit.unitId, unit.rawUnitId, unit.divisor, unit.multiplier, unit.bias, uint16_t{0}}) {
        put16(out, value);
    }
    return out;
}

std::vector<uint8_t> encodePowerSourceLayout(const PowerSourceTable& table) {
    std::vector<uint8_t> out;
    put16(out, table.typeId);
    put16(out, table.parentId);
    put16(out, table.accessId);
    put16(out, 0);  // dimension
    put16(out, table.entryCount);
    out.push_back(static_cast<uint8_t>(table.fields.size()));
    out.push_back(0);  // flags
    return out;
}

std::vector<uint8_t> encodePowerSourceField(const PowerSourceField& field) {
    std::vector<uint8_t> out;
    // Ten words and the four text bytes make the fixed 24; the zeros hold their places so that the
    // limits after them stay at their offsets.
    for (uint16_t value : {field.token, field.unit, field.altUnit, field.sourceId, uint16_t{0}, uint16_t{0},
                           field.minimum, field.maximum, field.defaultValue, uint16_t{0}}) {
        put16(out, value);
    }
    putText4(out, field.name);
    out.insert(out.end(), field.name.begin(), field.name.end());
    return out;
}

const PowerSourceDescription& powerSourceDescription() {
    // Built on the first call and shared by later ones. A caller that needs other values changes a
    // copy, as powerSourceDasNode() does.
    static const PowerSourceDescription description = build();
    return description;
}

}  // namespace Kelvane::test
