/*
 * Thin calls on top of the system layer, the frame log and the clock, next to status and boot
 * calls that answer with constants.
 */
#include "MainSystem/MainSystemExtras.h"

#include "DataAccessSystem/Das.h"
#include "Hardware/Rtc.h"
#include "MainNetwork/NetSystem.h"
#include "MainSystem/MainSystem.h"

bool MainSystemTx(uint8_t link, uint8_t* frame, uint16_t size) {
    if (!NetSystemTx(link, frame, size, AN_ROUTE_NONE)) {
        return false;
    }
    LogMainSystemDasFrame(link, frame, size);
    return true;
}

uint8_t GetMainSystemErrorCode(const uint8_t* frame, uint16_t size) {
    return GetMainSystemDasErrorCode(frame, size);
}

AN_SYS_NODE_STATUS_T GetMainSystemNodeStatus(void) { return AN_SYS_NODE_STATUS_T{0, 0, 0, 0}; }

void ResetMainSystemNodeStatus(void) {}

uint8_t GetMainSystemBootNodeID(void) { return 255; }

bool GetMainSystemBootFinalCount(void) { return false; }

uint32_t GetMainSystemDosFatTime(void) {
    // Minutes and milliseconds come from one snapshot, so the converted time cannot mix two
    // different minutes.
    const AD_TIME_T now = GetMainSystemTime();
    return GetDosFatTime(now.CountMinutes, now.Milliseconds);
}

void UpdateMainSystemTime(void) {}
