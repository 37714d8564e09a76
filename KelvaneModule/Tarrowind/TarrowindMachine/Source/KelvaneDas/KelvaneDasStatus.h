#pragma once
// The machine container's status component: keeps the machine link joined, online and paced
// (the time table at the status interval), takes the machine node's configuration and status
// when the host has refreshed them, relates the machine's uptime to the wall clock (zero time
// and reset time) and fills the status snapshot. The container's common queries go through it.

#include <cstdint>

#include "KelvaneDas/KelvaneDasCommon.h"

namespace KelvaneDasApi {

class KelvaneDasStatus : public KelvaneDasCommon {
  public:
    // Time-table refreshes sampled before the zero time is adjusted.
    static constexpr uint16_t kZeroTimeSamples = 10;
    // Further apart than this, the zero time jumps (with a console line) instead of slewing.
    static constexpr uint64_t kZeroTimeJump1us = 100000;
    static constexpr uint64_t kZeroTimeSlewLimit1us = 1500;
    static constexpr uint64_t kZeroTimeSlew1us = 1000;
    static constexpr uint16_t kLifeRefresh1ms = 1000;

    explicit KelvaneDasStatus(const KelvaneDasContext& context);

    void Update() override;
    void SignalEvent(uint8_t event, uint16_t argument) override;
    // 65535 also restarts the millisecond accounting. The time bases are kept.
    void Reset(uint16_t argument);
    // Always true.
    bool GetStatus(KelvaneApi::KelvaneMachineStatus& status);

    void UpdateStatus();
    void UpdateSystemNetwork(uint16_t elapsed1ms);
    void ProcessKelvaneVirnTable();

    // 0 until the first time-table sample; that sample's until the first adjustment.
    uint64_t GetZeroTimeOffset() const { return mZeroTimeOffset1us; }
    uint64_t GetResetTimeOffset() const { return mResetTimeOffset1us; }
    uint16_t GetZeroTimeSamplesLeft() const { return mNextZeroTimeCounter; }

  private:
    // The configured machine node whose time table is the one the argument names.
    bool isTimeTable(const DasApi::DasDataNode& node, uint16_t table) const;
    // The machine's uptime fell: a wrap of its 32-bit counter, or a restart of the machine.
    void takeUptimeFall(uint32_t count);

    uint64_t mLastStateChange1us = 0;
    uint64_t mResetTimeOffset1us = 0;
    uint64_t mZeroTimeOffset1us = 0;
    uint64_t mNextTimeOffset1us = 0;
    uint64_t mLastErrorStart1us = 0;
    uint64_t mLastErrorClear1us = 0;
    uint32_t mTallyTicks1us = 0;
    uint32_t mLastTimeCount1ms = 0;
    uint32_t mLastOperatingState = 0xFFFFFFFF;
    uint32_t mLastTimerTicks1us = 0;
    uint16_t mNextZeroTimeCounter = kZeroTimeSamples;
    // The zero and reset times hold a single sample until the first full round of samples.
    bool mZeroTimeIsProvisional = false;
    bool mStatusItemWasValid = false;
    uint16_t mRefreshVirnTimer1ms = 0;
    uint16_t mRefreshLifeTimer1ms = 0;
    uint32_t mLastErrorClass = 0;
    uint32_t mLastConnectionCount = 0;
    uint32_t mLastStatusRefreshCount = 0;
    uint32_t mLastStatusTime1ms = 0xFFFFFFFF;
    uint32_t mLastWireFeederLevel = 255;
    uint8_t mLastNode = 255;
};

}  // namespace KelvaneDasApi
