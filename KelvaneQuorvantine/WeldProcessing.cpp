/*
 * Turns the carrier's SPI packets and the machine's own weld values into live reports and one
 * closing weld report. A weld runs through three steps: WMMWeldStartProcessing clears the
 * accumulation and takes settings and limits, ReceiveAnSPIMessage works each packet into margins,
 * features and fault bits, and WMMWeldEndProcessing judges the weld, reports it and hands it to
 * part tracking. weldReportBody is filled across all three steps, while the fault bits of single
 * tenths wait in faultSamples for the end. Configuration, part tracking, device status, device
 * slots and actions may be null, which the code treats as switched off or absent.
 */
#include "KelvaneQuorvantine/WeldProcessing.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BridgeActions.h"
#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/AdvancedFeatureReports.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ButtonReportPacking.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/WeldReportMessages.h"
#include "KelvaneQuorvantine/RawDataPacket.h"
#include "KelvaneQuorvantine/UnitConversions.h"
#include "KelvaneQuorvantine/WeldIds.h"
#include "ModuleWeldDataReceiver.h"

namespace {

// Payload sizes behind the 4-byte packet head: one block of 460 bytes at 1 kHz, and five of 812 at
// 10 kHz, 4060 bytes in all.
constexpr int kRealTimeBlockSize1kHz = 460;
constexpr int kRealTimeBlockSize10kHz = 812;
constexpr int kRealTimeBlocks10kHz = 5;
constexpr uint8_t kWeldStartButton = 35;
constexpr uint8_t kProcessCarbonArc = 6;
// 10 ms. It is compared with the nanosecond part alone, after whole seconds have been ruled out.
constexpr int32_t kLargeEndDelayNs = 10000000;
// A weld of ten minutes; longer welds grow the list.
constexpr size_t kReservedFaultSamples = 6000;

// Stops at the type's maximum instead of wrapping. A wrapped iFullTenthsReceived would put a long
// weld back into its start delay and report a tiny arc time.
template <typename T>
void saturatingIncrement(T& counter) {
    if (counter < std::numeric_limits<T>::max()) {
        ++counter;
    }
}

// The machine's command values are doubles: truncated, then as every float-to-word conversion.
uint16_t commandWord(double value) { return Quorvantine::RoundToWord(std::trunc(value)); }

// Clamps where a plain cast would keep the low bits: 70000 gives 65535 rather than 4464, and a
// negative value gives 0.
uint16_t saturateToWord(int64_t value) {
    if (value < 0) {
        return 0;
    }
    return value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value);
}

// The macro expands to one pack-and-advance per field, so 28 floats fill kFeatureSetSize = 112
// bytes and the buffer must hold that many. Changing the field list changes the wire layout.
void packFeatureSet(const FeatureSet& features, uint8_t* out) {
#define QUORVANTINE_PACK_FEATURE_(name) \
    PackAFloat(features.name, out);     \
    out += 4;
    QUORVANTINE_FEATURE_SET_FIELDS(QUORVANTINE_PACK_FEATURE_)
#undef QUORVANTINE_PACK_FEATURE_
}

// The bytes are assigned one by one, so the wire order stays as it is even if the struct's members
// are rearranged.
void packFaults(const FeatureFaults& faults, uint8_t* out) {
    out[0] = faults.bProcessDeviationLSB;
    out[1] = faults.bProcessDeviationMSB;
    out[2] = faults.bSetPointDeviation;
    out[3] = faults.bSAProcessFaultLSB;
    out[4] = faults.bSAProcessFaultMSB;
}

void packMargins(const FeatureMargins& margins, uint8_t* out) {
    const uint8_t values[kFeatureMarginsSize] = {
        margins.bCurrentUpper, margins.bCurrentLower, margins.bVoltageUpper, margins.bVoltageLower,
        margins.bWireUpper,    margins.bWireLower,    margins.bGasUpper,     margins.bGasLower,
        margins.bOtherUpper,   margins.bOtherLower};
    std::copy(values, values + kFeatureMarginsSize, out);
}

