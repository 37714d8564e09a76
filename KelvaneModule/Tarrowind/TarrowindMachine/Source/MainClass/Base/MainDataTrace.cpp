/*
 * Records chosen dictionary values into a ring in MainDataTraceBuffer and hands them out in runs.
 * SetMainDataTrace fixes sources, period and trigger and starts sampling; SampleMainDataTrace then
 * stores sets until the ring is full or, with a trigger mode, until the trigger delay has run out.
 * That moves the state to transfer, in which nothing more is sampled and GetMainDataTraceBuffer
 * reads the ring. Handing out the last run starts a new recording with the same settings. The
 * functions share MainDataTraceStatus without a lock, so they must be called from one thread.
 */
#include "MainClass/Base/MainDataTrace.h"

#include <cstring>

#include "Functions/ByteOrder.h"
#include "MainData/MainData.h"

namespace {

constexpr uint8_t kNone = 255;
constexpr uint8_t kTraceFields = 6;

struct {
    uint8_t State;
    uint8_t Sources;
    uint8_t Source[4];
    uint16_t MaxSamples;  // sample sets kept (per source)
    uint16_t PeriodMs;
    uint16_t Tick;
    uint16_t Count;  // sets in the ring, up to MaxSamples
    uint16_t Head;   // next set to write
    uint8_t TriggerSource;
    uint8_t TriggerMode;
    uint8_t TriggerDelay;
    uint16_t TriggerLevel;
    uint16_t Previous;
    bool HavePrevious;
    bool Triggered;
    uint32_t DelaySets;
    uint32_t Read;  // values handed out so far
} MainDataTraceStatus;

// The edge modes need a previous value, so the first set after a restart cannot fire them. With a
// level of 100, 99 followed by 100 is a rise, but 100 followed by 101 is not.
bool triggerHolds(uint16_t value) {
    auto& t = MainDataTraceStatus;
    const uint16_t level = t.TriggerLevel;
    const bool rise = t.HavePrevious && t.Previous < level && value >= level;
    const bool fall = t.HavePrevious && t.Previous > level && value <= level;
    switch (t.TriggerMode) {
        case AD_SYS_TRACE_MODE_RISE:
            return rise;
        case AD_SYS_TRACE_MODE_FALL:
            return fall;
        case AD_SYS_TRACE_MODE_EDGE:
            return rise || fall;
        case AD_SYS_TRACE_MODE_GREATER:
            return value > level;
        case AD_SYS_TRACE_MODE_LESS:
            return value < level;
        case AD_SYS_TRACE_MODE_EQUAL:
            return value == level;
        case AD_SYS_TRACE_MODE_INEQUAL:
            return value != level;
        default:
            return false;
    }
}

// Drops the samples and the read position but keeps the settings. Without sources the state stays
// at reset, which also keeps SampleMainDataTrace from dividing by a MaxSamples of zero.
void restart() {
    auto& t = MainDataTraceStatus;
    t.Tick = 0;
    t.Count = 0;
    t.Head = 0;
    t.HavePrevious = false;
    t.Triggered = false;
    t.DelaySets = 0;
    t.Read = 0;
    t.State = t.Sources > 0 ? MD_TRACE_STATE_SAMPLE : MD_TRACE_STATE_RESET;
}

}  // namespace

void InitializeMainDataTrace(void) {
    std::memset(&MainDataTraceStatus, 0, sizeof(MainDataTraceStatus));
    MainDataTraceStatus.State = MD_TRACE_STATE_RESET;
}

void SetMainDataTrace(const uint8_t* command, uint16_t size, uint8_t* response) {
    auto& t = MainDataTraceStatus;
    const uint16_t samples = GetU16Le(command);
    const uint16_t scale1us = GetU16Le(command + 2);
    const uint8_t sources[4] = {command[4], command[5], size >= 16 ? command[6] : kNone,
                                size >= 16 ? command[7] : kNone};
    t.TriggerSource = size >= 16 ? command[8] : kNone;
    t.TriggerMode = size >= 16 ? command[9] : static_cast<uint8_t>(AD_SYS_TRACE_MODE_NONE);
    t.TriggerDelay = size >= 16 ? command[10] : 128;
    t.TriggerLevel = size >= 16 ? GetU16Le(command + 12) : 0;
    // The first 255 ends the list of sources.
    t.Sources = 0;
    for (uint8_t i = 0; i < 4 && sources[i] != kNone; i++) {
        // An unknown field number is recorded as field 0 instead of being dropped, so the number
        // of values per set still matches the request.
        t.Source[t.Sources++] = sources[i] < kTraceFields ? sources[i] : 0;
    }
    t.MaxSamples = samples;
    // The limit counts values, not sets, so the sources share it: three sources leave 4000 / 3 =
    // 1333 sets.
    if (t.Sources > 0 && static_cast<uint32_t>(t.MaxSamples) * t.Sources > MD_TRACE_MAX_VALUES) {
        t.MaxSamples = static_cast<uint16_t>(MD_TRACE_MAX_VALUES / t.Sources);
    }
    // Sampling runs on a 1 ms call, so shorter periods are raised to it: 500 us becomes 1000000 ns
    // and a PeriodMs of 1.
    const uint32_t scale1ns = scale1us * 1000u > 1000000u ? scale1us * 1000u : 1000000u;
    t.PeriodMs = static_cast<uint16_t>(scale1ns / 1000000u);
    if (t.MaxSamples == 0) {
        t.Sources = 0;
    }
    restart();
    PutU32Le(response, scale1ns);
    PutU16Le(response + 4, t.MaxSamples);
    response[6] = t.Sources;
}

