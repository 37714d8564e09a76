#include "MainSystem/MainSystem.h"

#include "Hardware/Rtc.h"
#include "MainNetwork/MainNetwork.h"

// The command server, the broadcasts and the request client join here; until then the node
// joins the network and keeps its time, and frames delivered to it are not answered.

void InitializeMainSystem(void) {}

void ResetMainSystem(void) {}

void UpdateMainSystem(void) {}

void PeriodicMainSystemTask(uint16_t) {}

void MainSystemRx(uint8_t, uint8_t*, uint16_t) {}

bool MainSystemIsActive(void) { return MainNetworkData[0].SystemNodeID != AN_NODE_NONE; }

uint16_t GetMainSystemResetCount(void) { return 0; }

AD_TIME_T GetMainSystemTime(void) {
    const RTC_TIME_T now = GetRealTime(false);
    return AD_TIME_T{now.CountMinutes, now.Milliseconds, now.ZoneOffset};
}
