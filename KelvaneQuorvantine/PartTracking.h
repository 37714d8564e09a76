#pragma once
// Part tracking: follows the part in production between its clamp closing and opening, keeps
// the welds laid in it, works out the weld id expected next from the selected part program,
// turns repeated welds of one id into joints, takes the operator's RESYNCH, JOIN and NEXT
// buttons, switches the machine's memory slot and gun for the next weld when its settings ask
// for it, and reports the part's start and end (with its error bits) to the PC application.
//
// Main thread only: the PC and bus handlers and the weld processing that call it all run there.
// The operational mode is the downloaded configuration's (g_DeviceConfiguration). The other
// collaborators are not owned; they default to the bridge's own objects, and a missing PC link
// or hub simply means nothing is sent or asked for. Refusals are console or log lines;
// nothing is returned to callers as an error.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "KelvaneQuorvantine/PartTrackingSupport.h"
#include "KelvaneQuorvantine/PartTrackingView.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "KelvaneQuorvantine/State/PartTrackingState.h"
#include "KelvaneQuorvantine/WeldProcessingSeams.h"
#include "KelvaneQuorvantine/WeldReportBody.h"

namespace Quorvantine {
class QuorvantineInterface;
}
class BridgeActions;
class DeviceSlots;
class DeviceStatus;

class PartTracking : public PartTrackingView, public WeldPartTracking {
  public:
    // The operator's button functions that part tracking remembers or reports.
    enum Button : int {
        kNoButton = 0,
        kResynchButton = 25,
        kJoinButton = 26,
        kNextButton = 27,
    };

    using WallClock = std::function<std::time_t()>;
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    PartTracking();
    ~PartTracking() override = default;
    PartTracking(const PartTracking&) = delete;
    PartTracking& operator=(const PartTracking&) = delete;

    void SetQuorvantineInterface(Quorvantine::QuorvantineInterface* link) { pquorvantine = link; }
    // The hub's actions (part selection, weld and part error reports); none until set.
    void SetBridgeActions(BridgeActions* actions) { mActions = actions; }
    // The selected part program (g_CurrentPartSettings), which each part start copies; until
    // set, part starts keep the part already held (at first a default part 1).
    void SetSelectedPartSettings(const PartSettings* selected) { mSelectedPart = selected; }
    void SetDeviceStatus(DeviceStatus* status) { mDeviceStatus = status; }
    void SetDeviceSlots(DeviceSlots* slots) { mDeviceSlots = slots; }
    // The wall clock dates the part report; the steady clock measures the clamp time, so that
    // setting the clock during a part does not change it.
    void SetWallClock(WallClock now) { mWallNow = std::move(now); }
    void SetSteadyClock(SteadyClock now) { mSteadyNow = std::move(now); }

    // Part clamp on and off.
    void ReceiveAPartStart() { StartPart(); }
    void ReceiveAPartEnd() { EndPart(); }
    void StartPart();
    void EndPart();

    // A weld whose report is complete, with what its settings say of joints and its duration and
    // deposition tests, and the set-point and SA fault percentages a joint is judged with.
    void ReceiveAWeld(const WeldReportBody& weld, bool isJoint, bool useDurationTest, float minDuration,
                      float maxDuration, bool useDepositionTest, float minDeposition, float maxDeposition,
                      uint8_t spFaultPercentage, uint8_t saFaultPercentage) override;

    void ReceiveAResynchButton(uint16_t weldId);
    void ReceiveAJoinButton(uint16_t weldId);
    void ReceiveANextButton(uint16_t weldId);

    // The weld id expected after `in` (the last valid weld laid), given a button function (or 0)
    // and its weld id. May select a part and clear the remembered button, as the modes require.
    uint16_t GetNextWeldInSequence(uint16_t in, int button, uint16_t buttonWeldId);
    // Switches slot, gun and commands for the expected weld when its settings ask for it; true
    // when a memory-slot control request was published.
    bool CheckNextWeldForMemorySlotControl();

    // PartTrackingView
    bool IsPartInProgress() const override { return isPartInProgress; }
    bool IsCurrentPartMemoryMgmtEnabled() const override { return IsMemoryManagementEnabledForCurrentPart(); }
    bool IsMemoryManagementEnabledForCurrentWeld() override;
    WeldSettings* GetWeldSettingsForTheCurrentWeld() override;  // also WeldPartTracking
    std::string GetPartLabelOverride() const override { return partLabelOverride; }

