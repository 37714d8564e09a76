#pragma once
// The bridge to AdamGateway, which polls the ADAM digital I/O module (12 inputs, 6 outputs).
//
// The module's points have a fixed meaning here: outputs 0-3 a fault code, output 4 the error
// bit, output 5 "in part"; input 11 the part clamp, input 9 a fault reset, input 10 whether
// inputs 0-7 select a part (0) or a weld (1). The bridge enables and addresses AdamGateway,
// writes output patterns for the hub, turns edges of the reported inputs into the hub's
// actions, and reports the module's state to the PC application (0x44).
//
// Every call runs on the bridge's main thread (the bus handlers are deferred). `stateMutex`
// guards `state` while it is replaced and while the status report is packed; it is never held
// across a hub action, a publish or a broadcast.

#include <cstdint>
#include <mutex>
#include <string>

#include "Common/ADAMData/ADAMDataStructure.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ModuleInterface.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ModuleStatusReports.h"

class ADAMInterface : public ModuleInterface {
  public:
    // Masks over the output byte.
    static constexpr uint8_t FAULT_CODE_BITMASK = 0x0F;
    static constexpr uint8_t INVERSE_FAULT_CODE_BITMASK = 0xF0;
    static constexpr uint8_t ERROR_OR_GOOD_BITMASK = 0x10;
    static constexpr uint8_t INVERSE_ERROR_OR_GOOD_BITMASK = 0xEF;
    static constexpr uint8_t IS_IN_PART_CLAMP_OUTPUT_BITMASK = 0x20;

    ADAMInterface();
    ~ADAMInterface() = default;

    // Subscribes the bridge's four channels (deferred) on the client, then asks AdamGateway for
    // the module's state. A client set before loses this bridge's subscriptions first.
    void SetEventClient(Kelvane::EventClient* client);

    bool GetIsEnabled() override;
    Status GetInterfaceStatus() override;
    // The 0x44 report: -1 without a PC link, else the broadcast's result.
    int SendStateToQuorvantine() override;

    // Publishes "adam_process_settings"; the publish result, -1 without a client.
    int WriteIsEnabledToADAMModule(bool enabled);
    // Publishes "adam_socket_info" with the address "a.b.c.d"; the publish result, -1 without
    // a client.
    int WriteSocketInfoToADAMModule(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
    int WriteSocketInfoToADAMModule(const std::string& address, uint16_t port);

    // Output writes for the hub: -1 without a configuration or while outputs are inhibited,
    // else WriteOutputToADAMModule's result.
    int WriteFaultToADAMModule(uint8_t code);
    int WriteResetFaultToADAMModule();
    int WriteClampOnOffOutputBitToADAMModule(bool on);
    int WriteDebugDigitalOutputDataToADAMModule(uint8_t byte);
    // Publishes the output byte unless it equals the reported outputs (then 0, nothing sent);
    // -1 without a client.
    int WriteOutputToADAMModule(uint8_t byte);

    // The weld error code: a | b<<1 | c<<2 | d<<3.
    static uint8_t GetADAMErrorFromBooleans(bool a, bool b, bool c, bool d);
    // The part error code: the low four bits of the part report's error LSB.
    static uint8_t GetADAMErrorFromQuorvantinePartTrackingError(uint8_t error);

    // Takes one report of AdamGateway (output bits 0-5, input bits 0-11, status; above 10 kept
    // as 11) and, while enabled, turns its edges into actions; a status change is reported to
    // the PC application.
    void UpdateState(uint8_t output, uint16_t input, unsigned status);

    // The state last reported, copied under the lock.
    ADAMData GetState();
    bool GetProcessEnabled() const { return processEnabled; }

  private:
    void SubscribeChannels();
    void PerformOutputAction(const ADAMData& old, const ADAMData& now);
    void PerformInputAction(const ADAMData& old, const ADAMData& now);
    void StartPart();
    void StopPart();
    void ResetFault();
    void SelectPart(uint16_t number);
    void SelectWeld(uint16_t number);
    void RequestStatusReport(const char* operation);
    // The configuration's checks shared by the output writes: true when a write may go out.
    bool MayWriteOutputs(const char* operation);
    uint8_t ReportedOutputs();

    void OnAdamData(unsigned output, unsigned input, unsigned status);
    void OnSocketConnectionStatus(int error);
    void OnProcessSettingsReply(bool enabled);
    void OnSinkStatus(const std::string& sinkName);

    bool processEnabled = false;
    Kelvane::EventClient* peventClient = nullptr;
    ADAMData state;  // guarded by stateMutex
    uint8_t faultToWrite = 0;
    Quorvantine::QuorvantineMessage_AdamStatusReport adamStatusReportMessage;
    std::mutex stateMutex;  // guards state
};
