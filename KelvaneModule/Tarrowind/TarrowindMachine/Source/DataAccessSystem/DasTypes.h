#pragma once
// The shared vocabulary of the data access system: the scalar types, the records nodes describe
// themselves with, the host-side records, validity and value flags, result codes, and the layouts
// of the command engine's per-node record and action argument. Plain records without methods:
// the node stack's C-style modules and the host's classes both use them.
//
// The node records travel inside node responses. They are never cast over received bytes: the
// Decode* functions read them field by field, little-endian, and fail when too few bytes remain.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The node time and the event-log entry, shared with the node runtime.
#include "MainSystem/AdSysTypes.h"
// The machine-wide symbols and tokens.
#include "MainSystem/AdSysSymbols.h"

// ---- Scalars ---------------------------------------------------------------------------------

typedef uint8_t value8_t;
typedef uint16_t value16_t;
typedef uint32_t value32_t;
typedef uint16_t index16_t;    // 65535 = none
typedef uint16_t token16_t;    // data-dictionary token of a field
typedef uint16_t symbol16_t;   // symbol of the machine-wide symbol space
typedef uint8_t AD_TABLE8_T;   // 255 = none
typedef uint8_t AD_LIST8_T;    // 255 = none
typedef uint8_t AD_FIELD8_T;   // 255 = none
typedef uint8_t AD_ADDRESS_T;  // 255 = none
typedef uint8_t AN_LINK_T;
typedef uint16_t AN_LS_ID_T;    // link in the high byte, node address in the low byte
typedef uint32_t DAS_SERIAL_T;  // 0 = not open
typedef uint32_t DAS_DATA_VALID_T;
typedef uint16_t DAS_DATA_FLAGS_T;
typedef uint16_t DAS_RESULT_T;
typedef uint16_t DAS_ACTION_T;
typedef uint16_t DAS_STEP_T;
typedef uint8_t AD_SYS_CLASS_T;
typedef uint32_t AD_SYS_LIFE_T;
typedef uint32_t AD_SYS_STAT_T;
typedef double double64_t;

// Four display characters; bit 7 of a character is a decimal point after it.
struct AD_TEXT4_T {
    uint8_t Text[4];
};

typedef std::basic_string<uint8_t> CxString;
typedef const CxString CCxString;
typedef std::vector<CxString> CxStringVector;
typedef std::vector<symbol16_t> CxdSymbol16Vector;

constexpr uint8_t kDasIndex8None = 255;
constexpr uint16_t kDasIndex16None = 65535;
constexpr AN_LS_ID_T kDasLinkSystemIdNone = 65535;

inline AN_LS_ID_T MakeDasLinkSystemId(AN_LINK_T link, AD_ADDRESS_T node) {
    return static_cast<AN_LS_ID_T>(link << 8 | node);
}
inline AN_LINK_T GetDasLinkOf(AN_LS_ID_T id) { return static_cast<AN_LINK_T>(id >> 8); }
inline AD_ADDRESS_T GetDasNodeOf(AN_LS_ID_T id) { return static_cast<AD_ADDRESS_T>(id & 0xFF); }

// ---- Records that nodes send (wire layout, little-endian) ------------------------------------

struct AD_SYS_TABLE_CONSTANT_T {
    token16_t Token;
    value16_t Value;
};

struct AD_SYS_TABLE_UNIT_T {
    symbol16_t UnitID;
    symbol16_t RawUnitID;
    value16_t Divisor;     // 0 and 1 mean none
    value16_t Multiplier;  // 0 and 1 mean none
    value16_t Bias;
    value16_t Padding;
};

struct AD_SYS_TABLE_LIST_T {
    symbol16_t Symbol;
    value16_t Count;
    symbol16_t Minimum;  // 0 = no range
    symbol16_t Maximum;  // 65535 = no range
};

struct AD_SYS_TABLE_ENTRY_SET_T {
    symbol16_t EntryID;
    symbol16_t ParentID;
    uint32_t Reserved;
    AD_TEXT4_T Text4;
};

