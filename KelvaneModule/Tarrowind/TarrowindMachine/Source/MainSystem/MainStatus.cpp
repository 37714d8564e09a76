/*
 * Keeps the node's status record and measures the time the rest of the node runs on. On each pass
 * UpdateMainStatus takes the ticks since the previous pass, converts them to whole milliseconds
 * with gRemainder1us kept between passes, and runs PeriodicMainStatusTask if there are any. That
 * task advances the up-time, runs the modules' periodic work, and then handles the self-test and
 * debounce flags.
 */
#include "MainSystem/MainStatus.h"

#include <cstring>

#include "Hardware/ENet.h"
#include "Hardware/Hardware.h"
#include "Hardware/Rtc.h"
#include "MainNetwork/MainNetworkTypes.h"
#include "MainSystem/MainRun.h"
#include "MainSystem/MainSystem.h"

MAIN_STATUS_DATA_T MainStatusData;

namespace {

constexpr uint16_t kSelfTest1ms = 3000;
constexpr uint32_t kDebounced1ms = 49;
uint32_t gRemainder1us;

// Caps instead of wrapping: a 70000 us stall is recorded as 65535, where a plain cast would give
// 4464.
uint16_t cap16(uint32_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); }

}  // namespace

void ResetMainStatus(void) {
    MainStatusData.StatusFlags = 0;
    // Overwrites the whole flag word, so the initialised and serial number flags are lost too.
    MainStatusData.StateFlags = MAIN_STATE_FLAG_SELF_TEST;
    MainStatusData.UpdateCounter = 0;
    MainStatusData.UpCounter1ms = 0;
    MainStatusData.UpCounter1us = 0;
    MainStatusData.ElapsedTime1us = 0;
    MainStatusData.LastAsyncTask1us = 0;
    MainStatusData.MaxAsyncTask1us = 0;
    MainStatusData.LastPeriodicTask1us = 0;
    MainStatusData.MaxPeriodicTask1us = 0;
    MainStatusData.SelfTest1ms = kSelfTest1ms;
}

void InitializeMainStatus(bool done) {
    if (!done) {
        std::memset(&MainStatusData, 0, sizeof(MainStatusData));
        gRemainder1us = 0;
        ResetMainStatus();
        // Must follow ResetMainStatus, which would wipe the flag.
        if (GetCpuErrorCode() != 0) {
            MainStatusData.StateFlags |= MAIN_STATE_FLAG_CPU_ERROR;
        }
        return;
    }
    MainStatusData.MagicYieldValue = MAIN_MAGIC_YIELD_READY;
    MainStatusData.StateFlags |= MAIN_STATE_FLAG_INITIALIZED;
    MainStatusData.InitializeTime1us = GetInstantTimerTicks1us();
    // The first pass then measures from here, so the time spent initialising is not counted as
    // elapsed.
    MainStatusData.LastTimerTicks1us = MainStatusData.InitializeTime1us;
}

void UpdateMainStatus(void) {
    const uint32_t tally = GetInstantTimerTicks1us();
    // Unsigned subtraction stays right across a tick counter wrap: from 4294967290 to 10 gives 16.
    const uint32_t elapsed = tally - MainStatusData.LastTimerTicks1us;
    const uint16_t batch1ms = GetElapsedMilliseconds(&gRemainder1us, elapsed);
    MainStatusData.UpdateCounter++;
    MainStatusData.ElapsedTime1us = cap16(elapsed);
    MainStatusData.UpCounter1us += elapsed;
    uint32_t async = elapsed;
    // If the previous pass ran a batch, its duration is part of this interval and is taken off.
    // With 900 us elapsed and a 250 us batch, 650 us count as asynchronous work.
    if ((MainStatusData.StateFlags & MAIN_STATE_FLAG_PERIODIC) != 0) {
        async =
            elapsed > MainStatusData.LastPeriodicTask1us ? elapsed - MainStatusData.LastPeriodicTask1us : 0;
    }
    MainStatusData.LastAsyncTask1us = cap16(async);
    if (MainStatusData.LastAsyncTask1us > MainStatusData.MaxAsyncTask1us) {
        MainStatusData.MaxAsyncTask1us = MainStatusData.LastAsyncTask1us;
    }
    if (batch1ms > 0) {
        const uint32_t start = GetInstantTimerTicks1us();
        PeriodicMainStatusTask(batch1ms);
        MainStatusData.LastPeriodicTask1us = cap16(GetInstantTimerTicks1us() - start);
        if (MainStatusData.LastPeriodicTask1us > MainStatusData.MaxPeriodicTask1us) {
            MainStatusData.MaxPeriodicTask1us = MainStatusData.LastPeriodicTask1us;
        }
        MainStatusData.StateFlags |= MAIN_STATE_FLAG_PERIODIC;
    } else {
        MainStatusData.StateFlags &= static_cast<uint16_t>(~MAIN_STATE_FLAG_PERIODIC);
    }
    // Stores the reading from the start of the pass, not a new one, so time spent in the batch is
    // counted in the next pass.
    MainStatusData.LastTimerTicks1us = tally;
}