void SampleMainDataTrace(void) {
    auto& t = MainDataTraceStatus;
    if (t.State != MD_TRACE_STATE_SAMPLE) {
        return;
    }
    if (++t.Tick < t.PeriodMs) {
        return;
    }
    t.Tick = 0;
    // The ring keeps the newest sets: a set overwrites the oldest once it is full.
    for (uint8_t s = 0; s < t.Sources; s++) {
        MainDataTraceBuffer[static_cast<uint32_t>(t.Head) * t.Sources + s] =
            GetMainDataTraceValue(t.Source[s]);
    }
    t.Head = static_cast<uint16_t>((t.Head + 1) % t.MaxSamples);
    if (t.Count < t.MaxSamples) {
        t.Count++;
    }
    if (t.TriggerMode == AD_SYS_TRACE_MODE_NONE) {
        if (t.Count == t.MaxSamples) {
            t.State = MD_TRACE_STATE_TRANSFER;
        }
        return;
    }
    const uint16_t value = GetMainDataTraceValue(t.TriggerSource < kTraceFields ? t.TriggerSource : 0);
    // The condition is tested only once the ring is full, so that a full history precedes the
    // trigger. Previous is updated from the first set on, so an edge can fire as soon as the ring
    // fills.
    if (!t.Triggered && t.Count == t.MaxSamples && triggerHolds(value)) {
        t.Triggered = true;
        t.DelaySets = static_cast<uint32_t>(t.TriggerDelay) * t.MaxSamples / 256;
    }
    t.Previous = value;
    t.HavePrevious = true;
    if (t.Triggered) {
        // The triggering pass already counts down once. A TriggerDelay of 128 with 1000 sets gives
        // 500, so sampling ends with the 500th set after the triggering one, and 499 older sets
        // remain before it.
        if (t.DelaySets == 0) {
            t.State = MD_TRACE_STATE_TRANSFER;
        } else {
            t.DelaySets--;
        }
    }
}

uint16_t GetMainDataTraceBuffer(uint8_t* out) {
    auto& t = MainDataTraceStatus;
    if (t.State != MD_TRACE_STATE_TRANSFER) {
        return 0;
    }
    const uint32_t total = static_cast<uint32_t>(t.Count) * t.Sources;
    // Oldest set first: once the ring wrapped, the oldest is at the head.
    const uint32_t first = t.Count == t.MaxSamples ? static_cast<uint32_t>(t.Head) * t.Sources : 0;
    // A recording triggered by hand may end with a partly filled ring, which is read from index 0.
    // In a full ring of 4 sets with 2 sources and Head at 1, reading starts at value 2 and wraps
    // from 7 to 0.
    const uint32_t ring = static_cast<uint32_t>(t.MaxSamples) * t.Sources;
    const uint32_t left = total - t.Read;
    const uint32_t run = left < MD_TRACE_RUN_SAMPLES ? left : MD_TRACE_RUN_SAMPLES;
    const bool last = run == left;
    // Offsets stay below 4000, so bit 15 is free for the end mark. 1000 values go out as runs of
    // 271, 271, 271 and 187, the last with offset 813 + 32768 = 33581.
    PutU16Le(out, static_cast<uint16_t>(t.Read | (last ? 0x8000u : 0u)));
    for (uint32_t i = 0; i < run; i++) {
        PutU16Le(out + 2 + 2 * i, MainDataTraceBuffer[(first + t.Read + i) % ring]);
    }
    t.Read += run;
    if (last) {
        restart();
    }
    return static_cast<uint16_t>(2 + 2 * run);
}

uint8_t GetMainDataTraceState(void) { return MainDataTraceStatus.State; }

bool TriggerMainDataTrace(void) {
    auto& t = MainDataTraceStatus;
    // Unlike a condition, this does not wait for a full ring.
    if (t.State != MD_TRACE_STATE_SAMPLE || t.TriggerMode == AD_SYS_TRACE_MODE_NONE || t.Triggered) {
        return false;
    }
    t.Triggered = true;
    t.DelaySets = static_cast<uint32_t>(t.TriggerDelay) * t.MaxSamples / 256;
    return true;
}
