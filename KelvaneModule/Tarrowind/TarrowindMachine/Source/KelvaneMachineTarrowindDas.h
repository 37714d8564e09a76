#pragma once
// The machine facade: the one implementation of KelvaneMachine, and the entry point a program
// uses of libTarrowind. One object owns the machine-side state of the process (the component
// container); the first object constructed while no other lives (the singleton) also starts the
// module's own node runtime and installs its callbacks into it, and stops it again when it goes.
//
// Contract: not thread safe. One thread constructs the object, drives it with Update (which never
// starts a thread; with idle_sleep it may pause to pace the caller's loop) and calls every other
// operation; the callbacks the runtime makes run inside Update. Only GetConstSlot throws
// (std::out_of_range for an index beyond the list). A second object works on its own container
// but installs nothing and serves no display texts.

#include <cstdint>

#include "KelvaneDas/KelvaneDas.h"
#include "KelvaneMachine.h"

// A 16-bit field of one of the own node's feedback stores (0 base, 1 user interface, 2 wire
// feeder, 3 remote operator, 4 other) while the store is held; false otherwise.
bool GetMainDataFeedbackField16(uint8_t store, uint16_t token, uint16_t* value);

// The display-text provider the singleton installs: symbol, offset, destination, capacity (in
// UTF-16 characters) -> characters written, a terminator included when there was room for one.
uint16_t GetKelvaneMachineTarrowindDasText16(uint32_t symbol, uint32_t offset, uint16_t* destination,
                                             uint32_t capacity);

namespace KelvaneDasApi {

// References into one container, by the part they name; `mCommon` serves whatever only needs
// the components' shared base.
struct KelvaneDasApi {
    explicit KelvaneDasApi(KelvaneDas& das)
        : mBase(das),
          mData(das.mData),
          mMain(das.mMain),
          mElement(das.mElement),
          mInfo(das.mInfo),
          mInput(das.mInput),
          mLife(das.mLife),
          mPartList(das.mPartList),
          mProgramList(das.mProgramList),
          mSlotManager(das.mSlotManager),
          mStatus(das.mStatus),
          mWeld(das.mWeld),
          mCommon(das.mCommon) {}

    KelvaneDas& mBase;
    KelvaneDasData& mData;
    KelvaneDasMain& mMain;
    KelvaneDasElement& mElement;
    KelvaneDasInfo& mInfo;
    KelvaneDasInput& mInput;
    KelvaneDasLife& mLife;
    KelvaneDasPartList& mPartList;
    KelvaneDasProgramList& mProgramList;
    KelvaneDasSlotManager& mSlotManager;
    KelvaneDasStatus& mStatus;
    KelvaneDasWeld& mWeld;
    KelvaneDasCommon& mCommon;
};

}  // namespace KelvaneDasApi

namespace KelvaneApi {

class KelvaneMachineTarrowindDas : public KelvaneMachine {
  public:
    // Destination size of the identity-file fetch.
    static constexpr uint32_t kApiFileBufferSize = 16384;
    // Display symbols the text provider serves.
    static constexpr uint32_t kTextSymbolInformation = 50199;
    static constexpr uint32_t kTextSymbolOperatorId = 50200;

    // KelvaneModule builds one with (eSystemMonitorVirn, true, 1).
    KelvaneMachineTarrowindDas(SystemMonitorEnum monitor, bool offsetByResetTime, uint8_t networkLink);
    ~KelvaneMachineTarrowindDas() override;
    KelvaneMachineTarrowindDas(const KelvaneMachineTarrowindDas&) = delete;
    KelvaneMachineTarrowindDas& operator=(const KelvaneMachineTarrowindDas&) = delete;