constexpr size_t kAdSysListEntryTextSize = 532;
struct AD_SYS_TABLE_LIST_ENTRY_T {
    AD_SYS_TABLE_ENTRY_SET_T Set;
    uint8_t Text[kAdSysListEntryTextSize];
};

struct AD_SYS_TABLE_LAYOUT_T {
    symbol16_t TypeID;
    symbol16_t ParentID;
    symbol16_t AccessID;
    symbol16_t DimensionID;
    value16_t EntryCount;
    value8_t FieldCount;
    value8_t Flags;
};

struct AD_SYS_TABLE_FIELD_SET_T {
    token16_t Token;
    uint16_t Unit;
    uint16_t AltUnit;  // 0 and ADS_UNIT_NONE mean none
    symbol16_t SourceID;
    symbol16_t RuleID;
    token16_t RuleToken;
    value16_t Minimum;
    value16_t Maximum;
    value16_t Default;
    value16_t Reserved;
    AD_TEXT4_T Text4;
};

constexpr size_t kAdSysFieldTextSize = 520;
struct AD_SYS_TABLE_FIELD_T {
    AD_SYS_TABLE_FIELD_SET_T Set;
    uint8_t Text[kAdSysFieldTextSize];
};

static_assert(sizeof(AD_SYS_TABLE_CONSTANT_T) == 4, "wire layout");
static_assert(sizeof(AD_SYS_TABLE_UNIT_T) == 12, "wire layout");
static_assert(sizeof(AD_SYS_TABLE_LIST_T) == 8, "wire layout");
static_assert(sizeof(AD_SYS_TABLE_ENTRY_SET_T) == 12, "wire layout");
static_assert(sizeof(AD_SYS_TABLE_LIST_ENTRY_T) == 544, "wire layout");
static_assert(sizeof(AD_SYS_TABLE_LAYOUT_T) == 12, "wire layout");
static_assert(sizeof(AD_SYS_TABLE_FIELD_SET_T) == 24, "wire layout");
static_assert(sizeof(AD_SYS_TABLE_FIELD_T) == 544, "wire layout");
static_assert(sizeof(AD_TIME_T) == 8, "wire layout");
static_assert(sizeof(AD_SYS_EVENT_LOG_ENTRY_T) == 16, "wire layout");

// Each reads one record from the start of `data`; false (and the record untouched) when `size`
// is below the record's wire size. Text fields take what is there, up to their size, zero-filled.
bool DecodeAdSysTableConstant(const uint8_t* data, size_t size, AD_SYS_TABLE_CONSTANT_T& out);
bool DecodeAdSysTableUnit(const uint8_t* data, size_t size, AD_SYS_TABLE_UNIT_T& out);
bool DecodeAdSysTableList(const uint8_t* data, size_t size, AD_SYS_TABLE_LIST_T& out);
bool DecodeAdSysTableEntrySet(const uint8_t* data, size_t size, AD_SYS_TABLE_ENTRY_SET_T& out);
bool DecodeAdSysTableListEntry(const uint8_t* data, size_t size, AD_SYS_TABLE_LIST_ENTRY_T& out);
bool DecodeAdSysTableLayout(const uint8_t* data, size_t size, AD_SYS_TABLE_LAYOUT_T& out);
bool DecodeAdSysTableFieldSet(const uint8_t* data, size_t size, AD_SYS_TABLE_FIELD_SET_T& out);
bool DecodeAdSysTableField(const uint8_t* data, size_t size, AD_SYS_TABLE_FIELD_T& out);
bool DecodeAdTime(const uint8_t* data, size_t size, AD_TIME_T& out);
bool DecodeAdSysEventLogEntry(const uint8_t* data, size_t size, AD_SYS_EVENT_LOG_ENTRY_T& out);

// ---- Host-side records -------------------------------------------------------------------------

struct DAS_DATA_CONSTANT_T {
    uint32_t PartNumber;
    uint32_t SecondPartNumber;
    uint16_t PartRevision;
    uint16_t SecondPartRevision;
    uint16_t TokenRevision;
    uint16_t MagicText;
    uint16_t MagicValue;
    uint16_t PayloadSize;
    uint16_t ConstantCount;
    uint16_t ListCount;
    uint16_t UnitCount;
    uint16_t TableCount;
    uint16_t InfoCount;
    uint16_t MemorySize;
    uint16_t StoredMemories;
    uint16_t ProgramSize;
    uint16_t ActivePrograms;
    uint16_t StoredPrograms;
    uint16_t TraceSamples;
};

