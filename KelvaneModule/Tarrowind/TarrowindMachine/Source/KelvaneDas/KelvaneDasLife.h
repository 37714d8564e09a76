#pragma once
// The machine container's life component: the machine's life counters (arcs, welds, settings
// resets) for the life snapshot. Holds no state.

#include <cstdint>

#include "KelvaneDas/KelvaneDasCommon.h"

namespace KelvaneDasApi {

class KelvaneDasLife : public KelvaneDasCommon {
  public:
    explicit KelvaneDasLife(const KelvaneDasContext& context) : KelvaneDasCommon(context) {}

    void Update() override {}
    void SignalEvent(uint8_t /*event*/, uint16_t /*argument*/) override {}
    void Reset(uint16_t /*argument*/) {}

    // Always true.
    bool GetLife(KelvaneApi::KelvaneMachineLife& life) const;
    // The counter (or its delta) of a life symbol; 0 while the node does not hold it.
    uint32_t GetLifeCounter(uint16_t symbol, bool delta) const;
};

}  // namespace KelvaneDasApi
