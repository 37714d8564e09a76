/*
 * Looks up life counters by symbol and assembles them into a snapshot. GetLife holds the choice of
 * symbols and units, while GetLifeCounter finds each symbol's index through the configured life
 * list and reads the node.
 */
#include "KelvaneDas/KelvaneDasLife.h"

#include "DataAccessSystem/DasDataNode.h"

namespace KelvaneDasApi {

using DasApi::DasDataNode;
using KelvaneApi::KelvaneMachineLife;

namespace {

enum : uint16_t {
    kLifeArcCount = 2829,
    kLifeArcTime = 2830,
    kLifeWeldCount = 2831,
    kLifeWeldTime = 2832,
    kLifeResetAllCount = 2915,
    kLifeResetAllTime = 2916,  // minutes
};

constexpr uint64_t kMinute1us = 60000000;

}  // namespace

// Each failed check yields 0, so a caller cannot tell a missing counter from one that stands at 0.
// Life and delta values have separate valid flags, and the one asked for is tested.
uint32_t KelvaneDasLife::GetLifeCounter(uint16_t symbol, bool delta) const {
    const DasDataNode* node = configuredNode();
    if (node == nullptr || (node->GetNodeValidFlags() & (delta ? DAS_VALID_DELTA : DAS_VALID_LIFE)) == 0)
        return 0;
    const uint8_t list = mData.mConfiguration.LifeList;
    if (list >= mData.mConfiguration.ListCount) return 0;
    const index16_t index = node->GetConfigListEntryIndex(list, symbol);
    if (index >= mData.mConfiguration.LifeCount) return 0;
    return delta ? node->GetDeltaCounter(index) : node->GetLifeCounter(index);
}

bool KelvaneDasLife::GetLife(KelvaneMachineLife& life) const {
    using L = KelvaneMachineLife;
    life = L{};
    life.mFlagArray[L::eFlagValid] = true;
    life.mFlagArray[L::eFlagTimestampIsResetTime] = mData.mOffsetByResetTime;
    life.mCountArray[L::eCountArcs] = GetLifeCounter(kLifeArcCount, false);
    life.mCountArray[L::eCountWelds] = GetLifeCounter(kLifeWeldCount, false);
    life.mCountArray[L::eCountResetSettings] = GetLifeCounter(kLifeResetAllCount, false);
    life.mTimeArray[L::eTimeLife] = GetStatusTimestamp();
    life.mTimeArray[L::eTimeUptime] = GetStatusUptime();
    // kMinute1us is 64 bits wide, which keeps the product from overflowing: 72 minutes are already
    // 4320000000 us, more than 32 bits hold.
    life.mTimeArray[L::eTimeResetSettings] = GetLifeCounter(kLifeResetAllTime, false) * kMinute1us;
    life.mTimerArray[L::eTimerArcs] = GetLifeCounter(kLifeArcTime, false);
    life.mTimerArray[L::eTimerWelds] = GetLifeCounter(kLifeWeldTime, false);
    return true;
}

}  // namespace KelvaneDasApi