// Where the well-known parts of a node's configuration are; 65535 / 255 = not present.
struct DAS_DATA_INDEX_T {
    uint16_t Status1FlagStandby;
    uint16_t Status1FlagActive;
    uint16_t Status1FlagProcess;
    uint16_t Status1FlagArc;
    uint16_t Status1FlagWeld;
    uint16_t Status1FlagSynergic;
    uint16_t Status1FlagDual;
    uint16_t Status1FlagSecondary;
    uint16_t Status1FlagWire;
    uint16_t Status1FlagMemoryPair;
    uint16_t Status1FlagLocked;
    uint16_t Status2FlagPageSingle;
    uint16_t Status2FlagPageTable;
    uint16_t Status2FlagInUse;
    uint16_t Status2FlagRemoteMemory;
    uint16_t Status2FlagRealTime;
    uint16_t Status2FlagCooling;
    uint16_t Status2FlagLimits;
    uint16_t Status2FlagUncalibrated;
    uint16_t Status2FlagModified;
    uint16_t Status2FlagUnsaved;
    uint16_t UnitCount;
    uint16_t LifeCount;
    uint16_t StatCount;
    uint16_t GroupCount;
    uint16_t ProcessCount;
    AD_LIST8_T NameList;
    AD_LIST8_T UnitList;
    AD_LIST8_T TypeList;
    AD_LIST8_T TableList;
    AD_LIST8_T InformationList;
    AD_LIST8_T LifeList;
    AD_LIST8_T StatList;
    AD_LIST8_T EventList;
    AD_LIST8_T Status1FlagList;
    AD_LIST8_T Status2FlagList;
    AD_LIST8_T Fault1FlagList;
    AD_LIST8_T Fault2FlagList;
    AD_LIST8_T GroupList;
    AD_LIST8_T SubTypeList;
    AD_LIST8_T ProcessList;
    AD_LIST8_T ModelList;
    AD_LIST8_T SettingEntryList;
    AD_LIST8_T PullConfigList;
    AD_LIST8_T PushConfigList;
    AD_TABLE8_T StatusTable;
    AD_TABLE8_T OperationTable;
    AD_TABLE8_T ModelTable;
    AD_TABLE8_T KelvaneVirnTable;
    AD_TABLE8_T PresetTable;
    AD_TABLE8_T ConfigurationTable;
    AD_TABLE8_T CalibrationTable;
    AD_TABLE8_T TraceTable;
    AD_TABLE8_T MemorySlotTable;
    AD_TABLE8_T ProgramSlotTable;
    AD_TABLE8_T ProgramPageTable;
    uint16_t TraceCount;
};

struct DAS_DATA_CONFIG_T {
    DAS_DATA_CONSTANT_T Constant;
    DAS_DATA_INDEX_T Index;
};

enum _DAS_PAGE_MODE_ENUM : uint16_t {
    DAS_PAGE_MODE_OFFLINE = 0,
    DAS_PAGE_MODE_SIMPLE = 1,
    DAS_PAGE_MODE_TABLE = 2,
    DAS_PAGE_MODE_SINGLE = 3,
};

struct DAS_DATA_STATUS_T {
    uint16_t Status1Flags;
    uint16_t Status2Flags;
    uint16_t Fault1Flags;
    uint16_t Fault2Flags;
    symbol16_t ActiveFaultID;
    uint16_t ActiveFaultCode;
    uint16_t ResetCount;
    uint16_t EventCount;
    uint16_t FaultCount;
    symbol16_t ModeID;
    uint16_t ModelEntryIndex;
    symbol16_t PresetGroupID;
    symbol16_t PresetProcessID;
    symbol16_t PresetSequenceID;
    symbol16_t ProgramGroupID;
    uint16_t MemoryVirtualSlot;
    uint16_t ActiveMemorySlot;
    uint16_t MemoryProgramSlot;
    uint16_t ActiveProgramSlot;
    uint16_t ActiveProgramPage;
    uint16_t ValidMemorySlots;
    uint16_t ValidProgramSlots;
    uint16_t StandardProgramSlots;
    uint16_t ProgramPageMode;  // _DAS_PAGE_MODE_ENUM
};

