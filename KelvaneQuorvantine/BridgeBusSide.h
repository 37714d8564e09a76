#pragma once
// The bridge's side of the event bus: the sixteen channels it subscribes, what each handler does
// with the device state, and its answers to "req_sink_status" and "req_is_process_go".
//
// Every handler but "power_down_status" is deferred: it runs on the main thread when the main
// loop (or the start gate) runs the client's deferred handlers, so it may touch the device
// state without locks. "power_down_status" runs on the bus receive thread: it only writes the
// atomic powering-down flag and asks the process to stop.

#include <atomic>
#include <functional>
#include <string>

#include "EventTypes.h"

class DeviceConfiguration;
class DeviceSlots;
class DeviceStatus;
namespace Kelvane {
class EventClient;
}
namespace Quorvantine {
class QuorvantineActions;
class QuorvantineInterface;
}

// The process state the bus side shares with the main loop.
struct BridgeProcessState {
    // The start gate: published on "process_go_request", opened by "process_go".
    Kelvane::ProcessGo processIsGoing;
    // Set from the bus receive thread; read by the weld data pump.
    std::atomic<bool> isPoweringDown{false};
    // The power source connected or went away; the main loop handles it and clears this.
    bool newTarrowindConnectionEvent = false;
};

struct BusSideContext {
    DeviceStatus& deviceStatus;
    DeviceSlots& deviceSlots;
    DeviceConfiguration& deviceConfiguration;
    BridgeProcessState& state;
    // The hub whose actions the handlers start; null: none are started.
    Quorvantine::QuorvantineActions* hub = nullptr;
    // The PC link, for its connection count; may be null (then no PC counts as connected).
    // With a hub, configureEventClient installs the link's connect and disconnect handlers.
    Quorvantine::QuorvantineInterface* link = nullptr;
    // Asks the process to stop (the skeleton's stop request in the program).
    std::function<void()> requestStop;
    // The build description read for the carrier's versions (a device path).
    std::string buildVersionFile = "/BuildVersion/BuildVersion";
};

// Subscribes the sixteen channels in their order; a failure is reported and the rest are still
// subscribed. The context must outlive the client's handlers.
void configureEventClient(Kelvane::EventClient& client, BusSideContext& context);

// Publishes "sink_status": the bridge is the sink "quorvantine", connected while the link has a PC.
void publishSinkStatus(Kelvane::EventClient& client, const Quorvantine::QuorvantineInterface* link);

// The handlers, one per channel (each also reachable through the client).
namespace BridgeBusHandlers {
void onReqSinkStatus(Kelvane::EventClient& client, BusSideContext& context);
void onPowerSourceConnection(BusSideContext& context, Kelvane::PowerSourceConnection& message);
void onDeviceIdentity(BusSideContext& context, Kelvane::DeviceIdentity& message);
// A ready library is loaded; one that changed goes to a connected PC again (with a hub).
void onWeldLibraryReport(BusSideContext& context, Kelvane::WeldProcessLibraryReport& message);
void onGlobalMemorySlotReply(BusSideContext& context, Kelvane::GlobalMemorySlotDownload& message);
void onCarrierInfo(BusSideContext& context, Kelvane::CarrierInfo& message);
void onPowerDownStatus(BusSideContext& context, Kelvane::PowerDownStatus& message);
}  // namespace BridgeBusHandlers

// The kernel and SDK versions of the build description ("Unknown" where missing).
struct BuildVersions {
    std::string kernel = "Unknown";
    std::string sdk = "Unknown";
};
BuildVersions ReadBuildVersions(const std::string& path);