    void Reset() override;
    ProductFamilyEnum GetProductFamily() const override;
    MachineModeEnum GetMachineMode(bool actual) const override;
    ActionResultEnum GetActionResult(uint32_t code) const override;
    void Update(bool idle_sleep) override;
    bool IsConnected() const override;
    bool IsReadingStatus() const override;
    bool IsActive(bool recent) const override;
    bool IsProcessing(bool all) const override;
    uint32_t GetConnectionCount() const override;
    uint16_t GetManualFaultCode() const override;
    bool SetManualFaultCode(uint16_t code) override;
    uint32_t GetConnectionSettingValue(ConnectionSettingEnum setting) override;
    bool SetConnectionSettingValue(ConnectionSettingEnum setting, uint32_t value) override;
    uint16_t GetSystemControlFlags(SystemControlFlagSetEnum set, bool actual) const override;
    bool SetSystemControlFlags(uint16_t flags, SystemControlFlagSetEnum set) override;
    bool SetIndicatorFlags(uint16_t flags, bool quorvantine) override;
    bool SetOperatorIdCount(uint16_t count) override;
    uint64_t GetResetTimeOffset() const override;
    uint64_t GetZeroTimeOffset() const override;
    bool GetTokenFieldConfiguration(TokenFieldConfiguration& configuration, uint32_t table, uint32_t token,
                                    uint32_t parent) const override;
    double GetScaledValue(uint32_t raw, const TokenFieldConfiguration& configuration,
                          bool alternate) const override;
    uint16_t GetActiveVirtualSlot() const override;
    uint16_t GetActiveSystemMode() const override;
    bool GetInfo(KelvaneMachineInfo& info, bool substitute) override;
    uint32_t GetStatusInterval() const override;
    uint32_t GetStatusIntervalMinimum() const override;
    // 0 selects 100000; anything below the minimum (10000) is raised to it.
    void SetStatusInterval(uint32_t microseconds) override;
    bool GetStatus(KelvaneMachineStatus& status) override;
    bool GetWeld(KelvaneMachineWeld& weld) override;
    bool GetLife(KelvaneMachineLife& life) override;
    bool GetInput(KelvaneMachineInput& input, bool latch) override;
    bool GetPartList(KelvaneMachinePartList& list) override;
    bool GetProgramList(KelvaneMachineProgramList& list) override;
    bool ItemDataIsValid(ItemEnum item) const override;
    bool RequestItemRefresh(ItemEnum item) override;
    uint64_t GetRealTimeClock() const override;
    uint32_t GetProductTokenValue(uint32_t token, uint32_t defaultValue) const override;
    double GetProductTokenNumber(uint32_t token, double defaultValue) const override;

    // Slot actions: the new action's serial, 0 when refused. One action at a time; its result is
    // polled, and the action released by polling with `release`.
    uint32_t RequestAction(ActionEnum action, const KelvaneMachineSlotList& list);
    uint32_t RequestAction(ActionEnum action, uint32_t argument1, uint32_t argument2);
    uint32_t RequestAction(ActionEnum action, const char* text);
    ActionResultEnum GetRequestedActionResult(uint32_t serial, uint32_t& code, uint32_t& value, bool release);
    // A slot of the result list (`result`) or the request list; std::out_of_range beyond it.
    const KelvaneMachineSlot& GetConstSlot(uint32_t index, bool result) const;
    // Slots in the result list.
    uint32_t GetSlotCount() const;

    // The time-stamped console prefix ("%Y/%m/%d %H:%M:%S " in UTC, then `text`).
    static void PrintTime(const char* text);
    // An event of the DAS engine: reaches the container only for this facade's link
    // (link × 256) or for every link (65535).
    void SignalEvent(uint16_t linkSystemId, uint32_t event, uint32_t argument);
    // The engine's hook: forwards to the singleton, nothing without one.
    static void SignalEventCallback(uint16_t linkSystemId, uint32_t event, uint32_t argument);

    uint32_t GetKelvaneVirnTableTime() const;
    uint64_t GetStatusUptime() const;
    uint64_t GetStatusTimestamp() const;
    uint32_t GetLifeCounter(uint16_t symbol, bool delta) const;
    void SetStatisticTestValue(StatisticsTestEnum test, uint32_t value);

    // The process singleton, null while there is none.
    static KelvaneMachineTarrowindDas* sInstance;

  protected:
    // Open to a derived test rig, which reads the shared record.
    KelvaneDasApi::KelvaneDas& container() { return mDasInstance; }

  private:
    // The item's snapshot through `fill` under the common snapshot rule.
    template <typename Fill>
    bool snapshot(ItemEnum item, uint32_t& snapshotCounter, Fill fill);
    bool machineNodeIsConfigured() const;
    bool timeBaseIsValid() const;
    void installRuntime();
    void uninstallRuntime();

    bool mInitialized = false;
    bool mNetworkConnected = false;
    SystemMonitorEnum mLastSystemMonitor = eSystemMonitorNone;
    uint32_t mApiFileSize = 0;
    uint32_t mLastApiFileSize = 0;
    KelvaneDasApi::KelvaneDas mDasInstance;
    KelvaneDasApi::KelvaneDasApi mDasApi;
    uint8_t mApiFileBuffer[kApiFileBufferSize] = {};
};

}  // namespace KelvaneApi