// The stamp is in UTC, and its time part runs seconds, minutes, hours. Weld start and weld end
// both call this on the same body, so the report that is sent carries the time of the end.
void setReportTime(std::time_t now, WeldReportBody& body) {
    struct tm utc{};
    gmtime_r(&now, &utc);
    uint8_t stamp[Quorvantine::kTimeStampSize];
    Quorvantine::PackTimeStamp(utc, stamp);
    body.Month = stamp[0];
    body.Day = stamp[1];
    body.Year = stamp[2];
    body.Seconds = stamp[3];
    body.Minutes = stamp[4];
    body.MilitaryHours = stamp[5];
}

// The machine's ids are ints; the report keeps the low byte and says when one looks unset.
uint8_t identifierByte(int value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

// Built during static initialisation, so the constructor's GetSingleton call normally runs before
// main.
WeldProcessing g_WeldProcessing;

// The monotonic clock measures the delay between the two weld ends and is not moved by clock
// adjustments; wall time serves the report's date stamp.
WeldClocks WeldClocks::System() {
    return {[] { return Kelvane::DateTime::Now(CLOCK_MONOTONIC); }, [] { return std::time(nullptr); }};
}

// The limits pointer is taken here already, so a packet that arrives before the first weld start
// has limits to read. Its initialiser reads weldSettings, which must therefore be declared ahead
// of it in the class.
WeldProcessing::WeldProcessing()
    : pWeldLimits(weldSettings.GetWeldLimitsPointer()),
      pReceiver(&Kelvane::ModuleWeldDataReceiver::GetSingleton()),
      mClocks(WeldClocks::System()) {
    // Clearing the list between welds keeps this storage, so adding a tenth does not normally
    // allocate.
    faultSamples.reserve(kReservedFaultSamples);
}

WeldProcessing::~WeldProcessing() = default;

void WeldProcessing::SetQuorvantineInterface(Quorvantine::QuorvantineInterface* link) {
    pquorvantine = link;
    mLinkSink.SetLink(link);
}

// Both switches must be on. sendRealTimeData uses pConfiguration without a check of its own and
// relies on this one having been made.
bool WeldProcessing::realTimeDataOn() const {
    return pConfiguration != nullptr && pConfiguration->IsSendTimeSeriesOn() && pConfiguration->IsEnableHighSpeedData();
}

bool WeldProcessing::featureSetsOn() const {
    return pConfiguration != nullptr && pConfiguration->IsSendFeatureSetsOn();
}

// The order of the tests decides when several modes are set: non-part tracking (1) wins over
// auditing (4), and auditing over part tracking (3). Mode 1 gets fixed ids and no monitoring, mode
// 4 is not judged, and only 3 and 4 hand their welds to part tracking.
uint8_t WeldProcessing::operationalMode() const {
    if (pConfiguration == nullptr) {
        return 0;
    }
    if (pConfiguration->IsNonPartTrackingMode()) {
        return 1;
    }
    if (pConfiguration->IsAuditingMode()) {
        return 4;
    }
    return pConfiguration->IsPartTrackingMode() ? 3 : 0;
}

// A message that cannot go out now is dropped; nothing is queued or tried again.
void WeldProcessing::send(Quorvantine::QuorvantineMessage& message) {
    if (pSink->CanSend()) {
        pSink->Send(message);
    }
}

void WeldProcessing::ReceiveAnSPIMessage(int size, const uint8_t* pdata, bool suppress_these) {
    // The packet is not read at all. The weld closes as a forced false arc: its report goes out
    // with the FALSE_ARC id, but without the advanced report and without reaching part tracking.
    if (suppress_these) {
        WMMWeldEndProcessing(true);
        return;
    }
    // An unknown size is logged, not refused. Its index still counts, sendRealTimeData sends
    // nothing for it, and the feature step accepts it if it is at least as long as a 1 kHz packet.
    if (size != Quorvantine::kRawPacketSize1kHz && size != Quorvantine::kRawPacketSize10kHz) {
        KLOG_ERROR("ERROR: WeldProcessing::ReceiveASPIMessage - packet size {} not recognized", size);
    }
    // Without its index a block says nothing about the weld.
    if (pdata == nullptr || size < 4) {
        return;
    }
    const uint16_t index = Quorvantine::UnpackUint16(pdata + 2);

    // Index 1 opens the carrier's weld and 0xFFFF closes it. These two counters are cleared here
    // and not in ResetWeldAccumulation, so packets that come ahead of the machine's weld start
    // still count for this weld.
    if (index == 1) {
        numberOfSpiPacketsBeforeApiPacketsForCurrentWeld = 0;
        numberOfSpiPacketsDroppedForCurrentWeld = 0;
        if (isSPDevice()) {
            Quorvantine::QuorvantineMessage_WeldStartEnd start(Quorvantine::WeldStart, 0, 0, 0);
            send(start);
        }
    }
    if (realTimeDataOn()) {
        sendRealTimeData(size, pdata);
    }
    if (!isSPDevice()) {
        WMMInProcessProcessing(size, pdata);
    }
    // Overwritten by each packet, so at the machine's weld end it holds the arrival of the last
    // one, from which the end delay is measured.
    spiEndWeldTime = mClocks.monotonicNow();
    // The closing packet carries 0xFFFF instead of its number, so the count comes from the packet
    // before it: after packet 57 the weld has 58.
    if (index == 0xFFFF && isSPDevice()) {
        Quorvantine::QuorvantineMessage_WeldStartEnd end(Quorvantine::WeldEnd, 0, 0,
                                                         static_cast<uint32_t>(lastPacketIndex) + 1);
        send(end);
    }
    // When no trace sample is found, traceAt returns a default one, and the packet counts as ahead
    // of the machine's data. A found sample with wire speed 0 counts the same way.
    if (traceAt(index).wireFeedSpeed == 0.0) {
        ++numberOfSpiPacketsBeforeApiPacketsReceivedSinceStartup;
        saturatingIncrement(numberOfSpiPacketsBeforeApiPacketsForCurrentWeld);
    }
    if (index == 0xFFFF) {
        std::printf("Number of Spi packets before Api packets since startup: %" PRIu32 "\n",
                    numberOfSpiPacketsBeforeApiPacketsReceivedSinceStartup);
    }
    // Must stay last: for index 0xFFFF, both the packet count above and traceAt need the index of
    // the packet before.
    lastPacketIndex = index;
}

// A 10 kHz packet goes out as five reports, the last one starting at byte 4 + 4 x 812 = 3252. A
// size that matches neither rate sends nothing.
void WeldProcessing::sendRealTimeData(int size, const uint8_t* pdata) {
    const uint8_t rate = pConfiguration->GetRawDataSampleRate();
    if (size == Quorvantine::kRawPacketSize1kHz) {
        Quorvantine::QuorvantineMessage_RealTimeDataReport report(0, 0, rate, kRealTimeBlockSize1kHz, pdata + 4);
        send(report);
    } else if (size == Quorvantine::kRawPacketSize10kHz) {
        for (int block = 0; block < kRealTimeBlocks10kHz; ++block) {
            Quorvantine::QuorvantineMessage_RealTimeDataReport report(
                0, 0, rate, kRealTimeBlockSize10kHz, pdata + 4 + block * kRealTimeBlockSize10kHz);
            send(report);
        }
    }
}

Kelvane::ModuleWeldDataReceiver::TraceSample WeldProcessing::traceAt(uint16_t index) const {
    // Packet i closes the weld's tenth i (the last one follows the one before it); the carrier's
    // weld starts its configured pre-weld tenths before the machine's arc does.
    const unsigned tenth = index == 0xFFFF ? static_cast<unsigned>(lastPacketIndex) + 1 : index;
    const unsigned preWeld = pConfiguration != nullptr ? pConfiguration->GetpreWeldDataTenthSeconds() : 0;
    // Subtracting half a tenth aims at the middle of the tenth, in seconds of the machine's weld.
    // With 2 pre-weld tenths, packet 8 gives (8 - 0.5 - 2) / 10 = 0.55 s, and packet 1 gives -0.15
    // s. Computing in double lets the pre-weld part go negative instead of wrapping as unsigned.
    const double place = (static_cast<double>(tenth) - 0.5 - preWeld) / 10.0;
    Kelvane::ModuleWeldDataReceiver::TraceSample sample;
    if (!pReceiver->GetTraceSampleNear(mMachineWeld, place, sample)) {
        sample = {};
    }
    return sample;
}

void WeldProcessing::WMMInProcessProcessing(int size, const uint8_t* pdata) {
    // A block shorter than the 1 kHz packet is not one: the window moves on, nothing is read.
    const bool whole = pdata != nullptr && size >= Quorvantine::kRawPacketSize1kHz;
    FeatureMargins margins{};
    ComputeMargins(whole ? size : 0, whole ? pdata : nullptr, pWeldLimits, weldSettings.IsMonitoringDisabled(),
                   marginWindow, margins);
    if (!whole) {
        return;
    }
    const Quorvantine::RawDataPacket packet(pdata, size);
    // The first two packets feed the margin window but do not count as tenths. Packets 1 to 22
    // plus the closing one therefore make an arc time of 21 tenths, since 0xFFFF passes this test
    // as well.
    if (packet.packetIndex() <= 2) {
        return;
    }
    saturatingIncrement(iFullTenthsReceived);
    const uint32_t t = iFullTenthsReceived;

    FeatureSet features = packet.features();
    // The machine's trace wire speed and gas stand in for the carrier's.
    const Kelvane::ModuleWeldDataReceiver::TraceSample trace = traceAt(packet.packetIndex());
    features.fWireAvg = static_cast<float>(trace.wireFeedSpeed);
    features.fGasAvg = static_cast<float>(trace.gas);
    const uint32_t s = pWeldLimits->GetStartDelayInTenths();
    const unsigned e = pWeldLimits->GetEndDelayInTenths();
    // Keeps the latest tenth of the start delay, or the latest of all without a delay. Weld end
    // falls back on it when no tenth got through the hold-off line.
    if (s == 0 || t <= s) {
        shortWeldFeatures = features;
    }
    if (t > s) {
        // A tenth reaches the report once e later tenths have arrived; with e = 0 at once.
        featureHoldOff.push(features);
        // With s = 3 and e = 2, tenth 4 enters first and leaves when tenth 6 makes the line three
        // long. The last e tenths are still waiting at weld end and are discarded by
        // clearWeldLines, which is how the end delay stays out of the report.
        while (featureHoldOff.size() > e) {
            ++totalAccumulated;
            AccumulateAFeatureSet(totalAccumulated, featureHoldOff.pop(), weldReportBody);
        }
        // Margins wait in a line of their own under the same rule, so their maxima cover the same
        // tenths as the features.
        marginHoldOff.push(margins);
        while (marginHoldOff.size() > e) {
            KeepMarginMaxs(marginHoldOff.pop(), weldReportBody.MarginMaxs);
        }
    }
    // Stays all zero during the start delay or with monitoring disabled, and is still reported and
    // stored that way.
    FeatureFaults faults{};
    if (!weldSettings.IsMonitoringDisabled() && t > s) {
        ApplyLimits(pWeldLimits, pConfiguration != nullptr ? pConfiguration->GetGlobalDisableForWeldReport() : 0,
                    features, margins, faults);
    }
    if (featureSetsOn()) {
        sendFeatureSetReports(features, margins, faults, trace);
    }
    // Each counted tenth adds one entry, so entry i belongs to tenth i + 1. The end delay does not
    // hold this list back; SummarizeWeldFaults receives the whole of it together with the limits.
    faultSamples.push_back(faults);
}

void WeldProcessing::sendFeatureSetReports(const FeatureSet& features, const FeatureMargins& margins,
                                           const FeatureFaults& faults,
                                           const Kelvane::ModuleWeldDataReceiver::TraceSample& trace) {
    uint8_t faultBytes[kFeatureFaultsSize];
    uint8_t featureBytes[kFeatureSetSize];
    uint8_t marginBytes[kFeatureMarginsSize];
    packFaults(faults, faultBytes);
    packFeatureSet(features, featureBytes);
    packMargins(margins, marginBytes);
    // The ids are those taken at weld start, so a change in part tracking during the weld does not
    // show up in its reports.
    Quorvantine::QuorvantineMessage_FeatureSetReport report(PartID, WeldID, pWeldLimits->GetMode(),
                                                            kFeatureFaultsSize, faultBytes, kFeatureSetSize,
                                                            featureBytes, kFeatureMarginsSize, marginBytes);
    send(report);
    Quorvantine::QuorvantineMessage_AdvancedFeatureSetReport advanced(PartID, WeldID);
    advanced.AddFeatureEntry(Quorvantine::HEAT_INPUT, static_cast<float>(trace.heat));
    advanced.AddFeatureEntry(Quorvantine::MOTOR_CURRENT, static_cast<float>(trace.motor));
    send(advanced);
}

// Runs at both ends of a weld. Tenths left in the hold-off lines would otherwise be popped into
// the next weld's report.
void WeldProcessing::clearWeldLines() {
    marginWindow.Clear();
    featureHoldOff.clear();
    marginHoldOff.clear();
    faultSamples.clear();
}

void WeldProcessing::ResetWeldAccumulation() {
    iFullTenthsReceived = 0;
    totalAccumulated = 0;
    ClearWeldReportBody(weldReportBody);
    ClearFeatureSet(shortWeldFeatures);
    clearWeldLines();
}

// The order matters: clearing the report body after the settings were taken would wipe the ids,
// time stamp, commands and label just stored in it.
void WeldProcessing::WMMWeldStartProcessing() {
    ResetWeldAccumulation();
    TakeWeldStartSettings();
}

// Settles the weld's ids and settings first and copies them into the report body afterwards. The
// ignore switch overrules every mode; otherwise mode 1 uses fixed ids with monitoring off, and the
// other modes copy part tracking's settings, or take defaults when there are none.
void WeldProcessing::TakeWeldStartSettings() {
    PartID = pPartTracking != nullptr ? pPartTracking->GetCurrentPartID() : 0;
    WeldID = pPartTracking != nullptr ? pPartTracking->GetCurrentWeldID() : 0;
    const bool ignoreWelds = pDeviceStatus != nullptr && pDeviceStatus->IsIgnoreWeldsOn();
    bool ignore = false;
    if (operationalMode() == 1) {
        PartID = 1;
        WeldID = Quorvantine::EXTRA;
        if (ignoreWelds) {
            ignore = true;
        } else {
            weldSettings.SetDefaults();
            weldSettings.SetWeldID(WeldID);
            weldSettings.SetMonitoringDisabled(true);
        }
    } else {
        WeldSettings* current = pPartTracking != nullptr ? pPartTracking->GetWeldSettingsForTheCurrentWeld() : nullptr;
        if (ignoreWelds) {
            ignore = true;
        } else if (current == nullptr) {
            weldSettings.SetDefaults();
            weldSettings.SetWeldID(WeldID);
        } else {
            // A failed copy or a differing id is only logged. The weld goes on, and the report
            // keeps the id from part tracking.
            if (!weldSettings.CopyFrom(current)) {
                KLOG_ERROR("WeldProcessing::WMMWeldStartProcessing - Unable to Copy WeldSettings for PartID (" +
                           std::to_string(PartID) + ") and WeldID (" + std::to_string(WeldID) + ")");
            }
            if (WeldID != weldSettings.GetWeldID()) {
                KLOG_ERROR("WeldProcessing::WMMWeldStartProcessing - Loaded WeldID (" +
                           std::to_string(weldSettings.GetWeldID()) + ") is not equal to Part Tracking ID (" +
                           std::to_string(WeldID) + ")");
            }
        }
    }
    // Applied after the mode's own choice so that it replaces whatever was set there. PartID keeps
    // its value; only the weld id becomes IGNORE.
    if (ignore) {
        WeldID = Quorvantine::IGNORE;
        weldSettings.SetDefaults();
        weldSettings.SetWeldID(Quorvantine::IGNORE);
        weldSettings.SetMonitoringDisabled(true);
    }
    // Fetched again because the settings have just been replaced; the fields below and the packet
    // handling read the limits through this pointer.
    pWeldLimits = weldSettings.GetWeldLimitsPointer();

    setReportTime(mClocks.wallNow(), weldReportBody);
    TakeMachineStartValues();

    weldReportBody.PartID = PartID;
    weldReportBody.WeldID = WeldID;
    const uint8_t activeSensors = pConfiguration != nullptr ? pConfiguration->GetActiveSensors() : 0;
    // The top bit marks a weld with monitoring disabled: sensors 0x0F go out as 0x8F.
    weldReportBody.ActiveSensors =
        static_cast<uint8_t>(activeSensors | (weldSettings.IsMonitoringDisabled() ? 0x80 : 0));
    weldReportBody.GlobalDisable = pConfiguration != nullptr ? pConfiguration->GetGlobalDisableForWeldReport() : 0;
    weldReportBody.Mode = pWeldLimits->GetMode();
    weldReportBody.StartDelay = pWeldLimits->GetStartDelayInTenths();
    weldReportBody.EndDelay = pWeldLimits->GetEndDelayInTenths();
    packWeldLabel();

    if (pDeviceStatus != nullptr) {
        pDeviceStatus->SetCurrentWeldID(WeldID);
    }
    // Comes after the ignore rule so that the announced weld id is the final one.
    if (pSink->CanSend()) {
        uint8_t body[3];
        const int length = PackButtonReportMessageBody(kWeldStartButton, WeldID, body);
        Quorvantine::QuorvantineMessage_ButtonReport button(static_cast<uint16_t>(length), body);
        pSink->Send(button);
    }
}

void WeldProcessing::TakeMachineStartValues() {
    const Kelvane::ModuleWeldDataReceiver::StartValues start = pReceiver->GetWeld(mMachineWeld).start;
    const int slot = start.activeMemorySlotId;
    const bool rightHandSide = start.isActiveMemorySlotRightHandSide;
    weldReportBody.TorchID = static_cast<uint8_t>(rightHandSide ? 2 : 1);
    // The report keeps the low byte of the slot, while the device slots below get the full number.
    // Without device slots the program name is packed empty.
    weldReportBody.ProgramNumber = static_cast<uint8_t>(slot);
    std::string programName;
    if (pDeviceSlots != nullptr) {
        pDeviceSlots->SetLastActiveSlotNumber(slot, rightHandSide);
        programName = pDeviceSlots->GetSlotProgramName(slot, rightHandSide);
    }
    PackAString(programName, sizeof weldReportBody.ProgramName, weldReportBody.ProgramName);
    // The fraction is cut before the word conversion, so a command of 24.9 goes out as 24 and not
    // 25.
    weldReportBody.VoltsCommand = commandWord(start.commandVolts);
    weldReportBody.ArcLengthCommand = commandWord(start.commandArcLength);
    weldReportBody.InductanceCommand = commandWord(start.commandArcControl);
    weldReportBody.WFSCommand = commandWord(start.commandWireFeedSpeed);
    if (pDeviceSlots != nullptr) {
        pDeviceSlots->SetLastCommands(weldReportBody.VoltsCommand, weldReportBody.WFSCommand,
                                      weldReportBody.ArcLengthCommand);
    }
}

// Packed at weld start and again at weld end, so an override set during the weld still reaches the
// report.
void WeldProcessing::packWeldLabel() {
    PackAString(weldLabelOverride.empty() ? weldSettings.GetWeldLabel() : weldLabelOverride,
                sizeof weldReportBody.WeldLabel, weldReportBody.WeldLabel);
}

// Closes the weld in a fixed order: ids, false-arc decision, duration and deposition limits,
// features, fault summary, then sending. The false-arc decision has to precede the judging, which
// it switches off, and the body must be complete before it is packed.
void WeldProcessing::WMMWeldEndProcessing(bool force_false_arc) {
    const Kelvane::DateTime now = mClocks.monotonicNow();
    const Kelvane::DateTime delay = Kelvane::DateTime::GetDifference(now, spiEndWeldTime);
    const Kelvane::Timespec64& d = delay.getTime();
    // Seconds are tested first because tv_nsec holds only the fraction: a delay of 1.002 s has
    // just 2 ms there.
    if (d.tv_sec > 0 || (d.tv_sec == 0 && d.tv_nsec > kLargeEndDelayNs)) {
        KLOG_ERROR(
            "Large delay between SPI weld end and API weld end. (NOTE - if this value is > the last weld's duration, "
            "this could be due to 'SPI Transfer ERROR - Time Out without __END_OF_WELD__ flag.'. Check nearby log "
            "entries to verify.) Time difference: {}",
            delay.ToSecondsAndMicroString());
    }
    setReportTime(mClocks.wallNow(), weldReportBody);

    WeldReportBody& body = weldReportBody;
    // One snapshot: a queue that moves on meanwhile cannot mix another weld's values in.
    const Kelvane::ModuleWeldDataReceiver::WeldValues machine = pReceiver->GetWeld(mMachineWeld);
    const int process = machine.start.processId;
    const int alloy = machine.start.alloyId;
    const int wireType = machine.start.wireType;
    const int wireSize = machine.start.wireSize;
    const int gas = machine.start.gasId;
    // An id of -1 goes out as 255. The checks below use the full ints, since a packed byte can no
    // longer be negative.
    body.WeldProcessID = identifierByte(process);
    body.AlloyID = identifierByte(alloy);
    body.WireType = identifierByte(wireType);
    body.WireSize = identifierByte(wireSize);
    body.GasID = identifierByte(gas);
    if (alloy < 1) {
        KLOG_ERROR("AlloyId in weld report for weld {} is {}, may show as 'Unknown' or similar.", body.WeldID,
                   body.AlloyID);
    }
    if (wireType < 0) {
        KLOG_ERROR("WireType in weld report for weld {} is {}, may show as 'None' or similar.", body.WeldID,
                   body.WireType);
    }
    if (wireSize < 0) {
        KLOG_ERROR("WireSize in weld report for weld {} is {}, may show as 'Unknown' or similar.", body.WeldID,
                   body.WireSize);
    }
    if (gas < 0) {
        KLOG_ERROR("GasID in weld report for weld {} is {}, may show as 'Unknown' or similar.", body.WeldID,
                   body.GasID);
    }

    body.ArcTime = iFullTenthsReceived;
    body.WireDeposition = static_cast<float>(machine.end.totalDeposition);
    // Replaces the ids packed above and must come before the limit checks, which then see a
    // deposition of 0.
    if (body.WeldProcessID == kProcessCarbonArc) {
        std::printf("Inside WMMWeldEndProcessing(): carbon arc mode. overriding weld process info\n");
        KLOG_INFO("Inside WMMWeldEndProcessing(): carbon arc mode. overriding weld process info");
        body.AlloyID = 20;
        body.WireType = 4;
        body.WireSize = 11;
        body.GasID = 18;
        body.WireDeposition = 0;
    }

    bool falseArc = force_false_arc;
    // The weld's own false-arc setting replaces the global one; the two are not combined. The
    // length is inclusive: with 5, a weld of 5 tenths is a false arc and one of 6 is not.
    if (!falseArc) {
        if (weldSettings.IsIndividualFalseArcEnabled()) {
            falseArc = body.ArcTime <= weldSettings.GetIndividualFalseArcLength();
        } else {
            falseArc = pConfiguration != nullptr && pConfiguration->IsGlobalFalseArcEnabled() &&
                       body.ArcTime <= pConfiguration->GetGlobalFalseArcLength();
        }
    }
    const uint8_t mode = operationalMode();
    const bool judged = !weldSettings.IsMonitoringDisabled() && mode != 4;
    bool recheckDuration = false;
    bool recheckDeposition = false;
    if (falseArc) {
        // Only the report's id changes. The member WeldID keeps the original, which the advanced
        // report below still uses.
        body.WeldID = Quorvantine::FALSE_ARC;
    } else if (judged) {
        const bool durationsOff = pConfiguration != nullptr && pConfiguration->AreDurationsGlobalDisabled();
        const bool depositionOff = pConfiguration != nullptr && pConfiguration->AreDepositionGlobalDisabled();
        if (!durationsOff && weldSettings.IsDurationTestingEnabled()) {
            // Tenths over 10.0f, as part tracking judges joints: 21 tenths are exactly 2.1 s.
            const float seconds = static_cast<float>(body.ArcTime) / 10.0f;
            // A duration equal to a limit passes. With limits of 2.0 and 3.0 s, 19 tenths set the
            // below bit, while 20 and 30 set none.
            if (weldSettings.GetMinDurationLimit() > seconds) {
                body.Faults.bProcessDeviationMSB |= FaultBit::kPDDurationBelow;
            }
            if (weldSettings.GetMaxDurationLimit() < seconds) {
                body.Faults.bProcessDeviationMSB |= FaultBit::kPDDurationAbove;
            }
            // Set whenever the test was made, whether or not it found a fault; it goes to part
            // tracking with the limits.
            recheckDuration = true;
        }
        if (!depositionOff && weldSettings.IsDepositionTestingEnabled()) {
            if (weldSettings.GetMinDepositionLimit() > body.WireDeposition) {
                body.DepositionError |= 0x02;
            }
            if (weldSettings.GetMaxDepositionLimit() < body.WireDeposition) {
                body.DepositionError |= 0x01;
            }
            recheckDeposition = true;
        }
    }

    // No tenth got past the start and end delays, so the saved tenth is entered as the only one
    // and the features are finished with a count of 1 instead of 0.
    if (totalAccumulated < 1) {
        AccumulateAFeatureSet(1, shortWeldFeatures, body);
        FinishWeldReportBodyFeatures(1, body);
    } else {
        FinishWeldReportBodyFeatures(totalAccumulated, body);
    }

    // These values go to part tracking when the weld is a false arc or is not judged.
    uint8_t spPercentage = 100;
    uint8_t saPercentage = 100;
    if (!falseArc && judged) {
        SummarizeWeldFaults(faultSamples.data(), faultSamples.size(), *pWeldLimits, body);
        spPercentage = pWeldLimits->GetSPFaultPercentage();
        saPercentage = pWeldLimits->GetSAFaultPercentage();
    }
    packWeldLabel();

    // Falling short of a minimum is not held against a joint weld or a last-weld match, and no
    // error action is reported for it here. The above-maximum bits stay: duration bits 0x0C become
    // 0x04.
    if (weldSettings.IsJointSetting() || (pDeviceStatus != nullptr && pDeviceStatus->IsLastWeldAMatch(body.WeldID))) {
        body.Faults.bProcessDeviationMSB &= static_cast<uint8_t>(~FaultBit::kPDDurationBelow);
        body.DepositionError &= static_cast<uint8_t>(~0x02);
    } else if (pActions != nullptr) {
        pActions->ActionReportWeldErrors(false, body);
    }

    body.NumberOfSpiPacketsBeforeApiCount = numberOfSpiPacketsBeforeApiPacketsForCurrentWeld;
    body.ApiPacketsDroppedCount = saturateToWord(machine.end.numberOfPacketsDropped);
    // Read from the clock again, so it also contains the time spent in this function up to here.
    body.SpiApiWeldEndDelayMs =
        saturateToWord(Kelvane::DateTime::GetDifferenceMilliseconds(mClocks.monotonicNow(), spiEndWeldTime));
    body.SpiPacketDroppedCount = numberOfSpiPacketsDroppedForCurrentWeld;
    std::printf("start packet count:...... %u\n", static_cast<unsigned>(body.NumberOfSpiPacketsBeforeApiCount));
    std::printf("dopped api packet count:. %u\n", static_cast<unsigned>(body.ApiPacketsDroppedCount));
    std::printf("weld end delay ms:....... %u\n", static_cast<unsigned>(body.SpiApiWeldEndDelayMs));
    std::printf("dropped spi packet count: %u\n", static_cast<unsigned>(body.SpiPacketDroppedCount));

    if (pSink->CanSend()) {
        uint8_t packed[kWeldReportBodySize];
        PackWeldReportMessageBody(body, packed);
        Quorvantine::QuorvantineMessage_WeldReport report(kWeldReportBodySize, packed);
        pSink->Send(report);
        // A weld that is a false arc by its length still gets this report; only a forced one goes
        // without.
        if (!force_false_arc) {
            // The weld's last sample.
            const Kelvane::ModuleWeldDataReceiver::TraceSample last =
                machine.trace.empty() ? Kelvane::ModuleWeldDataReceiver::TraceSample{} : machine.trace.back();
            Quorvantine::QuorvantineMessage_AdvancedFeatureWeldReport advanced(PartID, WeldID);
            advanced.AddFeatureEntry(Quorvantine::HEAT_INPUT, static_cast<float>(last.heat));
            advanced.AddFeatureEntry(Quorvantine::MOTOR_CURRENT, static_cast<float>(last.motor));
            pSink->Send(advanced);
        }
    }
    // Independent of the link: part tracking receives the weld even when no report could be sent.
    // A false arc by length arrives here too, under its FALSE_ARC id.
    if ((mode == 3 || mode == 4) && !force_false_arc && pPartTracking != nullptr) {
        pPartTracking->ReceiveAWeld(body, weldSettings.IsJointSetting(), recheckDuration,
                                    weldSettings.GetMinDurationLimit(), weldSettings.GetMaxDurationLimit(),
                                    recheckDeposition, weldSettings.GetMinDepositionLimit(),
                                    weldSettings.GetMaxDepositionLimit(), spPercentage, saPercentage);
    }
    // Only the lines are emptied; the report body and the tenth counters keep their values until
    // the next reset.
    clearWeldLines();
}

// Counts toward the carrier weld whose packet 1 came last; the total goes into the report at weld
// end.
void WeldProcessing::IncementSpiPacketDroppedCount() { saturatingIncrement(numberOfSpiPacketsDroppedForCurrentWeld); }
