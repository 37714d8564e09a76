#pragma once
// The simulated power source's self-description: the constants, lists, engineering units and
// tables it reports to a host, as plain data in the simulator's own terms. Numbers are the
// machine's symbols and tokens; the host builds its picture of the node from exactly these.

#include <cstdint>
#include <string>
#include <vector>

namespace Kelvane::test {

struct PowerSourceConstant {
    uint16_t token;
    uint16_t value;
};

struct PowerSourceListEntry {
    uint16_t entryId;
    uint16_t parentId;
    std::string text;
};

struct PowerSourceList {
    uint16_t symbol;
    uint16_t minimum;  // 0: no range
    uint16_t maximum;  // 65535: no range
    std::vector<PowerSourceListEntry> entries;
};

struct PowerSourceUnit {
    uint16_t unitId;
    uint16_t rawUnitId;
    uint16_t divisor;
    uint16_t multiplier;
    uint16_t bias;
};

struct PowerSourceField {
    uint16_t token;
    uint16_t unit;  // unit index
    uint16_t altUnit;
    uint16_t sourceId;
    uint16_t minimum;
    uint16_t maximum;
    uint16_t defaultValue;
    std::string name;
};

struct PowerSourceTable {
    uint16_t typeId;
    uint16_t parentId;
    uint16_t entryCount;
    std::vector<PowerSourceField> fields;
    uint16_t accessId = 0;  // the access mode a host sets to write the table
};

struct PowerSourceDescription {
    uint32_t partNumber;
    uint16_t partRevision;
    uint16_t tokenRevision;
    uint16_t magicText;
    uint16_t magicValue;
    uint16_t payloadSize;
    uint16_t infoCount;
    uint16_t storedMemories;
    uint16_t activePrograms;
    uint16_t storedPrograms;
    std::vector<PowerSourceConstant> constants;  // as the constant table sends them
    std::vector<PowerSourceList> lists;
    std::vector<PowerSourceUnit> units;
    std::vector<PowerSourceTable> tables;
};

// Indexes of the tables in the description.
enum PowerSourceTableIndex : uint8_t {
    kPowerSourceStatusTable = 0,
    kPowerSourceTimeTable = 1,
    kPowerSourcePresetTable = 2,
    kPowerSourceConfigurationTable = 3,
    kPowerSourceModelTable = 4,
    kPowerSourceMemorySlotTable = 5,
    kPowerSourceProgramSlotTable = 6,
    kPowerSourceProgramPageTable = 7,
    kPowerSourceTraceTable = 8,
};

const PowerSourceDescription& powerSourceDescription();

// The records as a node sends them in its responses, little-endian: a constant (4 bytes), a list
// (8), a list entry (12, then its text), a unit (12), a table layout (12), a field (24, then its
// name). Text4 is the text's first four characters padded with spaces.
std::vector<uint8_t> encodePowerSourceConstant(const PowerSourceConstant& constant);
std::vector<uint8_t> encodePowerSourceList(const PowerSourceList& list);
std::vector<uint8_t> encodePowerSourceListEntry(const PowerSourceListEntry& entry);
std::vector<uint8_t> encodePowerSourceUnit(const PowerSourceUnit& unit);
std::vector<uint8_t> encodePowerSourceLayout(const PowerSourceTable& table);
std::vector<uint8_t> encodePowerSourceField(const PowerSourceField& field);

}  // namespace Kelvane::test
