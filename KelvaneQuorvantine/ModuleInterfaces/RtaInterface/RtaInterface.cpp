/*
 * Turns the reports of the RTA gateway process into hub actions and status reports. SetEventClient
 * brings the bridge to life: it subscribes the handlers, starts the heartbeat thread and asks for
 * the current data. Each data report then passes through UpdateState, which replaces the shared
 * state and hands the earlier inbound image to PerformInputAction, where edges run hub actions
 * through the base's RunAction. Without a device configuration the bridge counts as disabled and
 * no input action runs. The heartbeat thread raises a flag that ServiceHeartbeat turns into a
 * write on the main thread.
 */
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"

#include <cstdio>
#include <cstring>

#include "Common/Helper/CommonTimeFunctions.h"
#include "Common/RTADataConverter.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BridgeActions.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ModuleStatusReports.h"
#include "SystemPaths.h"

// The heartbeat thread is set up here but not started; SubscribeChannels starts it. It is declared
// after the atomics it uses, so they exist before it does and are destroyed after it.
RtaInterface::RtaInterface(std::chrono::milliseconds heartbeatTick)
    : mNowMs(GetCurrentTimeSinceEpochInMilliseconds),
      mHeartbeatThread("RtaHeartbeat", heartbeatTick, [this] { OnHeartbeatTick(); }) {}

// The thread touches only the two atomics; stopping it first keeps it off a dying object.
RtaInterface::~RtaInterface() { mHeartbeatThread.stop(); }

// A null client is stored and nothing else happens. When the connection fails, the client stays
// stored but has no subscriptions from this call, and the method has to be called again to get
// them.
void RtaInterface::SetEventClient(Kelvane::EventClient* inClient) {
    eventClient = inClient;
    if (eventClient == nullptr) {
        return;
    }
    if (!eventClient->IsConnected()) {
        eventClient->Connect(Kelvane::systemPath(Kelvane::kDefaultBusSocketPath));
    }
    // Asked again because Connect's own result is not looked at; subscribing goes ahead on a live
    // connection only.
    if (!eventClient->IsConnected()) {
        KLOG_CRITICAL("RtaInterface -- SetEventClient() failed, event client is not connected.");
        return;
    }
    SubscribeChannels();
}

void RtaInterface::SubscribeChannels() {
    using Kelvane::KelvaneDataTypeBase;
    // Dereferences eventClient unchecked, relying on SetEventClient having tested it for null.
    auto subscribe = [this](const char* channel, Kelvane::EventCallback handler,
                            const KelvaneDataTypeBase& prototype) {
        return SubscribeDeferred(*eventClient, channel, std::move(handler), prototype);
    };
    // One handler serves both the unsolicited data and the reply to the request below, so the
    // first image takes the same path as later ones. The cast is valid because both channels are
    // subscribed with an RtaModuleData prototype; the two types must be changed together.
    auto onData = [this](void*, KelvaneDataTypeBase* payload, int, void*) {
        UpdateState(*static_cast<Kelvane::RtaModuleData*>(payload));
    };
    subscribe("rta_module_data", onData, Kelvane::RtaModuleData());
    subscribe("rta_module_data_reply", onData, Kelvane::RtaModuleData());
    subscribe(
        "rta_module_socket_connection_status_reply",
        [this](void*, KelvaneDataTypeBase* payload, int, void*) {
            OnSocketConnectionStatus(
                static_cast<int>(static_cast<Kelvane::SocketConnectionStatus*>(payload)->get_Errno()));
        },
        Kelvane::SocketConnectionStatus());
    // Replaces the ADAM bridge's handler of the channel on a shared client.
    subscribe(
        "sink_status",
        [this](void*, KelvaneDataTypeBase* payload, int, void*) {
            auto* status = static_cast<Kelvane::SinkStatus*>(payload);
            OnSinkStatus(status->get_sinkName(), status->get_connected());
        },
        Kelvane::SinkStatus());
    const int last = subscribe(
        "rta_module_process_settings_reply",
        [this](void*, KelvaneDataTypeBase* payload, int, void*) {
            OnProcessSettingsReply(static_cast<Kelvane::ProcessSettings*>(payload)->get_IsProcessEnabled());
        },
        Kelvane::ProcessSettings());
    // A second SetEventClient subscribes again but must not start the running thread twice. If
    // start() reports failure the flag stays false, and the next call tries again.
    if (!mHeartbeatStarted) {
        mHeartbeatStarted = mHeartbeatThread.start();
    }
    // The request goes out after the subscriptions, so a handler is already in place when the
    // answer arrives.
    if (last == 0) {
        // EipGateway answers on "rta_module_data_reply".
        Kelvane::RtaModuleDataRequest request;
        eventClient->Publish("rta_module_data_request", request);
    }
}

