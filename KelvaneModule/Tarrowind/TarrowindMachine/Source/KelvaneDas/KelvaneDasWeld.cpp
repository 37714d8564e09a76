#include "KelvaneDas/KelvaneDasWeld.h"

#include "DataAccessSystem/DasTypes.h"
#include "KelvaneDas/KelvaneDas.h"

namespace KelvaneDasApi {

using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineWeld;

namespace {

enum : uint32_t {
    kS1Arc = 1u << 3,
    kS1Weld = 1u << 4,
    kS1VoltageSense = 1u << 11,
    kS1WeldEnding = 1u << 13,
};

enum : uint16_t {
    kTokenStatus1 = 1024,
    kTokenStartStopTime = 1085,
    kTokenActualCurrent = 1280,
    kTokenActualVoltage = 1281,
    kTokenActualSenseVoltage = 1284,
    kTokenHeatInput = 1360,
};

// `uptime` less `ms` milliseconds, held at 0.
uint64_t before(uint64_t uptime1us, int32_t ms) {
    const uint64_t span = static_cast<uint64_t>(ms) * 1000;
    return uptime1us > span ? uptime1us - span : 0;
}

}  // namespace

void KelvaneDasWeld::Update() {
    if (!MachineIsConnected()) {
        // The start of a weld open at the loss is an uptime of the machine that went away. The
        // machine that answers next may count its uptime afresh: an end of its own weld taken
        // against that start would stretch the weld, or lie before it and record none. A weld
        // still running on its return tells its start again.
        mData.mTrackWeldIsActive = false;
        mData.mTrackNextStart1us = 0;
        return;
    }
    if (!mMachine.ItemDataIsValid(KelvaneMachine::eItemStatus) ||
        !mData.mSignalFlagArray.test(KelvaneDasData::eSignalUpdateWeldTracking)) {
        return;
    }
    mData.mSignalFlagArray.reset(KelvaneDasData::eSignalUpdateWeldTracking);
    UpdateWeldTracking();
}

void KelvaneDasWeld::UpdateWeldTracking() {
    const uint64_t up = GetStatusUptime();
    const uint32_t s1 = GetProductTokenValue(kTokenStatus1, 0);
    const int32_t t = static_cast<int16_t>(GetProductTokenValue(kTokenStartStopTime, 0) & 0xFFFF);

    if (t > 0) {
        const uint64_t start = before(up, t);
        if (mData.mTrackWeldIsActive && start > mTrackLastSample1us + kNewWeldMargin1us) {
            // This weld began after the last status of the one held: lost statuses hid the held
            // weld's end and this one's start. The held weld ends where it was last seen, with
            // what it has; taken on, this weld's arc and end would become the held one's.
            finish(mTrackLastSample1us);
        }
        if (!mData.mTrackWeldIsActive) {
            mTrackHeatInput = 0.0;
            mTrackPowerInput = 0.0;
            mTrackSenseDetected = false;
            mTrackSenseLost = false;
            mTrackWeldSamples = 0;
            mTrackWeldTime1ms = 0;
            mTrackLastSample1us = up;
            mData.mTrackNextStart1us = start;
            mData.mTrackWeldIsActive = true;
            return;
        }
        mTrackLastSample1us = up;
    } else if (t < 0) {
        if (!mData.mTrackWeldIsActive) return;
        const uint64_t stop = before(up, -t);
        // A stop this long after the held weld was last seen may be a later weld's, whose whole
        // arc lost statuses hid: the held weld ends where it was last seen, with what it has.
        const uint64_t unseen = 2 * uint64_t{mData.mStatusInterval1us} + kNewWeldMargin1us;
        finish(stop > mTrackLastSample1us + unseen ? mTrackLastSample1us : stop);
        return;
    } else if (!mData.mTrackWeldIsActive) {
        return;
    }
    integrate(s1);
}

void KelvaneDasWeld::finish(uint64_t end1us) {
    const uint64_t start = mData.mTrackNextStart1us;
    mData.mTrackWeldIsActive = false;
    if (start == 0 || start >= end1us) {
        // No start known, or an end that does not lie after it: nothing to record.
        return;
    }
    mTrackWeldStart1us = mData.mZeroTime1us + start;
    mTrackWeldEnd1us = mData.mZeroTime1us + end1us;
    mLastWeldHeatEnergy = mTrackHeatInput;
    mLastWeldPowerEnergy = mTrackPowerInput;
    mLastWeldSenseDetected = mTrackSenseDetected;
    mLastWeldSenseLost = mTrackSenseLost;
    ++mTotalWeldCounter;
    mData.mTrackNextStart1us = 0;
    mMachine.IncrementItemChangeCounter(KelvaneMachine::eItemWeld);
}

void KelvaneDasWeld::integrate(uint32_t s1) {
    const uint32_t d = mData.mStatusDelta1ms;
    // Samples without an arc, or so far apart that the values between them are unknown, add nothing.
    if (d == 0 || (s1 & (kS1Arc | kS1Weld)) == 0 || d >= 2 * (mData.mStatusInterval1us / 1000)) return;
    const double v = GetProductTokenValue(kTokenActualVoltage, 0);
    const double vs = GetProductTokenValue(kTokenActualSenseVoltage, 0);
    const double a = GetProductTokenValue(kTokenActualCurrent, 0) / 10.0;
    const double h = GetProductTokenValue(kTokenHeatInput, 0) / 100.0;
    ++mTrackWeldSamples;
    mTrackWeldTime1ms += d;
    if (mTrackHeatInput >= 0.01) {
        mTrackHeatInput += d / 1000.0 * h;
    } else if (mTrackWeldTime1ms >= 1000 && h >= 0.01) {
        mTrackHeatInput = h;
    }
    const bool ending = (s1 & kS1WeldEnding) != 0;
    if ((s1 & kS1VoltageSense) != 0) {
        mTrackPowerInput += vs / 10.0 * a * d / 1000000.0;
        if (!ending) mTrackSenseDetected = true;
    } else {
        mTrackPowerInput += v / 10.0 * a * d / 1000000.0;
        if (!ending && mTrackSenseDetected) mTrackSenseLost = true;
    }
}

bool KelvaneDasWeld::GetWeld(KelvaneMachineWeld& weld) const {
    using W = KelvaneMachineWeld;
    weld.mFlagArray.reset();
    weld.mFlagArray[W::eFlagValid] = true;
    weld.mFlagArray[W::eFlagTimestampIsResetTime] = mData.mOffsetByResetTime;
    weld.mFlagArray[W::eFlagVoltSenseActive] = mLastWeldSenseDetected;
    weld.mFlagArray[W::eFlagVoltSenseLost] = mLastWeldSenseLost;
    weld.mCountArray[W::eCountCycle] = mTotalWeldCounter;
    weld.mNumberArray[W::eNumberTotalHeatEnergy] = mLastWeldHeatEnergy;
    weld.mNumberArray[W::eNumberTotalPowerEnergy] = mLastWeldPowerEnergy;
    weld.mTimeArray[W::eTimeWeldStart] = mTrackWeldStart1us;
    weld.mTimeArray[W::eTimeWeldEnd] = mTrackWeldEnd1us;
    return true;
}

void KelvaneDasWeld::SignalEvent(uint8_t event, uint16_t argument) {
    // Wiped at the node's return, a weld that stopped in the outage would end at uptime 0 and go
    // unrecorded, and one still running would begin again without its energy so far. A machine
    // started again tells by its uptime, which ends the weld (the status component's part).
    const bool full = argument == KelvaneDas::kResetAll || !MachineIsConnected();
    if (event == DAS_EVENT_ID_INIT || (event == DAS_EVENT_ID_RESET && full)) Reset(argument);
}

void KelvaneDasWeld::Reset(uint16_t /*argument*/) {
    // Its sums and its last status gone, a weld still followed could only end unrecorded; and
    // while it is followed, the other tables' reads wait.
    mData.mTrackWeldIsActive = false;
    mData.mTrackNextStart1us = 0;
    mTrackWeldStart1us = 0;
    mTrackWeldEnd1us = 0;
    mTrackHeatInput = 0.0;
    mTrackPowerInput = 0.0;
    mLastWeldHeatEnergy = 0.0;
    mLastWeldPowerEnergy = 0.0;
    mTrackSenseDetected = false;
    mTrackSenseLost = false;
    mLastWeldSenseDetected = false;
    mLastWeldSenseLost = false;
    mTrackWeldSamples = 0;
    mTrackWeldTime1ms = 0;
    mTrackLastSample1us = 0;
    mTotalWeldCounter = 0;
}

}  // namespace KelvaneDasApi
