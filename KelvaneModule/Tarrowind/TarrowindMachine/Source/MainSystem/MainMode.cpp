/*
 * Runs the node's mode state machine and its health blink. On each pass UpdateMainMode sets the
 * blink pattern of the current mode and, in the working modes, calls selectMode, which works out
 * the next mode afresh from power, fault code, status flags and network state. Later changes go
 * through setMode, which logs them. PeriodicMainModeTask runs the timers down and turns the
 * pattern into the on/off flag. Once in shutdown, the node stays there until InitializeMainMode
 * runs again.
 */
#include "MainSystem/MainMode.h"

#include <cstring>

#include "Hardware/Hardware.h"
#include "MainData/MainData.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"

namespace {

struct {
    uint8_t Flags;
    uint32_t ActiveFaults;
    bool FaultService;
    uint32_t CpuErrorCode;
    bool Value;  // the shutdown work is done
    MAIN_MODE_ENUM ModeIndex;
    uint16_t ModeID;
    MAIN_MODE_ENUM LastModeIndex;
    uint16_t FaultCode;
    uint16_t Timer1ms;
    uint16_t PowerDown1ms;
    uint16_t Health1ms;
    uint16_t HealthOn1ms;
    uint16_t HealthOff1ms;
    uint16_t HealthCounter;
    uint16_t HealthBlinks;
} MainModeData;

// Indexed by MAIN_MODE_ENUM, so the two must keep the same order; MAIN_MODE_FAULT (8) gives 4105.
constexpr uint16_t kModeSymbol[] = {4098, 4099, 4100, 4109, 4110, 4101, 4102,
                                    4103, 4105, 4104, 4113, 4108, 4106, 0};
constexpr uint16_t kStartup1ms = 50;
constexpr uint16_t kPowerDown1ms = 2000;
constexpr uint16_t kUnitSystem = 571;
constexpr uint16_t kUnitSeconds = 526;

void countDown(uint16_t* timer, uint16_t elapsed1ms) {
    *timer = *timer > elapsed1ms ? static_cast<uint16_t>(*timer - elapsed1ms) : 0;
}

void setHealth(uint16_t on1ms, uint16_t off1ms, uint16_t blinks) {
    auto& m = MainModeData;
    // UpdateMainMode asks for its pattern on every pass, so an unchanged one must return here or
    // the blink would restart each time and never advance.
    if (m.HealthOn1ms == on1ms && m.HealthOff1ms == off1ms && m.HealthBlinks == blinks) {
        return;
    }
    m.HealthOn1ms = on1ms;
    m.HealthOff1ms = off1ms;
    m.HealthBlinks = blinks;
    m.HealthCounter = 0;
    // A new pattern starts dark, with a full off phase before its first blink.
    m.Flags &= static_cast<uint8_t>(~MAIN_MODE_FLAG_HEALTH);
    m.Health1ms = off1ms;
}

void setMode(MAIN_MODE_ENUM index) {
    auto& m = MainModeData;
    // Staying in a mode must not clear Value, or the shutdown work would run again, and must not
    // log another event.
    if (m.ModeIndex == index) {
        return;
    }
    m.LastModeIndex = m.ModeIndex;
    m.ModeIndex = index;
    m.ModeID = kModeSymbol[index];
    m.Timer1ms = 0;
    m.Value = false;
    LogMainEvent(ADS_EVENT_MODE, 0, ADS_LIST_MODE, m.ModeID);
}

void selectMode() {
    auto& m = MainModeData;
    // While power is bad the 2000 ms hold is set again on each call, so power has to be back for
    // that long before another mode can be chosen.
    if (GetHardwarePowerStatus() != 1) {
        m.PowerDown1ms = kPowerDown1ms;
        setMode(MAIN_MODE_POWERDOWN);
        return;
    }
    if (m.PowerDown1ms != 0) {
        setMode(MAIN_MODE_POWERDOWN);
        return;
    }
    // The first match wins, so the order is the priority. With both the standby and service flags
    // set the node goes to standby, and a fault code beats the active flag. Ready is what remains
    // when nothing matches.
    MAIN_MODE_ENUM mode = MAIN_MODE_READY;
    if (MainStatusFlagIsSet(MAIN_STATUS_FLAG_STANDBY)) {
        mode = MAIN_MODE_STANDBY;
    } else if (MainStatusFlagIsSet(MAIN_STATUS_FLAG_SERVICE)) {
        mode = MAIN_MODE_SERVICE;
    } else if (MainStatusFlagIsSet(MAIN_STATUS_FLAG_UPDATE)) {
        mode = MAIN_MODE_UPDATE;
    } else if (MainStatusFlagIsSet(MAIN_STATUS_FLAG_SETUP)) {
        mode = MAIN_MODE_SETUP;
    } else if (m.FaultCode != 0) {
        mode = MAIN_MODE_FAULT;
    } else if (MainNetworkData[0].SystemNodeCount < 2 || !MainSystemIsActive()) {
        // Running needs at least two nodes on link 0 and an active system; until then the disabled
        // and active flags are not looked at.
        mode = MAIN_MODE_SYSTEM;
    } else if (MainStatusFlagIsSet(MAIN_STATUS_FLAG_DISABLED)) {
        mode = MAIN_MODE_DISABLED;
    } else if (MainStatusFlagIsSet(MAIN_STATUS_FLAG_ACTIVE)) {
        mode = MAIN_MODE_RUN;
    }
    setMode(mode);
}

}  // namespace