struct DAS_DATA_TIME_COUNTER_T {
    int64_t SystemTime1s;
    int64_t Offset1s;  // added to up-time seconds gives wall-clock seconds
    int64_t Counter1ms;
    AD_TIME_T RealTime;
};

struct DAS_DATA_VALUE16_T {
    value16_t Value;
    DAS_DATA_FLAGS_T Flags;
};
typedef std::vector<std::vector<DAS_DATA_VALUE16_T>> CxdValue16Vector2D;
typedef std::vector<CxdValue16Vector2D> CxdValue16Vector3D;

// What link discovery learnt of a node address.
typedef struct _DAS_DATA_NODE_INFO_T {
    uint8_t Serial[6];
    AD_SYS_CLASS_T Class;
    uint8_t Flags;
    uint8_t Padding[4];
} DAS_DATA_NODE_INFO_T;

struct DAS_TABLE_T {
    uint16_t TableFlags;
    AD_TABLE8_T TableIndex;
    AD_FIELD8_T FieldCount;
};

// ---- Validity, value flags, results, logs, events ------------------------------------------

enum : DAS_DATA_VALID_T {
    DAS_VALID_CONFIG = 0x001,
    DAS_VALID_DATA = 0x002,
    DAS_VALID_STATUS = 0x004,
    DAS_VALID_TIME = 0x008,
    DAS_VALID_LIFE = 0x010,
    DAS_VALID_DELTA = 0x020,
    DAS_VALID_STAT = 0x040,
    DAS_VALID_INFORMATION = 0x080,
    DAS_VALID_FAULT_EVENTS = 0x100,
    DAS_VALID_DISPLAY = 0x200,
    DAS_VALID_ALL = 0xFFFFFFFF,
};

enum : DAS_DATA_FLAGS_T {
    DAS_VALUE_FLAG_DEFAULTED = 0x05,
    DAS_VALUE_FLAG_RANGE_CHANGED = 0x08,
    DAS_VALUE_FLAG_REFRESH_CHANGED = 0x10,
    DAS_VALUE_FLAG_REFRESH_REQUEST = 0x20,
};

enum _DAS_RESULT_ENUM : DAS_RESULT_T {
    DAS_RESULT_NONE = 0,
    DAS_RESULT_LOCKED = 1,
    DAS_RESULT_PENDING = 2,
    DAS_RESULT_PROCESSING = 3,
    DAS_RESULT_DONE = 4,
    DAS_RESULT_DATA = 5,
    DAS_RESULT_ERROR_INTERNAL = 6,
    DAS_RESULT_ERROR_LINK = 7,
    DAS_RESULT_ERROR_NODE = 8,
    DAS_RESULT_ERROR_RESET = 9,
    DAS_RESULT_ERROR_OFFLINE = 10,
    DAS_RESULT_ERROR_ABORT = 11,
    DAS_RESULT_ERROR_ADAPTER = 12,
    DAS_RESULT_ERROR_QUERY = 13,
    DAS_RESULT_ERROR_FEATURE = 14,
    DAS_RESULT_ERROR_BOOT_ACTIVE = 15,
    DAS_RESULT_ERROR_BOOT_INACTIVE = 16,
    DAS_RESULT_ERROR_TIMEOUT = 17,
    DAS_RESULT_ERROR_ACTION = 18,
    DAS_RESULT_ERROR_ACTION_DATA = 19,
    DAS_RESULT_ERROR_BUSY = 20,
    DAS_RESULT_ERROR_STATUS = 21,
    DAS_RESULT_ERROR_ALLOC = 22,
    DAS_RESULT_ERROR_STEP_C = 45,
    DAS_RESULT_ERROR_STEP_R = 46,
    DAS_RESULT_ERROR_ARGUMENT = 63,
    DAS_RESULT_ERROR_SYSTEM = 65,  // + a node's own error code (AD_SYS_ERROR_*, MainSystem.h)
    DAS_RESULT_ERROR_UNKNOWN_COMMAND = 66,
    DAS_RESULT_ERROR_NEED_MORE_DATA = 67,
    DAS_RESULTS = 101,
};