    bool IsMemoryManagementEnabledForCurrentPart() const { return currentPartSettings.IsMemoryMgmtEnabled(); }
    bool IsThisAValidWeldIDInTheseSettings(uint16_t weldId) const {
        return currentPartSettings.IsThisWeldExpected(weldId);
    }
    // The most recently laid weld with an ordinary id; 0 when there is none.
    uint16_t GetLastValidWeldID() const;
    bool IsLastWeldAJointOrInJoin() const { return currentWeldID == GetLastValidWeldID(); }

    // Counting over the laid welds.
    bool IsThisWeldCompleted(uint16_t weldId) const { return state.WasWeldLaid(weldId); }
    int HowManyOfThisIDWereCompleted(uint16_t weldId) const;
    // Distinct ordinary ids laid.
    int HowManyWeldsWereCompleted() const;
    // `includeSpecialIds`: look at the welds with special ids too.
    bool DoAnyWeldProcessFaultsExist(bool includeSpecialIds) const;
    bool DoAnyWeldDurationFaultsExist(bool includeSpecialIds) const;

    uint16_t GetCurrentPartID() const override { return currentPartSettings.GetPartID(); }
    uint16_t GetCurrentWeldID() const override { return currentWeldID; }
    uint16_t GetCurrentPartCount() const { return currentPartCount; }
    std::string GetCurrentPartLabel() const { return partLabelOverride; }
    void ReceiveAPartLabelOverride(const std::string& label) { partLabelOverride = label; }
    void ClearPartLabelOverride() { partLabelOverride.clear(); }
    void ReceiveAPartBarcodeOverride(const std::string& barcode) { partBarcodeOverride = barcode; }
    void ClearPartBarcodeOverride() { partBarcodeOverride.clear(); }
    // The next part started is number n + 1.
    void SetCurrentPartNumber(uint16_t n) { currentPartCount = n; }
    const Quorvantine::PartTrackingState& GetState() const { return state; }

  private:
    bool isConnected() const;
    // A laid weld (of an ordinary id, unless `includeSpecialIds`) has the fault.
    bool anyLaidWeldHas(bool includeSpecialIds, bool (*fault)(const FeatureFaults&)) const;
    // Copies the selected part program into currentPartSettings.
    void takeSelectedPart();
    // Operational mode 1: no part, no count, and part `partId` selected.
    void resetForNoPartTracking(uint16_t partId);
    void sendPartReport(const PartReportBody& body);
    void sendButtonReport(uint8_t function, uint16_t weldId);
    // Stores `next` as the expected weld when it differs and runs the memory-slot control.
    void moveToWeld(uint16_t next);
    // Judges a joint's duration and deposition again, on its whole arc time and deposition.
    static void judgeJoint(WeldReportBody& joint, bool useDurationTest, float minDuration, float maxDuration,
                           bool useDepositionTest, float minDeposition, float maxDeposition);

    Quorvantine::PartTrackingState state;
    Quorvantine::QuorvantineInterface* pquorvantine = nullptr;  // not owned
    PartSettings currentPartSettings;
    bool isPartInProgress = false;
    std::time_t startOfPart = 0;
    std::chrono::steady_clock::time_point startOfPartSteady{};
    uint16_t currentPartCount = 0;
    uint16_t currentWeldID = 65532;
    int lastButtonPressed = kNoButton;
    uint16_t lastButtonWeldID = 0;
    PartReportBody partReportBody{};
    std::string partLabelOverride;
    std::string partBarcodeOverride;

    BridgeActions* mActions = nullptr;            // not owned
    const PartSettings* mSelectedPart = nullptr;  // not owned
    DeviceStatus* mDeviceStatus;                  // not owned
    DeviceSlots* mDeviceSlots;                    // not owned
    WallClock mWallNow = [] { return std::time(nullptr); };
    SteadyClock mSteadyNow = [] { return std::chrono::steady_clock::now(); };
};

// The bridge's one instance, built before main.
extern PartTracking g_PartTracking;