// A missing configuration reads as disabled, which also shields the input actions: they use
// pdeviceConfiguration without a check of their own and are reached from UpdateState only when
// this returns true.
bool RtaInterface::GetIsEnabled() {
    if (pdeviceConfiguration == nullptr) {
        KLOG_CRITICAL("RtaInterface -- GetIsEnabled() failed, pdeviceConfiguration is a nullptr.");
        return false;
    }
    return pdeviceConfiguration->IsRTAInterfaceEnabled();
}

// The configuration is consulted before the link, so a disabled bridge reports
// NOT_ENABLED_FOR_OPERATION whatever status was last received.
ModuleInterface::Status RtaInterface::GetInterfaceStatus() {
    if (pdeviceConfiguration == nullptr) {
        KLOG_CRITICAL("RtaInterface -- GetInterfaceStatus() failed, pdeviceConfiguration is a nullptr.");
        return NOT_ENABLED_FOR_OPERATION;
    }
    if (!pdeviceConfiguration->IsRTAInterfaceEnabled()) {
        return NOT_ENABLED_FOR_OPERATION;
    }
    // Every other status, "no data yet" and "not a valid status" included, counts as connected.
    if (state.status == RTADataStatus::RTA_MODULE_INTERFACE_SERVER_IS_DOWN ||
        state.status == RTADataStatus::NO_CLIENT_CONNECTION) {
        return ENABLED_BUT_NOT_CONNECTED;
    }
    return CONNECTED_AND_OPERATIONAL;
}

int RtaInterface::SendStateToQuorvantine() {
    if (pquorvantine == nullptr) {
        KLOG_CRITICAL("RtaInterface -- pquorvantine is a nullptr.");
        return -1;
    }
    // The status is worked out at the moment of sending, so a configuration change shows in the
    // next report even if the gateway has sent nothing new.
    Quorvantine::QuorvantineMessage_RTAModuleStatusReport report(GetInterfaceStatus(), state);
    const int result = pquorvantine->Broadcast_NewFormatMessage(&report);
    if (result != 0) {
        KLOG_ERROR("Failed to broadcast RTA_STATUS_REPORT message, reason -- {}", std::to_string(result));
        std::printf("Failed to broadcast RTA_STATUS_REPORT message, reason: %d\n", result);
    }
    return result;
}

bool RtaInterface::UpdateState(Kelvane::RtaModuleData kelvaneData) {
    // Convert overwrites state in place, so the copy must be taken first; both the edge detection
    // and the status comparison need it.
    const RTAData previous = state;
    RTADataConverter::Convert(kelvaneData, state);
    if (state == previous) {
        return false;
    }
    // The outbound image's changes start nothing; only the inbound edges are actions.
    if (GetIsEnabled()) {
        // By now state holds the new image, even when the bridge is disabled. An input that
        // changed while disabled is therefore already part of the previous image and is not
        // replayed once the bridge is enabled.
        PerformInputAction(previous.input);
    }
    // Outside the enabled check, so the PC application learns of link changes for a disabled
    // bridge too.
    if (state.status != previous.status) {
        RequestStatusReport();
    }
    return true;
}