void PeriodicMainStatusTask(uint16_t elapsed1ms) {
    // Advanced before the periodic tasks, so that they see the up-time including this batch.
    MainStatusData.UpCounter1ms += elapsed1ms;
    PeriodicMainTask(elapsed1ms);
    CheckMainSerialNumber();
    if ((MainStatusData.StateFlags & MAIN_STATE_FLAG_SELF_TEST) != 0) {
        // Bad power restarts the countdown, so the self-test flag clears only after 3000 ms of
        // continuous good power.
        if (GetHardwarePowerStatus() != 1) {
            MainStatusData.SelfTest1ms = kSelfTest1ms;
        } else {
            MainStatusData.SelfTest1ms = MainStatusData.SelfTest1ms > elapsed1ms
                                             ? static_cast<uint16_t>(MainStatusData.SelfTest1ms - elapsed1ms)
                                             : 0;
            if (MainStatusData.SelfTest1ms == 0) {
                MainStatusData.StateFlags &= static_cast<uint16_t>(~MAIN_STATE_FLAG_SELF_TEST);
            }
        }
    }
    // True from 50 ms of up-time onwards.
    if (MainStatusData.UpCounter1ms > kDebounced1ms) {
        MainStatusData.StateFlags |= MAIN_STATE_FLAG_DEBOUNCED;
    }
    // Keeps the node clock following the system clock (checked once a second inside).
    GetRealTime(false);
}

uint32_t GetMainTime(uint16_t* milliseconds) {
    const AD_TIME_T now = GetMainSystemTime();
    if (milliseconds != nullptr) {
        *milliseconds = now.Milliseconds;
    }
    return now.CountMinutes;
}

void ResetMainSerialNumber(void) {
    MainStatusData.StateFlags &= static_cast<uint16_t>(~MAIN_STATE_FLAG_SERIAL_NUMBER);
    MainStatusData.SerialLow = 0;
    MainStatusData.SerialHigh = 0;
}

void CheckMainSerialNumber(void) {
    // The number is taken once, when the interface is ready, and stays until ResetMainSerialNumber
    // clears the flag.
    if ((MainStatusData.StateFlags & MAIN_STATE_FLAG_SERIAL_NUMBER) != 0 ||
        ENetData.State != ENET_STATE_READY) {
        return;
    }
    AnSerialFromMac(ENetData.LocalMac, &MainStatusData.SerialLow, &MainStatusData.SerialHigh);
    MainStatusData.StateFlags |= MAIN_STATE_FLAG_SERIAL_NUMBER;
}

void SetMainStatusFlag(uint16_t flag) { MainStatusData.StatusFlags |= flag; }
void ClearMainStatusFlag(uint16_t flag) { MainStatusData.StatusFlags &= static_cast<uint16_t>(~flag); }
bool MainStatusFlagIsSet(uint16_t flag) { return (MainStatusData.StatusFlags & flag) != 0; }
bool MainStateFlagIsSet(uint16_t flag) { return (MainStatusData.StateFlags & flag) != 0; }
