/*
 * Turns the node clock's wrapping microsecond readings into a running tally and whole
 * milliseconds, and takes the link through its configure, update, periodic and shutdown calls.
 * InitializeHardware has to come first: it clears HardwareData and seeds the tally that
 * ConfigureHardware and UpdateHardware then copy there. The CPU services are mostly fixed answers,
 * apart from the error summary, which squeezes a code into two digits.
 */
#include "Hardware/Hardware.h"

#include <cstring>

#include "Hardware/ENet.h"
#include "Hardware/NodeClock.h"
#include "Hardware/Rtc.h"

HARDWARE_DATA_T HardwareData;

namespace {

struct TickTally {
    uint32_t Tally;
    uint32_t LastTicks;
    bool Busy;
};
TickTally gTicks;

}  // namespace

uint32_t GetInstantTimerTicks(void) {
    const NODE_CLOCK_T* clock = GetNodeClock();
    return clock->Ticks1us(clock->Context);
}

uint32_t GetInstantTimerTicks1us(void) {
    // A call that lands between the reading and the storing below gets the last tally, so the same
    // interval is not added twice.
    if (gTicks.Busy) {
        return gTicks.Tally;
    }
    gTicks.Busy = true;
    const uint32_t now = GetInstantTimerTicks();
    // The unsigned difference stays right across the wrap: from 0xFFFFFFF0 to 0x00000010 it adds
    // 32.
    gTicks.Tally += now - gTicks.LastTicks;
    gTicks.LastTicks = now;
    gTicks.Busy = false;
    return gTicks.Tally;
}

uint16_t GetElapsedMilliseconds(uint32_t* remainder, uint32_t microseconds) {
    const uint64_t sum = static_cast<uint64_t>(*remainder) + microseconds;
    if (sum < 2000) {
        // With 700 carried and 600 new the sum is 1300: 1 is returned and 300 stays.
        if (sum >= 1000) {
            *remainder = static_cast<uint32_t>(sum - 1000);
            return 1;
        }
        *remainder = static_cast<uint32_t>(sum);
        return 0;
    }
    // Milliseconds above the 16-bit limit are carried over: 70000000 µs returns 65535 and leaves
    // 4465000 for the next call.
    const uint64_t whole = sum / 1000 > 65535 ? 65535 : sum / 1000;
    // A remainder beyond 32 bits would need more than 49 days between passes; keep it bounded.
    const uint64_t rest = sum - whole * 1000;
    *remainder = rest > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rest);
    return static_cast<uint16_t>(whole);
}

void InitializeHardware(void) {
    std::memset(&HardwareData, 0, sizeof(HardwareData));
    // The tally starts at the clock's own reading, so it crosses the 32-bit wrap when the clock
    // does (a test clock starts just below it).
    gTicks.Busy = false;
    gTicks.LastTicks = GetInstantTimerTicks();
    gTicks.Tally = gTicks.LastTicks;
}

void ConfigureHardware(void) {
    HardwareData.TimerTicks1us = GetInstantTimerTicks1us();
    InitializeRtc();
    InitializeENet();
}

void StartHardware(void) {}

void UpdateHardware(void) {
    HardwareData.TimerTicks1us = GetInstantTimerTicks1us();
    UpdateENet();
}

void PeriodicHardwareTask(uint16_t elapsed1ms) { PeriodicENetTask(elapsed1ms); }

void ShutdownHardware(void) { ShutdownENet(); }

void HardwareInterrupt(void) {}

void SetBootloaderActive(bool) {}

void ServiceWatchdog(void) {}

uint32_t GetCpuErrorCode(void) { return 0; }

bool SetCpuErrorCode(uint32_t code) { return code == 0; }

uint8_t GetCpuErrorCodeSummary(uint32_t code) {
    uint32_t number;
    const uint32_t v = code & 0xFFFF;
    // Tested first, because a code with this bit would also pass the range tests below.
    if ((code & CPU_ERROR_CODE_OTHER_PROCESSOR) != 0) {
        number = 15;
    } else if (v >= CPU_ERROR_CODE_REG_HARD) {
        number = 14;
    } else if (v >= CPU_ERROR_CODE_ISR_BASE) {
        number = 13;
    } else if (v > 255) {
        // Code 512 gives 2 + 30, and with the offset the summary is 72.
        number = (v >> 8) + 30;
    } else {
        number = v;
    }
    number += CPU_ERROR_CODE_SUMMARY_OFFSET;
    return static_cast<uint8_t>(number > CPU_ERROR_CODE_SUMMARY_MAX ? CPU_ERROR_CODE_SUMMARY_MAX : number);
}

const char* GetCpuSerialNumber(char* text) {
    if (text != nullptr) {
        text[0] = '\0';
    }
    return nullptr;
}

uint32_t GetCpuSerialLow(void) { return 1; }

int RequestCpuReset(uint8_t) { return 0; }

uint8_t GetHardwarePowerStatus(void) { return 1; }