void InitializeMainMode(void) {
    std::memset(&MainModeData, 0, sizeof(MainModeData));
    MainModeData.ModeIndex = MAIN_MODE_RESET;
    MainModeData.ModeID = ADS_MODE_RESET;
    MainModeData.LastModeIndex = MAIN_MODE_RESET;
    MainModeData.Timer1ms = kStartup1ms;
}

void UpdateMainMode(void) {
    auto& m = MainModeData;
    // Reset and startup are left out of this check. The first nonzero code is stored, which stops
    // the check from firing again on later passes.
    if (m.ModeIndex >= MAIN_MODE_SYSTEM && m.ModeIndex <= MAIN_MODE_POWERDOWN && m.CpuErrorCode == 0) {
        const uint32_t code = GetCpuErrorCode();
        if (code != 0) {
            m.CpuErrorCode = code;
            LogMainEvent(ADS_EVENT_CPU_ERROR, 0, kUnitSystem, code);
            setMode(MAIN_MODE_SHUTDOWN);
        }
    }
    // Reads the mode again after the check above, so a CPU error gets its shutdown handling in the
    // same pass.
    switch (m.ModeIndex) {
        case MAIN_MODE_RESET:
            setHealth(240, 60, 2);
            // Bad power refills the timer, so the node leaves reset only after 50 ms of unbroken
            // good power.
            if (GetHardwarePowerStatus() != 1) {
                m.Timer1ms = kStartup1ms;
            } else if (m.Timer1ms == 0) {
                setMode(MAIN_MODE_STARTUP);
            }
            break;
        case MAIN_MODE_STARTUP:
            setHealth(30, 270, 1);
            // Asked again on each pass until it reports true; the first real mode is chosen only
            // then.
            if (CheckMainDataDuringStartup()) {
                LogMainEvent(ADS_EVENT_RESET, 0, kUnitSystem, m.CpuErrorCode);
                selectMode();
            }
            break;
        case MAIN_MODE_SYSTEM:
            setHealth(30, 270, 2);
            selectMode();
            break;
        case MAIN_MODE_DISABLED:
        case MAIN_MODE_SETUP:
        case MAIN_MODE_READY:
            setHealth(200, 800, 0);
            selectMode();
            break;
        case MAIN_MODE_RUN:
            setHealth(800, 200, 0);
            selectMode();
            break;
        case MAIN_MODE_STANDBY:
            setHealth(50, 4950, 0);
            selectMode();
            break;
        case MAIN_MODE_FAULT:
            // The hundreds of the fault code become the number of blinks: code 350 blinks 3 times,
            // then pauses. A code below 100 gives 0, which blinks without a pause.
            setHealth(500, 1000, static_cast<uint16_t>(m.FaultCode / 100));
            selectMode();
            break;
        case MAIN_MODE_SERVICE:
        case MAIN_MODE_UPDATE:
            setHealth(30, 270, 3);
            selectMode();
            break;
        case MAIN_MODE_POWERDOWN:
            setHealth(30, 270, 5);
            // ShutdownMainData is called on each pass until it returns true; Value then keeps the
            // work and the event from repeating. LastModeIndex is the mode the node was in before
            // power down.
            if (!m.Value && ShutdownMainData(m.LastModeIndex)) {
                m.Value = true;
                LogMainEvent(ADS_EVENT_POWER_DOWN, 0, kUnitSeconds, MainStatusData.UpCounter1ms / 1000);
            }
            selectMode();
            break;
        case MAIN_MODE_SHUTDOWN:
            setHealth(30, 270, 4);
            if (!m.Value) {
                ShutdownMainData(m.LastModeIndex);
                m.Value = true;
            }
            break;
        default:
            setMode(MAIN_MODE_RESET);
            break;
    }
}

