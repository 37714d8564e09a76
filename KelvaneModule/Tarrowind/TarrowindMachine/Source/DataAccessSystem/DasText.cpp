/*
 * Turns numeric codes into text for display. Codes that run without gaps index a plain array after
 * a bounds check, while scattered codes are searched for in tables of value and name pairs.
 * Unknown codes get a fallback text instead of a null pointer. Most results point to constant
 * strings that the caller must not free or change; an unnamed node class is written to a
 * per-thread buffer, and a revision goes into the caller's own buffer.
 */
#include "DataAccessSystem/DasText.h"

#include <cstdio>

namespace {

// One code with its name, for code ranges with gaps, where an array indexed by the code would be
// mostly holes.
template <typename T>
struct Named {
    T value;
    const char* name;
};

// Searches linearly and returns the first match, so a duplicate value further down would never be
// seen. The table's size is deduced from the array, and the value must have exactly the table's
// type or the call does not compile. `otherwise` is handed back as it is and may be null.
template <typename T, size_t N>
const char* findName(const Named<T> (&table)[N], T value, const char* otherwise) {
    for (const Named<T>& entry : table) {
        if (entry.value == value) return entry.name;
    }
    return otherwise;
}

// The position is the code: "Online" is 4 and "Set Information" is 17. Add new texts at the end,
// since one inserted in the middle would shift the meaning of every later code.
const char* const kActionTexts[] = {
    "None",
    "Abort",
    "Result",
    "Offline",
    "Online",
    "Read Configuration",
    "Submit",
    "Command",
    "Action",
    "Refresh",
    "Status",
    "Load Memory",
    "Load Program",
    "Load Program and Slot",
    "Save Program",
    "Non-Volatile Read",
    "Non-Volatile Write",
    "Set Information",
};

// Indexed by the result code, so the order must match the codes returned elsewhere: `DasDataSet`
// returns 83 for a bad entry, 84 for a field and 85 for a table, and these positions hold those
// texts. The "System Error" texts start at 65.
const char* const kResultTexts[] = {
    "No result",
    "Locked",
    "Pending",
    "Processing",
    "Done",
    "Done with data",
    "Host Error - Internal error",
    "Host Error - Invalid link",
    "Host Error - Invalid node",
    "Host Error - State machine is in reset",
    "Host Error - System node is offline",
    "Host Error - Aborted by user request",
    "Host Error - No network adapter",
    "Host Error - System has not responded to query",
    "Host Error - System does not support feature",
    "Host Error - Boot loader is active",
    "Host Error - Boot loader is not active",
    "Host Error - System timed out",
    "Host Error - Invalid action ID",
    "Host Error - Invalid action data",
    "Host Error - Action already active",
    "Host Error - Status not available",
    "Host Error - Could not allocate data storage",
    "Host Error - Could not access file",
    "Host Error - No matching item in list",
    "Host Error - Incompatible firmware",
    "Host Error - Invalid action serial number",
    "Host Error - Previously programmed serial number does not match",
    "Host Error - Previously programmed stock number does not match",
    "Host Error - Could not find stock number by serial number",
    "Host Error - Could not find stock number in loaded list",
    "Host Error - Could not find program set in loaded list",
    "Host Error - Could not find program set file in any path",
    "Host Error - Library contains no programs",
    "Host Error - Memory is invalid or missing",
    "Host Error - Program is invalid or missing",
    "Host Error - Firmware image is invalid or missing",
    "Host Error - Value must be greater than zero",
    "Host Error - Value is out of range",
    "Host Error - Unaligned value",
    "Host Error - CRC mismatch",
    "Host Error - Invalid time",
    "Host Error - Part number mismatch",
    "Host Error - Aborted by other error",
    "Host Error - Infinite loop detected",
    "Host Error - Invalid Step - Command",
    "Host Error - Invalid Step - Response",
    "Host Error - Invalid command message data",
    "Host Error - Invalid response message data",
    "Host Error - Invalid state or sub-state",
    "Host Error - A request serial number was lost",
    "Host Error - A request could not be queued",
    "Host Error - A queued request was lost",
    "Host Error - Error executing a request",
    "Host Error - Invalid token identifier",
    "Host Error - Invalid symbol identifier",
    "Host Error - Invalid engineering unit",
    "Host Error - Invalid field data",
    "Host Error - Invalid value data",
    "Host Error - Invalid list entry",
    "Host Error - Invalid iterating index",
    "Host Error - Invalid total count",
    "Host Error - Invalid slot index or identifier",
    "Host Error - Invalid argument type",
    "Host Error - Initial error (no result)",
    "System Error - No error",
    "System Error - Unknown command",
    "System Error - Need more data",
    "System Error - Invalid data value",
    "System Error - End of list",
    "System Error - Internal error",
    "System Error - System is busy",
    "System Error - Read-only value",
    "System Error - Wrong access mode",
    "System Error - Non-volatile memory",
    "System Error - System is active",
    "System Error - System is not active",
    "System Error - Not active process",
    "System Error - Not active program",
    "System Error - Not active memory",
    "System Error - Unsupported token ID",
    "System Error - Unsupported symbol ID",
    "System Error - Incorrect or invalid unit",
    "System Error - Incorrect or invalid entry",
    "System Error - Incorrect or invalid field",
    "System Error - Incorrect or invalid table",
    "System Error - Incorrect or invalid configuration",
    "System Error - Data is write-only",
    "System Error - Data needs erase/initialize first",
    "System Error - Incorrect system mode",
    "System Error - Action is not supported",
    "System Error - Action request is not supported",
    "System Error - Error code was not specified",
    "System Error - Modified data blocked the action",
    "System Error - Action timed out without response",
    "System Error - Storage media is not available",
    "System Error - Incorrect or invalid file (handle)",
    "System Error - Incorrect or invalid data",
    "System Error - Incorrect or invalid size",
    "System Error - Incorrect or invalid offset",
    "System Error - Incorrect or invalid sequence",
};

// Indexed by the event code from 0 to 22, so the order matters here as well: "Tick" is 7 and
// "Action" is 22.
const char* const kEventTexts[] = {
    "None",
    "Init",
    "Rebuild",
    "Reset",
    "Network Reset",
    "Network Link Close",
    "Network Link Query Complete",
    "Tick",
    "Configuration",
    "Status",
    "Program",
    "Table Data",
    "Table Data (Background)",
    "All Table Data",
    "Scope Data",
    "Cell Move",
    "Assembly Status",
    "Firmware Status",
    "Library Status",
    "Information Change",
    "Life Counter Update",
    "List Files Change",
    "Action",
};

// Codes missing from this table, such as 17, are not errors: `GetDasClassText` gives them a
// numbered name up to 59, the highest code listed here.
const Named<uint8_t> kClassNames[] = {
    {0, "None"},
    {16, "Diagnostic"},
    {22, "Advanced Control"},
    {24, "System Control"},
    {28, "Wire Feeder"},
    {29, "Remote Operator Interface"},
    {31, "Advanced User Interface"},
    {32, "Standard User Interface"},
    {33, "Basic User Interface"},
    {34, "Local User Interface"},
    {36, "Welding Gun UI"},
    {37, "Remote UI"},
    {40, "Gateway"},
    {41, "Service Tool"},
    {42, "Unclassified"},
    {47, "Kelvane"},
    {48, "Computer"},
    {50, "Primary Control"},
    {51, "Inverter Control"},
    {52, "Boost Control"},
    {53, "Motor Control"},
    {54, "Cooler"},
    {55, "Heater"},
    {56, "Engine"},
    {57, "Sensor"},
    {59, "Dravel Module"},
};

// The codes have gaps, for example 11 to 15, and those come out as "*UNKNOWN*".
const Named<uint8_t> kCommandNames[] = {
    {0, "Error"},
    {1, "System"},
    {2, "Query"},
    {3, "Table Configuration"},
    {4, "Serial ID"},
    {5, "Time Counter"},
    {6, "Lifetime Counter"},
    {7, "Event Log"},
    {8, "Statistics Counter"},
    {9, "Fault Log"},
    {10, "Status"},
    {16, "Get Field16"},
    {17, "Get Group16"},
    {18, "Set Field16"},
    {19, "Set Group16"},
    {20, "Data Transfer"},
    {24, "Get Information"},
    {25, "Set Information"},
    {26, "Set Time"},
    {27, "Get Text"},
    {28, "Set Text"},
    {29, "Get Display"},
    {30, "Get Element"},
    {31, "Set Element"},
    {32, "Action"},
    {33, "Trace"},
    {34, "Calibrate"},
    {35, "Storage"},
    {36, "Interface16"},
    {37, "Boot Loader"},
    {38, "File Access"},
    {80, "Fault16"},
    {81, "Status16"},
    {96, "Control16"},
    {97, "Display16"},
    {98, "Feedback16"},
    {120, "Scope Data"},
    {121, "Trace Data"},
};

// These 16-bit symbols are a different numbering from the positions in `kActionTexts`: "None" is
// 5376 here and 0 there.
const Named<uint16_t> kActionSymbolNames[] = {
    {5376, "None"},
    {5377, "Sync"},
    {5378, "Set Access Mode"},
    {5379, "Reset Life Counters"},
    {5380, "Reset Stored Faults"},
    {5381, "Set Token"},
    {5382, "Set Symbol"},
    {5384, "Set Memory Slots"},
    {5385, "Select Memory"},
    {5386, "Set Memory"},
    {5387, "Reset Memory"},
    {5388, "Set Memory Process"},
    {5389, "Set Memory Program"},
    {5392, "Set Programs"},
    {5393, "Load Program"},
    {5394, "Save Program"},
    {5395, "Reset Program"},
    {5396, "Edit Program"},
    {5397, "Program Page Group"},
    {5408, "Storage Size"},
    {5409, "Read Storage"},
    {5410, "Write Storage"},
    {5411, "Erase Storage"},
    {5412, "Blank Storage"},
    {5413, "CRC32 Storage"},
    {5424, "Reset System"},
    {5425, "Get Image Information"},
    {5426, "Set Image Information"},
    {5427, "Check Blank Image"},
    {5428, "Erase Image"},
    {5429, "Program Image Block"},
    {5430, "CRC Image Block"},
    {5431, "Commit Image"},
    {5432, "Check Valid Image"},
    {5629, "Reset All"},
    {5630, "Start Boot Loader"},
    {5631, "All"},
};

// "All" stands apart at 383; the values 327 to 382 have no name and give "Unknown".
const Named<uint16_t> kDimensionNames[] = {
    {320, "None"},           {321, "2D:Entry"},       {322, "2D:Control"}, {323, "2D:MemorySlot"},
    {324, "2D:ProgramSlot"}, {325, "2D:ProgramPage"}, {326, "2D:Model"},   {383, "All"},
};

// Revision letters by field value; I and O are left out, 0 is "-".
constexpr char kRevisionLetters[] = "-ABCDEFGHJKLMNPQRSTUVWXYZ0000000";

}  // namespace