void RtaInterface::PerformInputAction(const GenericInBoundStruct_t& old) {
    // A report that changed just the status or the outbound image ends here.
    if (state.input == old) {
        return;
    }
    const StateChecker& is = stateChecker;
    // Each step runs its action when its edge is there; a refused action ends the update.
    auto step = [](bool edge, auto&& action) { return !edge || action(); };
    // The && chain fixes the order and stops at the first action returning false. If one report
    // carries a part start and a new weld id, and the configuration forbids starting parts,
    // StartPart returns false and the weld is not selected. The next report is compared with this
    // image, so the skipped change is not seen again unless the input changes once more. Job comes
    // before part and part before weld.
    const bool completed =
        step(is.IsPartStart(old, state), [&] { return StartPart(); }) &&
        step(is.IsPartEnd(old, state), [&] { return EndPart(); }) &&
        step(is.IsWeldFaultReset(old, state), [&] { return ResetWeldFault(); }) &&
        step(is.IsPartFaultReset(old, state), [&] { return ResetPartFault(); }) &&
        step(is.IsPartStringValidToRead(old, state),
             [&] { return SetPartLabel(state.input.GetPartLabel()); }) &&
        step(is.IsTurnIgnoreWeldModeOn(old, state), [&] { return SetIgnoreWeldsOn(); }) &&
        step(is.IsTurnIgnoreWeldModeOff(old, state), [&] { return SetIgnoreWeldsOff(); }) &&
        step(is.IsShouldDisableTrigger(old, state), [&] { return DisableTrigger(); }) &&
        step(is.IsShouldEnableTrigger(old, state), [&] { return EnableTrigger(); }) &&
        step(is.IsJobIdChanged(old, state), [&] { return SelectPartGroup(state.input.JobID); }) &&
        step(is.IsPartIdChanged(old, state), [&] { return SelectPart(state.input.PartID); }) &&
        step(is.IsCurrentWeldIdChanged(old, state), [&] { return SelectWeld(state.input.CurrentWeldID); }) &&
        step(is.IsPartLabelChanged(old, state), [&] { return SetPartLabel(state.input.GetPartLabel()); });
    (void)completed;
}

bool RtaInterface::StartPart() {
    return RunAction(
        pdeviceConfiguration->CanRTAStartPart(), "RTA module start/end part disabled -- didn't START part.",
        "RtaInterface -- StartPart()", [](BridgeActions& hub) { return hub.ActionPartClampOn(); });
}

// Shares the CanRTAStartPart permission with StartPart, so the two can only be allowed or
// forbidden together.
bool RtaInterface::EndPart() {
    return RunAction(pdeviceConfiguration->CanRTAStartPart(),
                     "RTA module start/end part disabled -- didn't END part.", "RtaInterface -- EndPart()",
                     [](BridgeActions& hub) { return hub.ActionPartClampOff(); });
}

// Weld and part fault resets share one permission and one refusal text; the hub action is what
// differs.
bool RtaInterface::ResetWeldFault() {
    return RunAction(
        pdeviceConfiguration->CanRTAResetFault(), "RTA module reset fault disabled -- didn't reset fault.",
        "RtaInterface -- ResetWeldFault()", [](BridgeActions& hub) { return hub.ActionResetWeldAlarm(); });
}

bool RtaInterface::ResetPartFault() {
    return RunAction(
        pdeviceConfiguration->CanRTAResetFault(), "RTA module reset fault disabled -- didn't reset fault.",
        "RtaInterface -- ResetPartFault()", [](BridgeActions& hub) { return hub.ActionResetPartAlarm(); });
}

bool RtaInterface::SelectPart(uint16_t id) {
    return RunAction(
        pdeviceConfiguration->CanRTASelectPart(), "RTA module part select disabled -- didn't to select part.",
        "RtaInterface -- SelectPart()", [id](BridgeActions& hub) { return hub.ActionSelectNewPartID(id); });
}

bool RtaInterface::SelectWeld(uint16_t id) {
    return RunAction(
        pdeviceConfiguration->CanRTASelectWeld(), "RTA module weld select disabled -- didn't to select weld.",
        "RtaInterface -- SelectWeld()", [id](BridgeActions& hub) { return hub.ActionSelectNewWeldID(id); });
}

// No configuration permission applies to this action or to the ones below: allowed is passed as
// true, so the empty refusal text is never logged and false means a missing hub or a hub action
// that failed.
bool RtaInterface::SelectPartGroup(uint16_t id) {
    return RunAction(true, "", "RtaInterface -- SelectPartGroup()",
                     [id](BridgeActions& hub) { return hub.ActionSelectPartGroupId(id); });
}

