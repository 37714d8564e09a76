#pragma once
// The process-wide objects that the PC message receivers, the hub's actions and the PC handler
// table work on, gathered in one place: the program builds one context from its global objects
// at start-up; a test builds a fresh one from objects of its own.
//
// Nothing here is owned: every referenced object outlives the context. Main thread only, like
// everything that uses it.

#include <chrono>

class ADAMInterface;
class DeviceConfiguration;
class DeviceSlots;
class DeviceStatus;
class PartSettings;
class PartTracking;
class RtaInterface;
class SettingsRepository;
class WeldProcessing;

namespace Quorvantine {

class QuorvantineInterface;

// The main loop's flags (the program's g_UploadDeviceIdentity, g_UploadWeldLibrary,
// g_UploadAllMemorySlots, g_SendStatusReport, g_StatusReportSenderFd, tLastStatusRequestTime and
// g_SmartPartDownloadInProgress): set by the handlers, cleared by the main loop once the work
// is done.
struct MainLoopFlags {
    bool UploadDeviceIdentity = false;
    bool UploadWeldLibrary = false;
    bool UploadAllMemorySlots = false;
    bool SendStatusReport = false;
    int StatusReportSenderFd = -1;
    std::chrono::steady_clock::time_point tLastStatusRequestTime{};
    bool SmartPartDownloadInProgress = false;
};

struct BridgeContext {
    DeviceStatus& deviceStatus;
    DeviceSlots& deviceSlots;
    DeviceConfiguration& deviceConfiguration;
    SettingsRepository& settingsRepository;
    PartSettings& currentPartSettings;  // the selected part
    PartSettings& receivePartSettings;  // the part being downloaded
    PartTracking& partTracking;
    WeldProcessing& weldProcessing;
    ADAMInterface& adamInterface;
    RtaInterface& eipInterface;
    MainLoopFlags& flags;
    // The PC link, for its connection count and the alive time; may be null (no PC side).
    QuorvantineInterface* link = nullptr;
};

class QuorvantineActions;

// The main loop's upload step: at most one message, of the first upload pending (device
// identity, once the machine gave it; weld library; memory slots); a flag is cleared when its
// upload is complete.
void RunUploadStep(BridgeContext& context);

// Wires the context's objects to one another and to the hub's actions, as the program runs
// them: the device status sees part tracking and resets alarms through the hub; part tracking
// works on the device status, the slot mirror, the selected part and the hub; the slot mirror
// reports with the device status; weld processing reads the configuration and hands its welds
// to part tracking and its faults to the hub; both bridges read the configuration and start the
// hub's actions. The PC link, the bus client, weld processing's device status and clocks are set
// by their owners.
void WireBridgeContext(BridgeContext& context, QuorvantineActions& actions);

}  // namespace Quorvantine
