#pragma once
// The bytes of the display and interface traffic: the Display16 basic frame (command 97), the
// Interface16 event (command 36), the Get Display request (command 29) and the size of a Get or
// Set Element answer (commands 30 and 31). Pure functions over caller buffers; little-endian.

#include <cstdint>

enum : uint16_t {
    ADS_UI_DISPLAY_BASIC_2X4 = 6977,
    ADS_UI_DISPLAY_TEXT = 6979,
    ADS_UI_DISPLAY_TEXT16 = 6980,
    ADS_UI_EVENT_ADJUST = 5633,
    ADS_UI_EVENT_MODIFY = 5634,
    ADS_UI_EVENT_BUTTON_PRESS = 5635,
    ADS_UI_EVENT_BUTTON_PUSH = 5637,
    ADS_UI_EVENT_BUTTON_HOLD = 5638,
    ADS_UI_EVENT_BUTTON_HOLD_RELEASE = 5640,
    ADS_UI_EVENT_BUTTON_LONG_RELEASE = 5641,
    ADS_UI_EVENT_BUTTON_SHORT = 5645,
    ADS_UI_EVENT_BUTTON_LAST_ACCEPTED = 5646,
    ADS_UI_ELEMENT_ACTIVE = 7041,
    ADS_UI_ELEMENT_ACTIVE_ADMIN = 7045,
    ADS_UI_ELEMENT_LIFE = 7046,
    ADS_UI_BUTTON_STANDBY = 7296,
    ADS_UI_BUTTON_SETUP = 7298,
    ADS_UI_BUTTON_SERVICE = 7332,
};

enum : uint8_t {
    AN_SYS_COMMAND_GET_DISPLAY = 29,
    AN_SYS_COMMAND_GET_ELEMENT = 30,
    AN_SYS_COMMAND_SET_ELEMENT = 31,
    AN_SYS_COMMAND_INTERFACE16 = 36,
};

constexpr uint16_t AD_SYS_DISPLAY16_SET_SIZE = 64;
constexpr uint16_t AD_SYS_DISPLAY16_FIELD_MAX = 14;
constexpr uint16_t AD_SYS_ELEMENT_COMMON_SIZE = 8;
constexpr uint16_t AD_SYS_ELEMENT_PAIR_MAX = 134;
constexpr uint16_t AD_SYS_ELEMENT_TUV_MAX = 67;
constexpr uint16_t AD_SYS_ELEMENT_SYMBOL_MAX = 268;
constexpr uint16_t AD_SYS_INTERFACE16_PAIR_MAX = 134;

typedef struct {
    uint16_t Token;
    uint16_t Value;
} AD_SYS_FIELD16_T;

typedef struct {
    AD_SYS_FIELD16_T Field;
    uint16_t Unit;
    uint16_t Adjust;
    uint8_t Text4[4];
} AD_SYS_DISPLAY16_METER4_T;

typedef struct {
    uint8_t Node;
    uint8_t ChangeCounter;
    uint16_t FormatID;
    uint16_t Status1Flags, Status2Flags, Indicator1Flags, Indicator2Flags;
    uint16_t ExtendedCode, ButtonPulse1ms, ButtonHold1ms, ProcessID, SequenceID;
    uint16_t MemoryPlace, MemorySlot, ProgramSlot, FillerMetalID, ShieldingGasID, MemoryButton;
    uint16_t GroupSubTypeID, Status3Flags, Status4Flags;
    AD_SYS_DISPLAY16_METER4_T Left, Right;
    AD_SYS_FIELD16_T Field[AD_SYS_DISPLAY16_FIELD_MAX];
} AD_SYS_DISPLAY16_BASIC_T;

// A Get Display request: {Node, ChangeCounter, FormatID, ColumnCount, RowCount, TextID}.
typedef struct {
    uint8_t Node;
    uint8_t ChangeCounter;
    uint16_t FormatID;
    uint8_t ColumnCount;
    uint8_t RowCount;
    uint16_t TextID;  // 0 when the request has 7 bytes or fewer
} AD_SYS_GET_DISPLAY_T;

// The display's Node and FormatID (the part every frame of more than 3 bytes has); false below 4.
bool PeekMainDisplay16(const uint8_t* payload, uint16_t size, uint8_t* node, uint16_t* format);
// The 64-byte set and up to 14 fields; false below 64 bytes. The field count through `fields`.
bool ParseMainDisplay16(const uint8_t* payload, uint16_t size, AD_SYS_DISPLAY16_BASIC_T* display,
                        uint16_t* fields);
// False for 5 bytes or fewer.
bool ParseMainGetDisplay(const uint8_t* payload, uint16_t size, AD_SYS_GET_DISPLAY_T* request);
// The bytes of a Get (30) or Set (31) Element answer that are taken: the common part and the
// pairs its format allows; 0 below the 8-byte common part.
uint16_t GetMainElementResponseSize(uint8_t command, const uint8_t* payload, uint16_t size);
// Writes the Interface16 button event; returns its size (6 without pairs, else 8 + 4 per pair).
uint16_t PutMainInterfaceButtonEvent(uint8_t* out, uint8_t changeCounter, uint16_t eventId, uint16_t buttonId,
                                     const AD_SYS_FIELD16_T* pairs, uint16_t count);
// Writes an Interface16 adjust or modify event (12 bytes).
uint16_t PutMainInterfaceValueEvent(uint8_t* out, uint8_t changeCounter, uint16_t eventId, uint16_t token,
                                    uint16_t unit, uint16_t oldValue, uint16_t last);