// The limit is computed from the array, so a text added at the end is reachable without another
// change here.
const char* GetDasActionText(uint16_t action) {
    return action < sizeof(kActionTexts) / sizeof(kActionTexts[0]) ? kActionTexts[action] : "Unknown Action";
}

// A code past the last text gives "Unknown Result" instead of reading beyond the array.
const char* GetDasResultText(uint16_t result) {
    return result < sizeof(kResultTexts) / sizeof(kResultTexts[0]) ? kResultTexts[result] : "Unknown Result";
}

const char* GetDasEventText(uint8_t event) {
    return event < sizeof(kEventTexts) / sizeof(kEventTexts[0]) ? kEventTexts[event] : "Unknown Event";
}

// The result for an unnamed class lasts only until the next such call on the same thread, which
// overwrites it. Copy the text before asking for a second one.
const char* GetDasClassText(uint8_t nodeClass) {
    // Null as the fallback tells a missing name apart from a found one, so that the numbered form
    // can be tried next.
    if (const char* name = findName(kClassNames, nodeClass, nullptr)) return name;
    // The limit repeats the highest code in `kClassNames`. If a higher class is added there, the
    // unnamed codes below it still give "Unknown" until this number is raised too.
    if (nodeClass > 59) return "Unknown";
    // Each thread has its own buffer, so threads do not overwrite each other's text. At most two
    // digits get here, so "Type #58" with its terminating zero takes 9 of the 12 bytes.
    thread_local char numbered[12];
    snprintf(numbered, sizeof(numbered), "Type #%u", static_cast<unsigned>(nodeClass));
    return numbered;
}

