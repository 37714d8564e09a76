#pragma once
// Operations over the own node's data that the machine facade offers without a machine object:
// the feedback the other nodes broadcast, and the fields the facade writes into the node's own
// broadcasts (manual fault code, system control, indicators, operator count, test values).
// Same thread as the node's runtime.

#include <cstdint>

#include "KelvaneMachine.h"

namespace KelvaneApi {

class KelvaneMachineTarrowindMain {
  public:
    // Each gives 0 while the store does not hold the token.
    static uint16_t GetStoragePresentCount();
    static uint16_t GetGasFlow(bool secondary);
    static uint16_t GetInputSignalFlags();

    static uint16_t GetManualFaultCode();
    // A code above 9999 is stored as 0; always true.
    static bool SetManualFaultCode(uint16_t code);
    // Set 1 only: the flags the node sends, or with `actual` those of the last control burst.
    static uint16_t GetSystemControlFlags(SystemControlFlagSetEnum set, bool actual);
    static bool SetSystemControlFlags(uint16_t flags, SystemControlFlagSetEnum set);
    // The indicators of the selected monitor; the other monitor's are cleared.
    static bool SetIndicatorFlags(uint16_t flags, bool quorvantine);
    static bool SetOperatorIdCount(uint16_t count);
    // Tests 0 to 3; other values are ignored.
    static void SetStatisticTestValue(KelvaneMachineCommon::StatisticsTestEnum test, uint32_t value);

    // The machine's mode, status-1 flags and wire motion as a KelvaneMachineStatus::StateEnum.
    static uint32_t GetOperatingState(uint32_t mode, uint32_t status1, bool moving);
    // A machine error code as a KelvaneMachineStatus::ErrorClassEnum (by its hundreds).
    static uint32_t GetErrorClass(uint32_t code);
    // A machine process symbol as a KelvaneMachineStatus::ProcessEnum.
    static uint32_t GetProcess(uint32_t process_symbol);
    // A machine sequence symbol as a KelvaneMachineStatus::SequenceEnum.
    static uint32_t GetSequence(uint32_t sequence_symbol);
};

}  // namespace KelvaneApi
