#pragma once
// The machine container's info component: the machine's identity for the info snapshot. Its
// update step moves the machine into the mode the
// user asked for (setup, service or back to normal) through the container's host actions, one
// request at a time, with a pause after each finished or refused request.

#include <cstdint>

#include "KelvaneDas/KelvaneDasCommon.h"

namespace KelvaneDasApi {

class KelvaneDasInfo : public KelvaneDasCommon {
  public:
    static constexpr uint32_t kActionPause1us = 250000;  // at the start, and after a request that vanished
    static constexpr uint32_t kActionEndPause1us = 1000000;  // after a request that came to its end
    static constexpr uint32_t kActionRetryPause1us = 10000;  // after one that was refused

    explicit KelvaneDasInfo(const KelvaneDasContext& context) : KelvaneDasCommon(context) {}

    void Update() override;
    void SignalEvent(uint8_t /*event*/, uint16_t /*argument*/) override {}
    void Reset(uint16_t /*argument*/) {}

    // False (snapshot cleared) without a configured machine node. With `substitute`, an empty
    // asset text shows the machine's serial number, unless that starts with "_".
    bool GetInfo(KelvaneApi::KelvaneMachineInfo& info, bool substitute) const;
    // The machine node's information text of `symbol` up to its first control character, at
    // most 16 characters; empty without a configuration. Valid until the next call.
    const char* GetInfoText(uint16_t symbol) const;
    // The host reports its information texts again.
    bool RequestRefresh();

    uint32_t GetActionTimer1us() const { return mActionTimer1us; }
    uint32_t GetActionSerial() const { return mActionSerial; }

  private:
    void followMachineMode();

    uint32_t mActionTimer1us = kActionPause1us;
    uint32_t mActionSerial = 0;
};

}  // namespace KelvaneDasApi
