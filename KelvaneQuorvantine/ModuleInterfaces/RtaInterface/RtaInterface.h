#pragma once
// The bridge to EipGateway, which serves the RTA gateway module (an industrial fieldbus module).
//
// The bridge keeps the RTA images exactly as EipGateway last reported them, turns edges of the
// inbound image into the hub's actions (part start and end, fault resets, ignore welds, trigger
// disable and enable, part group, part and weld selection, part label), composes outbound images
// for the weld cycle, faults, the clamp, the selections, the operator, the PC link's state and
// raw debug bytes, keeps EipGateway's process enabled as the configuration says, refreshes a
// heartbeat bit every 10 s, and reports the link to the PC application (0x45).
//
// Every outbound write starts from the reported outbound image, applies its own change, and then
// lays the accumulator over it: the fields the bridge itself asserts (see ApplyAccumulator).
//
// Threads: everything runs on the bridge's main thread, the deferred bus handlers included. The
// heartbeat thread only counts ticks and raises an atomic "heartbeat due"; ServiceHeartbeat(),
// called by the main loop on every pass, does the write. So a stuck main loop stops the
// heartbeat, and no state is shared between threads. The thread starts with SetEventClient and
// is stopped and joined by the destructor within a tick.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Common/RTAData/RTAData.h"
#include "Common/Service/CheckIn.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ModuleInterface.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/StateChecker.h"
#include "KelvaneQuorvantine/RtaWeldOutputs.h"

namespace Kelvane {
class RtaModuleData;
}

class RtaInterface : public ModuleInterface, public RtaWeldOutputs {
  public:
    static constexpr uint8_t HEARTBEAT_THREAD_HANDLER_SLEEP_SECONDS = 1;
    static constexpr uint8_t HEARTBEAT_INTERVAL_SECONDS = 10;
    // The largest byte id of WriteDebugOutputByteToRTAModule plus one.
    static constexpr size_t DEBUG_OUTPUT_BYTES = GenericOutBoundStruct_t::ARRAY_MESSAGE_SIZE;

    // The heartbeat thread ticks once per `heartbeatTick` (tests pass a tick that never comes
    // and drive OnHeartbeatTick themselves).
    explicit RtaInterface(std::chrono::milliseconds heartbeatTick =
                              std::chrono::seconds(HEARTBEAT_THREAD_HANDLER_SLEEP_SECONDS));
    ~RtaInterface() override;

    // Connects the client to the bus when it is not connected, subscribes the bridge's five
    // channels (deferred), starts the heartbeat thread and asks EipGateway for its data.
    void SetEventClient(Kelvane::EventClient* inClient);

    bool GetIsEnabled() override;
    Status GetInterfaceStatus() override;
    // The 0x45 report: -1 without a PC link, else the broadcast's result.
    int SendStateToQuorvantine() override;

    // Takes one report of EipGateway; false when nothing changed. While enabled, edges of the
    // inbound image start the hub's actions; a status change is reported to the PC application.
    bool UpdateState(Kelvane::RtaModuleData kelvaneData);

    // Outbound writes: each publishes one image on "rta_module_outbound_data_write" and returns
    // the publish result (-1 without a connected client).
    int WriteWeldStartToRTAModule() override;
    int WriteWeldDataToRTAModule() override;
    int WriteWeldDataToRTAModule(uint16_t averageAmpsInTenths, uint16_t averageVoltsInTenths,
                                 uint16_t averageWireFeedSpeed, uint16_t averageGasFlow,
                                 uint32_t durationInTenths);
    int WriteWeldEndMetricsToRTAModule() override;
    int WriteWeldFaultToRTAModule(uint8_t setPointDeviation, uint8_t depositionError, uint8_t durationError);
    int WritePartFaultToRTAModule(uint8_t msb, uint8_t lsb);
    int WriteResetWeldFaultToRTAModule();
    int WriteResetPartFaultToRTAModule();
    int WriteClampOnOffOutputBitToRTAModule(uint8_t clampOn);
    int WriteIgnoreWeldToRTAModule(bool isIgnore);
    int WritePartIdToRTAModule(uint8_t id);
    int WritePartGroupIdToRTAModule(uint8_t id);
    int WriteWeldIdToRTAModule(uint16_t id);
    int WriteWhoIsLoggedInToRTAModule(bool isLoggedIn, uint8_t quorvantinePersona);
    int WritePartLabelToRTAModule(const std::string& partLabel);
    int WriteQuorvantineConnectionGoodBadToRTAModule(bool good);
    // Sets one byte of the outbound array form; bytes 0 and 14-21 also become the accumulator's.
    // Published without the accumulator. A byte id of 64 or more is refused: -22, nothing sent.
    int WriteDebugOutputByteToRTAModule(uint8_t byteId, uint8_t byteValue);
    // The reported image with the heartbeat bit (ControlByte1 bit 0) inverted; re-sends the
    // enable while EipGateway's differs from the configuration.
    int WriteHeartBeatToRTAModule();
    // Publishes "rta_module_process_settings"; -1 without a connected client.
    int WriteIsEnabledToRTAModule(bool isEnabled);

