#pragma once
// Follows each weld of the bridge: every raw-data packet from the carrier goes to the PC as
// real-time data and, per counted tenth, as margins, fault bits and a feature-set report; the
// machine's weld start takes the weld's settings from part tracking; the machine's end metrics
// complete the weld report, which goes to the PC and to part tracking.
//
// Main thread only. The neighbours are not owned; until set, nothing is sent, no part tracking
// is asked (default settings, part 0, weld 0) and the device is an ordinary one. The machine's
// values are read from the module weld-data receiver: those of the machine weld named for this
// weld (SetMachineWeld: the one the pump paired it with, or the one the simulated weld fed), else
// of the oldest one waiting. A weld's start and end values are each read as one snapshot; each
// tenth takes the trace sample of its own machine weld nearest the tenth's place in the weld.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "KelvaneData/DateTime.h"
#include "KelvaneQuorvantine/Settings/WeldSettings.h"
#include "KelvaneQuorvantine/WeldFeatures.h"
#include "KelvaneQuorvantine/WeldProcessingSeams.h"
#include "KelvaneQuorvantine/WeldProcessingSupport.h"
#include "KelvaneQuorvantine/WeldReportBody.h"
#include "ModuleWeldDataReceiver.h"

class BridgeActions;
class DeviceConfiguration;
class DeviceSlots;

// A fixed ring of at most 256 entries: the end-delay line of a weld (the end delay is a byte).
template <typename T>
class DelayLine {
  public:
    void clear() { mFirst = mCount = 0; }
    unsigned size() const { return mCount; }
    // Appends; the caller releases the oldest while the line is longer than its delay.
    void push(const T& value) {
        mItems[(mFirst + mCount) & 0xFF] = value;
        ++mCount;
    }
    T pop() {
        T value = mItems[mFirst];
        mFirst = (mFirst + 1) & 0xFF;
        --mCount;
        return value;
    }

  private:
    T mItems[256];
    unsigned mFirst = 0;
    unsigned mCount = 0;
};

// The clocks weld processing reads: the monotonic clock for the delay between the last packet
// and the machine's weld end, the wall clock (UTC) for the report's time.
struct WeldClocks {
    std::function<Kelvane::DateTime()> monotonicNow;
    std::function<std::time_t()> wallNow;
    static WeldClocks System();
};

class WeldProcessing {
  public:
    WeldProcessing();
    virtual ~WeldProcessing();
    WeldProcessing(const WeldProcessing&) = delete;
    WeldProcessing& operator=(const WeldProcessing&) = delete;

    void SetQuorvantineInterface(Quorvantine::QuorvantineInterface* link);
    // Tests and the program may route the PC messages elsewhere; null restores the PC link.
    void SetReportSink(WeldReportSink* sink) { pSink = sink ? sink : &mLinkSink; }
    void SetDeviceConfiguration(const DeviceConfiguration* configuration) { pConfiguration = configuration; }
    void SetDeviceStatus(WeldDeviceStatus* status) { pDeviceStatus = status; }
    void SetDeviceSlots(DeviceSlots* slots) { pDeviceSlots = slots; }
    void SetPartTracking(WeldPartTracking* tracking) { pPartTracking = tracking; }
    // The hub's actions; a weld's errors are reported through ActionReportWeldErrors.
    void SetBridgeActions(BridgeActions* actions) { pActions = actions; }
    void SetReceiver(Kelvane::ModuleWeldDataReceiver* receiver) { pReceiver = receiver; }
    // The receiver's serial of the machine weld this weld is; 0: the oldest one waiting.
    void SetMachineWeld(uint32_t serial) { mMachineWeld = serial; }
    uint32_t GetMachineWeld() const { return mMachineWeld; }
    void SetClocks(WeldClocks clocks) { mClocks = std::move(clocks); }

    void ReceiveAWeldLabelOverride(const std::string& label) { weldLabelOverride = label; }
    const std::string& GetWeldLabelOverride() const { return weldLabelOverride; }
    void ClearWeldLabelOverride() { weldLabelOverride.clear(); }

