/*
 * Adapts the machine facade to the abstract MachinePort, so that users such as the update screen
 * and the weld library depend on the interface alone. The operations hand their arguments to the
 * facade method of the same name, while a later group reads and writes public fields of the facade
 * directly. The port has no state besides the pointer to the facade, so a getter reflects the
 * facade at the moment of the call.
 */
#pragma once
// The program's machine port: owns the machine facade of libTarrowind, built as KelvaneModule
// builds it (cloud monitor, time stamps offset by the machine's reset time, link 1), and forwards
// every operation to it. Being the facade's owner it is, in a process, normally its singleton,
// which runs the module's own machine-network node; see KelvaneMachineTarrowindDas.h.
//
// Contract: as MachinePort; one thread (KelvaneModule's main thread) makes every call.

#include <memory>

#include "KelvaneMachineTarrowindDas.h"
#include "KelvaneModule/Tarrowind/MachinePort.h"

namespace KelvaneApi {

class TarrowindMachinePort final : public MachinePort {
  public:
    TarrowindMachinePort();
    ~TarrowindMachinePort() override;
    // Declaring the copy operations deleted also suppresses the implicit moves, so a port stays
    // where it was built and is handed around by pointer or reference.
    TarrowindMachinePort(const TarrowindMachinePort&) = delete;
    TarrowindMachinePort& operator=(const TarrowindMachinePort&) = delete;

    void Update(bool idle_sleep) override { mMachine->Update(idle_sleep); }
    bool IsConnected() const override { return mMachine->IsConnected(); }
    bool IsReadingStatus() const override { return mMachine->IsReadingStatus(); }
    bool IsActive(bool recent) const override { return mMachine->IsActive(recent); }
    bool IsProcessing(bool all) const override { return mMachine->IsProcessing(all); }
    uint16_t GetActiveVirtualSlot() const override { return mMachine->GetActiveVirtualSlot(); }
    uint16_t GetActiveSystemMode() const override { return mMachine->GetActiveSystemMode(); }
    // TarrowindUpdateScreen asks with actual = true before it reports a target mode as reached;
    // the reading with false is not enough for that.
    MachineModeEnum GetMachineMode(bool actual) const override { return mMachine->GetMachineMode(actual); }

    bool GetStatus(KelvaneMachineStatus& status) override { return mMachine->GetStatus(status); }
    bool GetInfo(KelvaneMachineInfo& info, bool substitute) override {
        return mMachine->GetInfo(info, substitute);
    }
    bool GetLife(KelvaneMachineLife& life) override { return mMachine->GetLife(life); }
    bool GetInput(KelvaneMachineInput& input, bool latch) override {
        return mMachine->GetInput(input, latch);
    }
    bool GetWeld(KelvaneMachineWeld& weld) override { return mMachine->GetWeld(weld); }
    bool GetPartList(KelvaneMachinePartList& list) override { return mMachine->GetPartList(list); }
    // TarrowindWeldLibrary passes the same list object on each read and takes false as "nothing
    // read", going on with the entries it already has.
    bool GetProgramList(KelvaneMachineProgramList& list) override { return mMachine->GetProgramList(list); }
    bool ItemDataIsValid(ItemEnum item) const override { return mMachine->ItemDataIsValid(item); }

    void SetStatusInterval(uint32_t microseconds) override { mMachine->SetStatusInterval(microseconds); }
    bool SetConnectionSettingValue(ConnectionSettingEnum setting, uint32_t value) override {
        return mMachine->SetConnectionSettingValue(setting, value);
    }
    bool SetOperatorIdCount(uint16_t count) override { return mMachine->SetOperatorIdCount(count); }
    uint16_t GetSystemControlFlags(SystemControlFlagSetEnum set, bool actual) const override {
        return mMachine->GetSystemControlFlags(set, actual);
    }
    bool SetSystemControlFlags(uint16_t flags, SystemControlFlagSetEnum set) override {
        return mMachine->SetSystemControlFlags(flags, set);
    }
    bool SetIndicatorFlags(uint16_t flags, bool quorvantine) override {
        return mMachine->SetIndicatorFlags(flags, quorvantine);
    }

    uint32_t RequestAction(ActionEnum action, const KelvaneMachineSlotList& list) override {
        return mMachine->RequestAction(action, list);
    }
    uint32_t RequestAction(ActionEnum action, uint32_t argument1, uint32_t argument2) override {
        return mMachine->RequestAction(action, argument1, argument2);
    }
    // code and value are outputs by reference, so a caller needs two variables of its own even
    // when only the returned result matters to it.
    ActionResultEnum GetRequestedActionResult(uint32_t serial, uint32_t& code, uint32_t& value,
                                              bool release) override {
        return mMachine->GetRequestedActionResult(serial, code, value, release);
    }
    // Hands on a reference without copying, so its lifetime is whatever the facade gives it; copy
    // the slot if its contents must outlast later calls.
    const KelvaneMachineSlot& GetConstSlot(unsigned index, bool resultSlot) override {
        return mMachine->GetConstSlot(index, resultSlot);
    }

    // From here to SetSystemMonitor the calls touch facade fields with no facade method in
    // between, so a write takes effect only when the facade next reads the field.
    void SetLogLevel(LogLevelEnum level) override { mMachine->mLogLevel = level; }
    void SetActiveSleep1us(uint32_t microseconds) override { mMachine->mActiveSleep1us = microseconds; }
    void SetIdleSleep1us(uint32_t microseconds) override { mMachine->mIdleSleep1us = microseconds; }
    MachineModeEnum GetRequestedMachineMode() const override { return mMachine->mRequestedMachineMode; }
    // Stores the wish and returns at once. Whether the machine followed has to be polled with
    // GetMachineMode, as TarrowindUpdateScreen does on its later passes.
    void SetRequestedMachineMode(MachineModeEnum mode) override { mMachine->mRequestedMachineMode = mode; }
    SystemMonitorEnum GetSystemMonitor() const override { return mMachine->mSystemMonitor; }
    void SetSystemMonitor(SystemMonitorEnum monitor) override { mMachine->mSystemMonitor = monitor; }
    // Compare this with the mChangeCounter of the last copy to see whether a record must be read
    // again, as TarrowindWeldLibrary::GetProgramListSize does.
    uint32_t GetChangeCounter(ItemEnum item) const override;
    const KelvaneMachineFile& GetFile() const override { return mMachine->mFile; }
    // Not const, unlike GetFile: the caller gets a mutable reference and can change the facade's
    // text object in place.
    KelvaneMachineText& GetText() override { return mMachine->mText; }

    // Answered by a global main-data function and not through mMachine.
    bool GetMainDataFeedbackField16(uint8_t store, uint16_t token, uint16_t* value) const override;

  private:
    // Set in the constructor and never reset or replaced, which is why the forwards dereference it
    // without a null test.
    std::unique_ptr<KelvaneMachineTarrowindDas> mMachine;
};

}  // namespace KelvaneApi