enum _DAS_LOG_ENUM : uint32_t {
    DAS_LOG_FRAME = 0,
    DAS_LOG_FIRMWARE = 1,
    DAS_LOG_LIBRARY = 2,
    DAS_LOG_ASSEMBLY = 3,
    DAS_LOG_EVENT = 4,
    DAS_LOG_TRACE = 5,
    DAS_LOG_NETWORK = 6,
    DAS_LOGS = 7,
};

enum _DAS_EVENT_ID_ENUM : uint8_t {
    DAS_EVENT_ID_NONE = 0,
    DAS_EVENT_ID_INIT = 1,
    DAS_EVENT_ID_REBUILD = 2,
    DAS_EVENT_ID_RESET = 3,
    DAS_EVENT_ID_NETWORK_RESET = 4,
    DAS_EVENT_ID_NETWORK_LINK_CLOSE = 5,
    DAS_EVENT_ID_NETWORK_LINK_QUERY = 6,
    DAS_EVENT_ID_TICK = 7,
    DAS_EVENT_ID_CONFIGURATION = 8,
    DAS_EVENT_ID_STATUS = 9,
    DAS_EVENT_ID_PROGRAM = 10,
    DAS_EVENT_ID_TABLE_DATA = 11,
    DAS_EVENT_ID_TABLE_DATA_BG = 12,
    DAS_EVENT_ID_TABLE_DATA_ALL = 13,
    DAS_EVENT_ID_SCOPE_DATA = 14,
    DAS_EVENT_ID_CELLMOVE = 15,
    DAS_EVENT_ID_ASSEMBLY_STATUS = 16,
    DAS_EVENT_ID_FIRMWARE_STATUS = 17,
    DAS_EVENT_ID_LIBRARY_STATUS = 18,
    DAS_EVENT_ID_INFORMATION = 19,
    DAS_EVENT_ID_LIFE_COUNTER = 20,
    DAS_EVENT_ID_LIST_FILES = 21,
    DAS_EVENT_ID_ACTION = 22,
    DAS_EVENT_IDS = 23,
};

// ---- The command engine's records (their functions belong to the engine) -----------------------

constexpr size_t kDasFramePayloadSize = 544;

// A system frame as the engine keeps it: the 4-byte header, then the payload.
struct DAS_FRAME_HEADER_T {
    uint8_t Type;  // bits 0-5 tag, bit 6 response
    uint8_t Source;
    uint8_t Target;  // or the sender's class in a broadcast
    uint8_t Command;
};
struct DAS_FRAME_T {
    DAS_FRAME_HEADER_T Header;
    uint8_t Payload[kDasFramePayloadSize];
};

enum _DAS_ACT_DATA_ENUM : uint8_t {
    DAS_ACT_DATA_NONE = 0,
    DAS_ACT_DATA_MESSAGE = 1,
    DAS_ACT_DATA_TABLE_LIST = 2,
    DAS_ACT_DATA_SINGLE_ACTION = 3,
    DAS_ACT_DATA_MEMORY = 4,
    DAS_ACT_DATA_INFORMATION = 5,
    DAS_ACT_DATA_STORAGE_DATA = 6,
};

struct DAS_SYSTEM_MESSAGE_T {
    uint16_t AccessID;
    uint16_t EndAccessID;
    uint16_t CommandPaySize;
    uint16_t ResponsePaySize;
    uint16_t Tracker;
    uint16_t Reserved;
    DAS_FRAME_T CommandFrame;
    DAS_FRAME_T ResponseFrame;
};

constexpr size_t kDasTableListSize = 254;
struct DAS_TABLE_LIST_T {
    uint16_t ActionFlags;
    uint16_t DataMask;
    uint16_t DataFlags;
    uint16_t AccessID;
    uint8_t TableCount;
    DAS_TABLE_T Table[kDasTableListSize];
    // A REFRESH of marked values (DataMask and DataFlags 0x20) ends at the end of an entry once it
    // has run this long, leaving the rest marked for a later one; 0: no bound.
    uint16_t PartTime1ms;
};