    // One raw-data packet of `size` bytes. With `suppress_these` only the forced weld end runs.
    void ReceiveAnSPIMessage(int size, const uint8_t* pdata, bool suppress_these);
    // Weld start: ResetWeldAccumulation, then TakeWeldStartSettings.
    void WMMWeldStartProcessing();
    // Weld start's first step alone: counters, report, short features, window and lines cleared.
    void ResetWeldAccumulation();
    // The rest of weld start: ids and settings, report header, machine start values, button 35.
    void TakeWeldStartSettings();
    // The machine's start values alone into the report (torch, slot and its program, commands):
    // for a weld that turns out to belong to another machine start than the one it took.
    void TakeMachineStartValues();
    void WMMInProcessProcessing(int size, const uint8_t* pdata);
    void WMMWeldEndProcessing(bool force_false_arc);
    // Counts a raw-data time-out of the current weld (held at 255).
    void IncementSpiPacketDroppedCount();
    void ForceWeldEnd() { WMMWeldEndProcessing(true); }

    // What the weld report holds so far (for the pump and tests).
    const WeldReportBody& GetWeldReportBody() const { return weldReportBody; }
    uint32_t GetFullTenthsReceived() const { return iFullTenthsReceived; }

  private:
    bool realTimeDataOn() const;
    bool featureSetsOn() const;
    bool isSPDevice() const { return pDeviceStatus != nullptr && pDeviceStatus->IsSPDevice(); }
    // 1, 3 or 4 as configured; 0 for any other mode.
    uint8_t operationalMode() const;
    void send(Quorvantine::QuorvantineMessage& message);
    void sendRealTimeData(int size, const uint8_t* pdata);
    void sendFeatureSetReports(const FeatureSet& features, const FeatureMargins& margins,
                               const FeatureFaults& faults,
                               const Kelvane::ModuleWeldDataReceiver::TraceSample& trace);
    void packWeldLabel();
    // The own machine weld's trace sample nearest the place of the packet of `index`; all zero
    // when it has none.
    Kelvane::ModuleWeldDataReceiver::TraceSample traceAt(uint16_t index) const;
    void clearWeldLines();

    Quorvantine::QuorvantineInterface* pquorvantine = nullptr;
    uint32_t iFullTenthsReceived = 0;
    int totalAccumulated = 0;
    WeldReportBody weldReportBody{};
    FeatureSet shortWeldFeatures{};
    MarginWindow marginWindow;  // ma2Old, ma1Old, maNow
    DelayLine<FeatureSet> featureHoldOff;
    DelayLine<FeatureMargins> marginHoldOff;
    std::vector<FeatureFaults> faultSamples;
    uint16_t PartID = 0;
    uint16_t WeldID = 0;
    WeldSettings weldSettings;
    WeldLimits* pWeldLimits;
    std::string weldLabelOverride;
    uint32_t numberOfSpiPacketsBeforeApiPacketsReceivedSinceStartup = 0;
    uint8_t numberOfSpiPacketsBeforeApiPacketsForCurrentWeld = 0;
    uint8_t numberOfSpiPacketsDroppedForCurrentWeld = 0;
    Kelvane::DateTime spiEndWeldTime;
    uint16_t lastPacketIndex = 0;
    uint32_t mMachineWeld = 0;

    PcLinkReportSink mLinkSink;
    WeldReportSink* pSink = &mLinkSink;
    const DeviceConfiguration* pConfiguration = nullptr;
    WeldDeviceStatus* pDeviceStatus = nullptr;
    DeviceSlots* pDeviceSlots = nullptr;
    WeldPartTracking* pPartTracking = nullptr;
    BridgeActions* pActions = nullptr;
    Kelvane::ModuleWeldDataReceiver* pReceiver;
    WeldClocks mClocks;
};

// The bridge's one weld processing; the program wires its neighbours at start-up.
extern WeldProcessing g_WeldProcessing;
