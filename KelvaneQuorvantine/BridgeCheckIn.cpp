/*
 * Judges once per round whether both the main loop and the SPI thread ran, and publishes the
 * health word only if they did.
 */
#include "KelvaneQuorvantine/BridgeCheckIn.h"

#include <cstdio>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/spi/DataBuffer.h"

void BridgeCheckIn::Round() {
    const bool spiRan = mSpi.GetHealth();
    if (mHealth.peek() >= kMainLoopPassed) {
        if (spiRan) {
            // One exchange: a pass that sets the bit meanwhile counts for the next round.
            Kelvane::SystemHealth report;
            // With only the main loop's bit set, 32 | 0x1000 gives 0x1020.
            report.set_code(static_cast<int32_t>(mHealth.take() | kProcessBit));
            report.set_processName("Quorvantine");
            mPublish(report);
            mStallLogged = false;
        } else {
            // Logs a stall once, while the console line repeats every round.
            if (!mStallLogged) {
                KLOG_ERROR("!!! SPI thread is stalled !!!");
                mStallLogged = true;
            }
            std::printf("!!! SPI thread is stalled !!!\n");
            std::fflush(stdout);
        }
    } else {
        KLOG_ERROR("KelvaneQuorvantine checkin failure");
        mStallLogged = false;
    }
    // The SPI thread must set this again before the next round.
    mSpi.SetHealth(false);
}