const char* GetDasMessageCommandText(uint8_t command) {
    return findName(kCommandNames, command, "*UNKNOWN*");
}

const char* GetDasMessageActionText(uint16_t symbol) {
    return findName(kActionSymbolNames, symbol, "*UNKNOWN*");
}

const char* GetDasDimensionText(uint16_t symbol) { return findName(kDimensionNames, symbol, "Unknown"); }

// Unpacks the layout that `DasData::GetPartNumber` builds: 67 gives "B3", 1091 gives "AB3", 3
// gives "-3" and 0 gives "-". The buffer must hold at least 5 bytes: two letters, two digits and
// the terminating zero. Returns the buffer, or null when none was given.
char* GetDasRevisionText(uint16_t revision, char* buffer) {
    if (buffer == nullptr) return nullptr;
    char* out = buffer;
    // The 5-bit masks keep both letter indexes within the 32 entries of `kRevisionLetters`. Bit 15
    // of the revision is ignored.
    const unsigned high = revision >> 10 & 0x1F;
    const unsigned middle = revision >> 5 & 0x1F;
    const unsigned number = revision & 0x1F;
    // A zero first letter is left out, but the second is written even when zero, so the text is
    // never empty.
    if (high != 0) *out++ = kRevisionLetters[high];
    *out++ = kRevisionLetters[middle];
    // The number has no leading zero and is at most 31, so two digits are enough.
    if (number >= 10) *out++ = static_cast<char>('0' + number / 10);
    // Tests the whole number, not its last digit, so 20 keeps its final "0" while a zero number
    // prints nothing: 64 is just "B".
    if (number != 0) *out++ = static_cast<char>('0' + number % 10);
    *out = '\0';
    return buffer;
}
