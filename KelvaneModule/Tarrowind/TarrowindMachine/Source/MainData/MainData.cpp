#include "MainData/MainData.h"

#include "Hardware/Rtc.h"
#include "MainClass/MainClassFile.h"
#include "MainClass/MainClassInterface.h"
#include "MainSystem/MainStatus.h"

// The dictionary's tables, status words and control words join here; until then it holds
// nothing, and only the start-up check and the zone offset answer.

void InitializeMainData(void) { InitializeMainDataClassFile(); }

void UpdateMainData(void) {}

void PeriodicMainDataTask(uint16_t elapsed1ms) {
    UpdateMainDataClassActive();
    PeriodicMainDataClassFileTask(elapsed1ms);
}

void MainDataInterrupt(uint16_t) {}

bool ShutdownMainData(uint8_t) { return true; }

bool CheckMainDataDuringStartup(void) {
    return RtcData.RealTimeClock != RTC_STATUS_NONE && MainStateFlagIsSet(MAIN_STATE_FLAG_DEBOUNCED);
}

// The dictionary keeps no zone: the node time is UTC.
int16_t GetMainDataTimeZoneOffset(void) { return 0; }

void SetMainDataTimeZoneOffset(int16_t) {}

void ReleaseMainDataControlNode(void) {}
