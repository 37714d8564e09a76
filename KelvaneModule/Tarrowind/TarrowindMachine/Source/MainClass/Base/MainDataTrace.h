#pragma once
// The trace recorder: samples up to four of the dictionary's trace fields into the trace buffer
// (storage medium 4952) at a chosen period, stops on a count or a trigger, and hands the samples
// out in runs for the SCOPE_DATA command. On the UpdateMain thread only.

#include <cstdint>

enum : uint8_t {
    MD_TRACE_STATE_RESET = 0,
    MD_TRACE_STATE_SAMPLE = 1,
    MD_TRACE_STATE_TRANSFER = 2,
};

// AD_SYS_TRACE_MODE_ENUM
enum : uint8_t {
    AD_SYS_TRACE_MODE_NONE = 0,
    AD_SYS_TRACE_MODE_RISE = 1,
    AD_SYS_TRACE_MODE_FALL = 2,
    AD_SYS_TRACE_MODE_EDGE = 3,
    AD_SYS_TRACE_MODE_GREATER = 4,
    AD_SYS_TRACE_MODE_LESS = 5,
    AD_SYS_TRACE_MODE_EQUAL = 6,
    AD_SYS_TRACE_MODE_INEQUAL = 7,
};

constexpr uint16_t MD_TRACE_MAX_VALUES = 4000;
constexpr uint16_t MD_TRACE_RUN_SAMPLES = 271;
constexpr uint32_t AD_SYS_COMMAND_TRACE_SIZE = 16;
constexpr uint32_t AD_SYS_RESPONSE_TRACE_SIZE = 7;

void InitializeMainDataTrace(void);
// Starts a recording from the TRACE command's payload (`size` bytes, at least 6; shorter than 16
// takes the defaults) and writes the 7-byte response {Scale1ns u32, MaxSamples u16, Sources u8}.
void SetMainDataTrace(const uint8_t* command, uint16_t size, uint8_t* response);
// Once per millisecond.
void SampleMainDataTrace(void);
// While transferring: the next run {Offset u16 (bit 15 on the last run), samples} into `out`
// (room for 2 + 2 x 271 bytes); returns its size, 0 when nothing is being transferred.
uint16_t GetMainDataTraceBuffer(uint8_t* out);
uint8_t GetMainDataTraceState(void);
// Takes the trigger of a recording that samples with a trigger mode, as if its condition held
// now; the trigger delay then runs as usual. False when there is no such recording or it has
// already triggered.
bool TriggerMainDataTrace(void);
