#pragma once
// The machine container's input component: the trigger, advance and ignore inputs of the two
// guns, from the input flags the wire feeder broadcasts, with a latched state and a change
// counter per signal for the input snapshot.

#include <cstdint>

#include "KelvaneDas/KelvaneDasCommon.h"

namespace KelvaneDasApi {

class KelvaneDasInput : public KelvaneDasCommon {
  public:
    explicit KelvaneDasInput(const KelvaneDasContext& context) : KelvaneDasCommon(context) {}

    void Update() override { UpdateSignalStates(); }
    void SignalEvent(uint8_t event, uint16_t argument) override;
    // Every signal invalid with counter 0; the input change counter moves.
    void Reset(uint16_t argument);
    // With `latch`, each signal's latched state takes its active state and its counter restarts.
    // Always true.
    bool GetInput(KelvaneApi::KelvaneMachineInput& input, bool latch);

    void UpdateSignalStates();

  private:
    uint16_t mInputFlags = 0;
    KelvaneApi::KelvaneMachineInput::SignalStruct mSignalArray[KelvaneApi::KelvaneMachineInput::eSignals] =
        {};
};

}  // namespace KelvaneDasApi
