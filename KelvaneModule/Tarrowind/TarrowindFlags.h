#pragma once
// The machine's system control word and status-bar indicator word as the module wants them:
// written to the machine when they change, the control word read back every 4 s so that a
// machine that reports another word is corrected, and the bus replies that report torch
// disables, the memory lock and the LTD torch enables (PC mode only).
//
// Main thread only. The machine, the publisher and the clock are not owned; without a machine
// the getters give false and Update does nothing.

#include <cstdint>

#include "KelvaneModule/Tarrowind/BusPublisher.h"
#include "KelvaneModule/Tarrowind/MachinePort.h"
#include "KelvaneModule/Tarrowind/ModuleClock.h"

namespace KelvaneApi {

// Bits of the system control word.
enum _ADTF_SYSTEM_CONTROL1_ENUM {
    ADTF_SYSTEM_CONTROL1_CONFIGURED = 0,
    ADTF_SYSTEM_CONTROL1_QUORVANTINE = 1,
    ADTF_SYSTEM_CONTROL1_AUTOMATION = 2,
    ADTF_SYSTEM_CONTROL1_COBOT = 3,
    ADTF_SYSTEM_CONTROL1_PART_INACTIVE = 4,
    ADTF_SYSTEM_CONTROL1_PART_ACTIVE = 5,
    ADTF_SYSTEM_CONTROL1_DISABLE_LEFT = 6,
    ADTF_SYSTEM_CONTROL1_DISABLE_RIGHT = 7,
    ADTF_SYSTEM_CONTROL1_LTD_LEFT = 8,
    ADTF_SYSTEM_CONTROL1_LTD_RIGHT = 9,
    ADTF_SYSTEM_CONTROL1_SYSTEM_LOCK = 10,
    ADTF_SYSTEM_CONTROL1_UNUSED_11 = 11,
    ADTF_SYSTEM_CONTROL1_LOCK_ADJUST = 12,
    ADTF_SYSTEM_CONTROL1_LOCK_MEMORY = 13,
    ADTF_SYSTEM_CONTROL1_UNUSED_14 = 14,
    ADTF_SYSTEM_CONTROL1_UNUSED_15 = 15,
};

// Bits of the PC-mode indicator word.
enum _ADTF_KELVANE_QV_INDICATOR_ENUM {
    ADTF_KELVANE_QV_FLAG_NETWORK1 = 0,
    ADTF_KELVANE_QV_FLAG_NETWORK2 = 1,
    ADTF_KELVANE_QV_FLAG_NETWORK3 = 2,
    ADTF_KELVANE_QV_FLAG_PART1 = 3,
    ADTF_KELVANE_QV_FLAG_PART2 = 4,
    ADTF_KELVANE_QV_FLAG_PART3 = 5,
    ADTF_KELVANE_QV_FLAG_TRIGGER1 = 6,
    ADTF_KELVANE_QV_FLAG_TRIGGER2 = 7,
    ADTF_KELVANE_QV_FLAG_TRIGGER3 = 8,
    ADTF_KELVANE_QV_FLAG_OPERATOR1 = 9,
    ADTF_KELVANE_QV_FLAG_OPERATOR2 = 10,
    ADTF_KELVANE_QV_FLAG_OPERATOR3 = 11,
    ADTF_KELVANE_QV_FLAG_UNUSED_12 = 12,
    ADTF_KELVANE_QV_FLAG_UNUSED_13 = 13,
    ADTF_KELVANE_QV_FLAG_UNUSED_14 = 14,
    ADTF_KELVANE_QV_FLAG_UNUSED_15 = 15,
};

class TarrowindFlags {
  public:
    static constexpr unsigned long CHECK_ACTUAL_CONTROL_FLAGS_INTERVAL_MILLISECONDS = 4000;
    static constexpr uint8_t QUORVANTINE_NETWORK_MONITOR = 1;
    static constexpr uint8_t QUORVANTINE_NETWORK_ETHERNET = 2;
    static constexpr uint8_t QUORVANTINE_NETWORK_WIFI = 3;

    TarrowindFlags() = default;
    // With a machine, the monitor and the control word start as the machine holds them.
    TarrowindFlags(MachinePort* machine, BusPublisher* publisher, ModuleClock& clock = ModuleClock::System());

    // One pass: the monitor and PC-mode bits follow the product mode, changed words are written,
    // due replies published. False without a machine or when the machine refused a word (the
    // next pass tries again).
    bool Update(bool isQuorvantineEnabled, bool forceIndicatorFlagUpdate);

    void SetSystemTriggerDisable(bool left, bool right, bool publishState);
    void SetSystemLTDTorchEnable(bool left, bool right, bool publishState);
    void SetSystemLockMemory(bool lock);
    void SetSystemLockAdjust(bool lock);

    bool GetIsSystemTriggerDisabledLeft(bool actual) const;
    bool GetIsSystemTriggerDisabledRight(bool actual) const;
    bool GetIsSystemQuorvantine() const;
    bool GetIsSystemLtdTorchEnabledLeft() const;
    bool GetIsSystemLtdTorchEnabledRight() const;
    bool GetIsSystemLockMemory() const;
    bool AreActualFlagsEqualToRequestedFlags() const;

    void SetQuorvantineNetworkIcon(uint8_t network, bool amber);
    void SetQuorvantinePartIcon(bool arrowCircle, bool amber);
    void SetQuorvantineTriggerIcon(bool trigger, bool gear, bool amber);
    void SetQuorvantineOperatorIcon(bool user, bool amber);
    bool GetIsQuorvantinePartClamped() const;
    void SetVirnStatusIndicatorFlags(uint16_t flags);

    bool __DEBUG = false;
    bool publishLtdTorchEnableState = false;
    bool publishTorchDisableState = false;
    unsigned long timeOfLastCheckForActualControlFlags = 0;
    MachinePort* kmt = nullptr;
    BusPublisher* client = nullptr;
    uint16_t updatedSystemControlFlags = 0;
    uint16_t oldKelvaneStatusIndicatorFlags = 0;
    uint16_t updatedKelvaneStatusIndicatorFlags = 0;
    KelvaneMachineCommon::SystemMonitorEnum updatedSystemMonitor = KelvaneMachineCommon::eSystemMonitorVirn;

  private:
    void PublishUpdates(uint16_t oldControlFlags);
    bool RequestedBit(int bit) const;

    ModuleClock* mClock = &ModuleClock::System();
};

}  // namespace KelvaneApi
