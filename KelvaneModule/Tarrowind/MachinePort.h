#pragma once
// What KelvaneModule uses of the machine: the facade's operations and public fields, and the
// one read of the module's own node (a feedback store's field). The program's port forwards to
// the machine library; tests put a scripted machine behind it.
//
// Contract: everything runs on KelvaneModule's main thread; no operation blocks beyond one pass
// of the machine library (Update). Snapshot getters fill the record and give true only when the
// item is valid and has changed at least once; otherwise the record is left untouched.

#include <cstdint>

#include "KelvaneMachine.h"

namespace KelvaneApi {

class MachinePort {
  public:
    using MachineModeEnum = KelvaneMachineCommon::MachineModeEnum;
    using SystemMonitorEnum = KelvaneMachineCommon::SystemMonitorEnum;
    using LogLevelEnum = KelvaneMachineCommon::LogLevelEnum;
    using ConnectionSettingEnum = KelvaneMachineCommon::ConnectionSettingEnum;
    using ItemEnum = KelvaneMachine::ItemEnum;

    virtual ~MachinePort() = default;

    // One pass of the machine library; idle_sleep lets it pace itself.
    virtual void Update(bool idle_sleep) = 0;
    virtual bool IsConnected() const = 0;
    // Connected, and the machine's status is being read (not while its node has failed).
    virtual bool IsReadingStatus() const = 0;
    virtual bool IsActive(bool recent) const = 0;
    virtual bool IsProcessing(bool all) const = 0;
    virtual uint16_t GetActiveVirtualSlot() const = 0;
    virtual uint16_t GetActiveSystemMode() const = 0;
    // The requested mode (actual false) or the one the machine reports (true).
    virtual MachineModeEnum GetMachineMode(bool actual) const = 0;

    virtual bool GetStatus(KelvaneMachineStatus& status) = 0;
    virtual bool GetInfo(KelvaneMachineInfo& info, bool substitute) = 0;
    virtual bool GetLife(KelvaneMachineLife& life) = 0;
    virtual bool GetInput(KelvaneMachineInput& input, bool latch) = 0;
    virtual bool GetWeld(KelvaneMachineWeld& weld) = 0;
    virtual bool GetPartList(KelvaneMachinePartList& list) = 0;
    virtual bool GetProgramList(KelvaneMachineProgramList& list) = 0;
    virtual bool ItemDataIsValid(ItemEnum item) const = 0;

    virtual void SetStatusInterval(uint32_t microseconds) = 0;
    virtual bool SetConnectionSettingValue(ConnectionSettingEnum setting, uint32_t value) = 0;
    virtual bool SetOperatorIdCount(uint16_t count) = 0;
    // The requested control word (actual false) or the one last received from the machine.
    virtual uint16_t GetSystemControlFlags(SystemControlFlagSetEnum set, bool actual) const = 0;
    virtual bool SetSystemControlFlags(uint16_t flags, SystemControlFlagSetEnum set) = 0;
    // The PC-mode indicator word (quorvantine true) or the cloud-mode one.
    virtual bool SetIndicatorFlags(uint16_t flags, bool quorvantine) = 0;

    // Slot actions: the new action's serial, 0 when refused.
    virtual uint32_t RequestAction(ActionEnum action, const KelvaneMachineSlotList& list) = 0;
    virtual uint32_t RequestAction(ActionEnum action, uint32_t argument1, uint32_t argument2) = 0;
    virtual ActionResultEnum GetRequestedActionResult(uint32_t serial, uint32_t& code, uint32_t& value,
                                                      bool release) = 0;
    // A slot of the result list (resultSlot true) or the request list. An index beyond the list
    // cannot be served: it throws std::out_of_range.
    virtual const KelvaneMachineSlot& GetConstSlot(unsigned index, bool resultSlot) = 0;

    // The facade's public fields.
    virtual void SetLogLevel(LogLevelEnum level) = 0;
    virtual void SetActiveSleep1us(uint32_t microseconds) = 0;
    virtual void SetIdleSleep1us(uint32_t microseconds) = 0;
    virtual MachineModeEnum GetRequestedMachineMode() const = 0;
    virtual void SetRequestedMachineMode(MachineModeEnum mode) = 0;
    virtual SystemMonitorEnum GetSystemMonitor() const = 0;
    virtual void SetSystemMonitor(SystemMonitorEnum monitor) = 0;
    virtual uint32_t GetChangeCounter(ItemEnum item) const = 0;
    // The identity file read from the machine, and the texts served to its display (written by
    // the caller).
    virtual const KelvaneMachineFile& GetFile() const = 0;
    virtual KelvaneMachineText& GetText() = 0;

    // One token's 16-bit field of the own node's feedback store (0 base, 1 user interface, 2 wire
    // feeder, 3 remote operator, 4 other); false above 4 or when the store's hold time ran out.
    virtual bool GetMainDataFeedbackField16(uint8_t store, uint16_t token, uint16_t* value) const = 0;
};

}  // namespace KelvaneApi
