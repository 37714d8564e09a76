/*
 * Calls the modules in a fixed order for start-up, for each pass and for the periodic batch.
 * UpdateMain updates the status first, which measures the elapsed time and calls back into
 * PeriodicMainTask when whole milliseconds are due; the module updates that follow therefore see
 * timers already run down.
 */
#include "MainSystem/MainRun.h"

#include "Hardware/Hardware.h"
#include "MainData/MainData.h"
#include "MainFile/MainFile.h"
#include "MainInterface/MainInterface.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"

namespace {

void UpdateMainWatchdog(void) {}

void MainInterrupt(uint16_t elapsed1us) {
    HardwareInterrupt();
    MainDataInterrupt(elapsed1us);
}

void UpdateMainAsynchronousTasks(void) {
    UpdateHardware();
    UpdateMainMode();
    UpdateMainData();
    UpdateMainNetwork();
    UpdateMainSystem();
    UpdateMainFile();
    UpdateMainInterface();
    MainInterrupt(MainStatusData.ElapsedTime1us);
}

}  // namespace

void InitializeMain(void) {
    InitializeHardware();
    // This call zeroes the status record. The second one, after the other modules, sets the ready
    // marker, so UpdateMainYield does nothing during initialisation.
    InitializeMainStatus(false);
    ConfigureHardware();
    InitializeMainMode();
    InitializeMainFile();
    InitializeMainEvent();
    InitializeMainData();
    InitializeMainNetwork();
    InitializeMainSystem();
    InitializeMainInterface();
    StartHardware();
    InitializeMainStatus(true);
}

void UpdateMain(void) {
    UpdateMainWatchdog();
    UpdateMainStatus();
    UpdateMainAsynchronousTasks();
}

void PeriodicMainTask(uint16_t elapsed1ms) {
    PeriodicHardwareTask(elapsed1ms);
    PeriodicMainModeTask(elapsed1ms);
    PeriodicMainDataTask(elapsed1ms);
    PeriodicMainNetworkTask(elapsed1ms);
    PeriodicMainSystemTask(elapsed1ms);
    PeriodicMainFileTask(elapsed1ms);
    PeriodicMainInterfaceTask(elapsed1ms);
}

void ShutdownMain(void) {
    ResetMainNetwork(0, true);
    ResetMainNetwork(1, true);
    ShutdownHardware();
}

void UpdateMainYield(void) {
    if (!MainStateFlagIsSet(MAIN_STATE_FLAG_INITIALIZED) ||
        MainStatusData.MagicYieldValue != MAIN_MAGIC_YIELD_READY) {
        return;
    }
    // The changed marker makes a yield inside the nested pass return at once, which limits nesting
    // to one level.
    MainStatusData.MagicYieldValue = MAIN_MAGIC_YIELD_NESTED;
    UpdateMain();
    MainStatusData.MagicYieldValue = MAIN_MAGIC_YIELD_READY;
}