bool RtaInterface::SetIgnoreWeldsOn() {
    return RunAction(true, "", "RtaInterface -- SetIgnoreWeldsOn()",
                     [](BridgeActions& hub) { return hub.ActionRequestIgnoreWeldOn(); });
}

bool RtaInterface::SetIgnoreWeldsOff() {
    return RunAction(true, "", "RtaInterface -- SetIgnoreWeldsOff()",
                     [](BridgeActions& hub) { return hub.ActionRequestIgnoreWeldOff(); });
}

bool RtaInterface::DisableTrigger() {
    return RunAction(true, "", "RtaInterface -- DisableTrigger()",
                     [](BridgeActions& hub) { return hub.ActionDisableTorchByRTA(); });
}

bool RtaInterface::EnableTrigger() {
    return RunAction(true, "", "RtaInterface -- EnableTrigger()",
                     [](BridgeActions& hub) { return hub.ActionEnableTorchByRTA(); });
}

// The label serves as barcode first and as part label second. If the hub refuses the barcode, the
// label is left alone and false is returned, which ends the input update.
bool RtaInterface::SetPartLabel(const std::string& partLabel) {
    return RunAction(true, "", "RtaInterface -- SetPartLabel()", [&partLabel](BridgeActions& hub) {
        return hub.ActionSetNewPartBarcode(partLabel) && hub.ActionSetNewPartLabel(partLabel);
    });
}

// Callers ignore the result, so without a hub the report is dropped with a critical log and the
// handler carries on.
bool RtaInterface::RequestStatusReport() {
    return RunAction(true, "", "RtaInterface -- status report",
                     [](BridgeActions& hub) { return hub.ActionRequestRTAStatus(); });
}

// A zero error means the gateway's server socket is up. The status report is requested in both
// cases, so recovery reaches the PC application as well as failure.
void RtaInterface::OnSocketConnectionStatus(int error) {
    if (error != 0) {
        KLOG_ERROR("RTA module process unable to start server on given socket port. Errno {} - {}", error,
                   std::strerror(error));
    }
    RequestStatusReport();
}

// A mismatch is logged here and not corrected; the enable is sent again by the heartbeat write,
// which compares processEnabled with the configuration.
void RtaInterface::OnProcessSettingsReply(bool enabled) {
    processEnabled = enabled;
    const bool configured = GetIsEnabled();
    if (processEnabled != configured) {
        KLOG_ERROR("RTA module process enablement not updated. Expected = {}, actual = {}.", configured,
                   processEnabled);
    }
}

void RtaInterface::OnSinkStatus(const std::string& sinkName, bool connected) {
    // Only the sink status the bridge application publishes for the PC application counts.
    if (sinkName != "quorvantine") {
        return;
    }
    // Stored before the enabled check, so the PC link's state is kept up to date while the bridge
    // is disabled and GetQuorvantineConnectionStatus stays current.
    persistantOutputAccumulator.ControlByte1.bit1 = connected ? 1 : 0;
    if (GetIsEnabled()) {
        WriteQuorvantineConnectionGoodBadToRTAModule(connected);
        RequestStatusReport();
    }
}

void RtaInterface::ServiceHeartbeat() {
    // The exchange comes first so that a heartbeat falling due while disabled is consumed rather
    // than sent late after enabling. Reading and clearing in one atomic step keeps a tick arriving
    // in between from being lost. Several due heartbeats merge: a main loop stalled for 25 ticks
    // writes one heartbeat when it resumes.
    if (mHeartbeatDue.exchange(false) && GetIsEnabled()) {
        WriteHeartBeatToRTAModule();
    }
}

// Separate load and store are enough because a single thread advances the counter; the flag is the
// part shared with the main loop.
void RtaInterface::OnHeartbeatTick() {
    uint8_t counter = mHeartbeatCounter.load();
    if (counter >= HEARTBEAT_INTERVAL_SECONDS) {
        counter = 0;
        mHeartbeatDue.store(true);
    }
    // After a wrap this stores 1, not 0, because the current tick counts towards the next
    // interval. From 0 the counter reaches 10 on tick 10, tick 11 raises the flag and stores 1,
    // tick 20 brings it back to 10 and tick 21 raises the flag again, ten ticks later.
    mHeartbeatCounter.store(static_cast<uint8_t>(counter + 1));
}
