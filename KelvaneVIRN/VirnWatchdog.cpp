/*
 * Turns the health bits gathered since the last report into one "system_health" message, or into
 * error lines when no request was attempted.
 */
#include "VirnWatchdog.h"

#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "VirnGlobals.h"

namespace KelvaneVIRN {

void checkInRound(const std::function<int(const std::string&, Kelvane::KelvaneDataTypeBase&)>& publish) {
    if (gPoweringDownNow) {
        return;
    }
    const uint32_t seen = gProcessHealth.load();
    // Above 0x1F: the web client attempted a request (0x20) since the last check-in.
    if (seen > 0x1F) {
        Kelvane::SystemHealth health;
        health.set_processName(kVirnProcessName);
        // Also takes bits set after `seen` was read: 0x30 goes out as 0x430.
        health.set_code(static_cast<int32_t>(gProcessHealth.exchange(0) | kVirnProcessBit));
        publish("system_health", health);
        return;
    }
    // The word is not cleared on this path, so 0x10 alone logs just the Tx line and still counts
    // next round.
    if ((seen & kHealthRxBit) == 0) {
        KLOG_ERROR("Did not check in because Rx failed. Health: 0d{}", seen);
    }
    if ((seen & kHealthTxBit) == 0) {
        KLOG_ERROR("Did not check in because Tx failed. Health: 0d{}", seen);
    }
}

}  // namespace KelvaneVIRN
