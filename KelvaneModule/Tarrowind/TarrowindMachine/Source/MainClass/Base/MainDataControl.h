#pragma once
// The node class around the own dictionary: the Control16 word the machine's controlling node
// broadcasts, the Feedback16 words of the other nodes in five stores, the node's own Feedback16
// broadcast, the faults the facade raises, and the node-class periodic task. On the UpdateMain
// thread only, except that the facade writes MainDataClassData between passes.

#include <cstdint>

#include "MainSystem/AdSysSymbols.h"

constexpr uint8_t AD_SYS_CONTROL16_PAIRS = 27;
constexpr uint32_t AD_SYS_CONTROL16_STEP_SIZE = 12;

enum : uint16_t {
    ADS_COMMAND_NONE = 5120,
    ADS_COMMAND_RESET = 5121,
};

enum : uint8_t {
    AN_SYS_COMMAND_FAULT16 = 80,
    AN_SYS_COMMAND_STATUS16 = 81,
};

// Bits of MD_CLASS_DATA_T::ActiveFaultSources (MAIN_DATA_FAULT_SOURCE_ENUM).
enum : uint32_t {
    MAIN_DATA_FAULT_SOURCE_CPU = 1u << 0,
    MAIN_DATA_FAULT_SOURCE_MANUAL = 1u << 2,
};

// The stores of MAIN_DATA_FEEDBACK_ENUM.
enum : uint8_t {
    MAIN_DATA_FEEDBACK_BASE = 0,
    MAIN_DATA_FEEDBACK_USER_INTERFACE = 1,
    MAIN_DATA_FEEDBACK_WIRE_FEEDER = 2,
    MAIN_DATA_FEEDBACK_REMOTE_OPERATOR = 3,
    MAIN_DATA_FEEDBACK_OTHER = 4,
    MAIN_DATA_FEEDBACK_COUNT = 5,
};

typedef struct {
    uint8_t Node;
    uint8_t ChangeCounter;
    uint16_t SystemMode;
    uint16_t Command;
    uint16_t PresentValue;
    uint16_t TargetValue;
    uint16_t TimeLeft1ms;
} AD_SYS_CONTROL16_STEP_T;

typedef struct {
    uint16_t Token;
    uint16_t Field;
} AD_SYS_CONTROL16_PAIR_T;

typedef struct {
    AD_SYS_CONTROL16_STEP_T Step;
    AD_SYS_CONTROL16_PAIR_T Field[AD_SYS_CONTROL16_PAIRS];
} AD_SYS_CONTROL16_T;

// Written by the machine facade.
typedef struct {
    uint32_t ActiveFaultSources;
    uint16_t ManualFaultCode;
    uint16_t KelvaneQuorvantineIndicator;
    uint16_t KelvaneVirnIndicator;
    uint16_t KelvaneIdCount;
    uint16_t SystemControl;
} MD_CLASS_DATA_T;

typedef struct {
    uint32_t LastTime1us;  // since the last own broadcast
    uint32_t RxTime1us;    // since the last Control16
    uint32_t MessageCount;
    uint8_t FieldCount;
    uint16_t Timer1ms;  // hold
    uint16_t Active1ms;
    uint8_t Repeats;  // fast own broadcasts left
    uint8_t LastMainMode;
    uint8_t Command;
    uint8_t Source;
    uint8_t Class;
    AD_SYS_CONTROL16_T Control16;
} MAIN_DATA_CONTROL_T;

typedef struct {
    uint8_t FieldCount;
    uint16_t Timer1ms;  // hold
    uint8_t Command;
    uint8_t Source;
    uint8_t Class;
    AD_SYS_CONTROL16_T Control16;
} MAIN_DATA_FEEDBACK_T;

extern MD_CLASS_DATA_T MainDataClassData;
extern MAIN_DATA_CONTROL_T MainDataControl;
extern MAIN_DATA_FEEDBACK_T MainDataFeedback[MAIN_DATA_FEEDBACK_COUNT];

void InitializeMainDataClass(void);
void ResetMainDataClass(void);
void ResetMainDataControl(void);
void ResetMainDataFeedback(uint8_t store);
void ResetAllMainDataFeedbacks(void);
// Every pass: the control clocks.
void UpdateMainDataControl(uint32_t elapsed1us);
// The node-class periodic task (life time is the dictionary's; this runs control, faults).
void PeriodicMainDataClassTask(uint16_t elapsed1ms);

// A Control16, Feedback16, Fault16 or Status16 broadcast: its step and pairs on the wire
// (12 + 4 x pairs bytes at `payload`). True when it was taken.
bool MainDataControl16Rx(uint8_t link, uint8_t command, uint8_t source, uint8_t nodeClass,
                         const uint8_t* payload, uint8_t pairs);
// The node class's part of it: which store takes the word, and its hold. True when taken; the
// count of messages is MainDataControl16Rx's.
bool MainDataClassControl16Rx(uint8_t link, uint8_t command, uint8_t source, uint8_t nodeClass,
                              const uint8_t* payload, uint8_t pairs);
// The hold timers of the control word and the feedback stores, and the fast repeats after a
// mode change; part of the node-class periodic task.
void PeriodicMainDataControlTask(uint16_t elapsed1ms);
bool GetMainDataControlField16(uint16_t token, uint16_t* value);
// Exported to the module: a store's field while the store is held.
bool GetMainDataFeedbackField16(uint8_t store, uint16_t token, uint16_t* value);
// Fills the own Feedback16 (step + pairs, at most `maxPairs`) into `payload` when one is due;
// returns its command (80 or 81), or 0 when none is due. `pairs` gets the pair count.
uint8_t UpdateMainDataControl16(uint8_t* payload, uint8_t maxPairs, uint8_t* pairs);
// The node class's own Feedback16, as UpdateMainDataControl16 gives it.
uint8_t UpdateMainDataClassControl16(uint8_t* payload, uint8_t maxPairs, uint8_t* pairs);
void SetMainDataSystemControlFlags(uint8_t set, uint16_t flags);
// Milliseconds since the last Control16 (capped at 65535).
uint16_t GetMainDataControlRxTime1ms(void);
bool MainDataControlIsActive(void);
// A control word is held that names the fault mode.
bool MainDataControlHasActiveFault(void);
// The step of a held feedback store into `step`; false (step untouched) for a store above 4 or
// one whose hold has run out.
bool GetMainDataFeedbackStep(uint8_t store, AD_SYS_CONTROL16_STEP_T* step);
// Clears the node named in a feedback store's step (255: none); false for a store above 4.
bool ReleaseMainDataFeedbackNode(uint8_t store);