struct DAS_SINGLE_DATA_T {
    uint16_t AccessID;
    uint16_t EndAccessID;
    symbol16_t ActionID;
    uint16_t ActionFlags;
    uint16_t Argument1;
    uint32_t Argument2;
};

struct DAS_MEMORY_DATA_T {
    uint16_t ActionFlags;
    uint16_t MemorySlot;
    symbol16_t ProcessID;
    symbol16_t GroupID;
    uint16_t ProgramSlot;
};

struct DAS_INFORMATION_T {
    symbol16_t Symbol;
    uint16_t TextSize;
    uint8_t Text[16];
};

constexpr size_t kDasStorageBufferSize = 1024;
struct DAS_STORAGE_DATA_T {
    uint32_t Count;
    uint32_t Offset;
    uint16_t SourceID;
    uint8_t Buffer[kDasStorageBufferSize];
};

struct DAS_ACTION_ARG_T {
    uint32_t ActionSerial;
    uint32_t ActionValue;
    DAS_ACTION_T Action;
    uint8_t Type;  // _DAS_ACT_DATA_ENUM
    union {
        DAS_SYSTEM_MESSAGE_T Message;
        DAS_TABLE_LIST_T TableList;
        DAS_SINGLE_DATA_T Single;
        DAS_MEMORY_DATA_T Memory;
        DAS_INFORMATION_T Information;
        DAS_STORAGE_DATA_T Storage;
    } Data;
};

enum _MAIN_SYSTEM_DAS_STATE_ENUM : uint16_t {
    MAIN_SYSTEM_DAS_STATE_RESET = 0,
    MAIN_SYSTEM_DAS_STATE_RESTART = 1,
    MAIN_SYSTEM_DAS_STATE_IDLE = 2,
    MAIN_SYSTEM_DAS_STATE_TRANSMITTING = 3,
    MAIN_SYSTEM_DAS_STATE_RECEIVING = 4,
    MAIN_SYSTEM_DAS_STATE_RESPONSE = 5,
};

enum : uint16_t {
    DAS_FLAG_ONLINE = 0x0001,
    DAS_FLAG_PRESENT = 0x0002,
    DAS_FLAG_HIGH_SPEED = 0x0004,
    DAS_FLAG_SET_TIME = 0x0008,
    DAS_FLAG_DISPLAY = 0x0010,
    DAS_FLAG_HOST_BUSY = 0x0020,
    DAS_FLAG_STATUS_MORE = 0x0080,
};

struct DAS_ACTION_STEP_T {
    uint32_t Value32;
    uint32_t Count32;
    symbol16_t AccessID;  // access mode set on the node; ADS_ACCESS_NONE after a reset
    uint16_t Entry16;
    uint8_t Index8;
    uint8_t Field8;
};

struct DAS_SCRATCH_MESSAGE_T {
    uint16_t PaySize;
    uint16_t Tracker;
    DAS_FRAME_T Frame;
};

// The message engine's record of one open remote node; embedded in the node object.
struct DAS_MAIN_SYSTEM_T {
    uint32_t ResponseCount;
    uint32_t RetryCount;
    uint32_t TimeoutCount;
    AN_LS_ID_T LinkSystemID;
    uint16_t State;  // _MAIN_SYSTEM_DAS_STATE_ENUM
    uint16_t Flags;  // DAS_FLAG_*
    uint16_t Timer1ms;
    uint16_t Retries;
    uint16_t Timeout;
    uint16_t LastEventCount;
    uint16_t LastFaultCount;
    DAS_RESULT_T Result;
    DAS_RESULT_T PrimaryResult;
    DAS_ACTION_T Action;
    DAS_STEP_T ActionStep;
    uint16_t ActionSubstep;
    uint8_t ActionTag;
    DAS_FRAME_HEADER_T Header;
    DAS_ACTION_STEP_T Step;
    DAS_ACTION_ARG_T ResponseArg;
    DAS_ACTION_ARG_T ActionArg;
    DAS_SCRATCH_MESSAGE_T ScratchMessage;
};