    // Called by the main loop on every pass: writes the heartbeat when one is due and the
    // bridge is enabled.
    void ServiceHeartbeat();
    // One tick of the heartbeat thread: every HEARTBEAT_INTERVAL_SECONDS-th tick, starting with
    // the 11th, makes a heartbeat due. Any thread.
    void OnHeartbeatTick();

    void CopyOutputStateTo(GenericOutBoundStruct_t& outOutput) const { outOutput.CopyFrom(state.output); }
    // The reported outbound image's label, for the clamp image that follows (at most 32
    // characters; a longer one is ignored).
    void SetOutputPartLabel(const std::string& value) { state.output.SetPartLabel(value); }
    bool GetQuorvantineConnectionStatus() const { return persistantOutputAccumulator.ControlByte1.bit1 != 0; }

    const RTAData& GetState() const { return state; }
    const GenericOutBoundStruct_t& GetAccumulator() const { return persistantOutputAccumulator; }
    bool GetProcessEnabled() const { return processEnabled; }

    // The monotonic clock in milliseconds that times the weld (tests give their own).
    void SetMillisecondClock(std::function<uint64_t()> clock) { mNowMs = std::move(clock); }

  private:
    void SubscribeChannels();
    // Input actions against the older inbound image; the first refused action ends the update.
    void PerformInputAction(const GenericInBoundStruct_t& old);
    bool StartPart();
    bool EndPart();
    bool ResetWeldFault();
    bool ResetPartFault();
    bool SelectPart(uint16_t id);
    bool SelectWeld(uint16_t id);
    bool SelectPartGroup(uint16_t id);
    bool SetIgnoreWeldsOn();
    bool SetIgnoreWeldsOff();
    bool DisableTrigger();
    bool EnableTrigger();
    bool SetPartLabel(const std::string& partLabel);
    bool RequestStatusReport();

    // The fields the bridge asserts, laid over `image`.
    void ApplyAccumulator(GenericOutBoundStruct_t& image) const;
    // An image copied from the reported one, `change` applied to it and to the accumulator, and
    // the outbound write.
    int WriteChanged(const std::function<void(GenericOutBoundStruct_t& image,
                                              GenericOutBoundStruct_t& accumulator)>& change);
    // The accumulator over the image, then the publish.
    int WriteOutputToRTAModule(GenericOutBoundStruct_t image);
    int PublishImage(const GenericOutBoundStruct_t& image);
    bool IsClientConnected() const;
    // Tenths of a second since the weld started; 0 before any start.
    uint64_t TenthsSinceWeldStart() const;

    void OnSocketConnectionStatus(int error);
    void OnProcessSettingsReply(bool enabled);
    void OnSinkStatus(const std::string& sinkName, bool connected);

    Kelvane::EventClient* eventClient = nullptr;
    RTAData state;
    GenericOutBoundStruct_t persistantOutputAccumulator;
    // Monotonic milliseconds of the last weld start: a clock set from the PC mid-weld cannot
    // bend the arc time.
    std::optional<uint64_t> timeOfWeldStart;
    bool processEnabled = false;
    StateChecker stateChecker;
    std::function<uint64_t()> mNowMs;

    std::atomic<bool> mHeartbeatDue{false};
    std::atomic<uint8_t> mHeartbeatCounter{0};  // touched by the heartbeat thread only
    Kelvane::service::PeriodicThread mHeartbeatThread;
    bool mHeartbeatStarted = false;
};