void PeriodicMainModeTask(uint16_t elapsed1ms) {
    auto& m = MainModeData;
    countDown(&m.Timer1ms, elapsed1ms);
    countDown(&m.PowerDown1ms, elapsed1ms);
    // With no off time the indication is steadily on; this also holds after initialisation, until
    // the first pattern is set.
    if (m.HealthOff1ms == 0) {
        m.Flags |= MAIN_MODE_FLAG_HEALTH;
        return;
    }
    uint32_t left = elapsed1ms;
    // Bounded: each step uses up at least one millisecond of the batch or ends it.
    while (left > 0) {
        if (m.Health1ms > left) {
            m.Health1ms = static_cast<uint16_t>(m.Health1ms - left);
            break;
        }
        // One batch may cross several phases. With 20 ms of the off phase left, an on time of 240
        // and a batch of 50, the flag turns on and the remaining 30 ms leave 210 ms of on time.
        left -= m.Health1ms;
        if ((m.Flags & MAIN_MODE_FLAG_HEALTH) == 0) {
            m.Flags |= MAIN_MODE_FLAG_HEALTH;
            m.Health1ms = m.HealthOn1ms;
        } else {
            m.Flags &= static_cast<uint8_t>(~MAIN_MODE_FLAG_HEALTH);
            m.HealthCounter++;
            m.Health1ms = m.HealthOff1ms;
            // After the last blink of a group the off phase is stretched to two full periods: 30
            // on, 270 off and 2 blinks give a 600 ms pause. A blink count of 0 never pauses.
            if (m.HealthBlinks > 0 && m.HealthCounter >= m.HealthBlinks) {
                m.HealthCounter = 0;
                m.Health1ms = static_cast<uint16_t>(2 * (m.HealthOn1ms + m.HealthOff1ms));
            }
        }
        if (m.Health1ms == 0) {
            break;
        }
    }
}

MAIN_MODE_ENUM GetMainModeIndex(void) { return MainModeData.ModeIndex; }
uint16_t GetMainModeID(void) { return MainModeData.ModeID; }
bool MainModeFaultIsActive(void) { return MainModeData.FaultCode != 0; }
uint16_t GetMainModeFaultCode(void) { return MainModeData.FaultCode; }
uint32_t GetMainModeActiveFaults(void) { return MainModeData.ActiveFaults; }
bool IsMainModeFaultServiceRequested(void) { return MainModeData.FaultService; }

void SetMainModeFault(uint16_t code, uint32_t activeFaults, bool service) {
    // Compares with the old code before it is overwritten, so the control node is released only
    // when a fault clears, not on each call that reports no fault.
    if (code == 0 && MainModeData.FaultCode != 0) {
        ReleaseMainDataControlNode();
    }
    MainModeData.FaultCode = code;
    MainModeData.ActiveFaults = activeFaults;
    MainModeData.FaultService = service;
}

uint16_t GetMainModeFaultID(uint16_t code) {
    if (code == 0) {
        code = MainModeData.FaultCode;
    }
    if (code == 0) {
        return ADS_FAULT_NONE;
    }
    // Codes map to symbols by hundreds: 250 gives step 2 and symbol 2563. The cap at 254 keeps the
    // highest symbol at 2815.
    const uint16_t step = static_cast<uint16_t>(code / 100 < 254 ? code / 100 : 254);
    return static_cast<uint16_t>(ADS_FAULT_FIRST + step);
}

bool RequestMainMode(MAIN_MODE_ENUM index) {
    if (index != MAIN_MODE_SHUTDOWN) {
        return false;
    }
    // Bypasses selectMode, so power state and status flags have no say.
    setMode(MAIN_MODE_SHUTDOWN);
    return true;
}

bool MainModeHealthIsOn(void) { return (MainModeData.Flags & MAIN_MODE_FLAG_HEALTH) != 0; }

void GetMainModeHealth(uint16_t* on1ms, uint16_t* off1ms, uint16_t* blinks) {
    *on1ms = MainModeData.HealthOn1ms;
    *off1ms = MainModeData.HealthOff1ms;
    *blinks = MainModeData.HealthBlinks;
}
