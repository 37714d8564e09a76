#pragma once
// EipGateway's work between the RTA module and the bus: the four subscriptions and their
// handlers, one pass of the 10 ms main loop, and the last message at shutdown.
//
// Everything runs on the main thread: the handlers are deferred and run inside the pass.

#include <chrono>

#include "Common/RTAData/RTAData.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "ExternalIO/RTAModule/RTAModule.h"
#include "ServiceOptions.h"

class EipGateway {
  public:
    static constexpr int kProcessBit = 0x2000;

    struct Timing {
        std::chrono::milliseconds serverRetry{16000};   // after a failed server start
        std::chrono::milliseconds socketInfoPause{10};  // between stopping and moving the server
    };

    EipGateway(Kelvane::EventClient& bus, RTAModule& module, const Kelvane::service::ServiceOptions& options,
               Timing timing);

    void activateSubscriptions();
    void publishProcessReady();
    // One pass: keep the server up, the enable edge, a received line or a status change, then
    // the deferred handlers.
    void runPass();
    // Stops the server and publishes the last data when enabled.
    void shutdown();

  private:
    void onProcessSettings(Kelvane::ProcessSettings& settings, int sequence);
    void onDataRequest(int sequence);
    void onOutboundDataWrite(Kelvane::RtaModuleOutBoundData& words, int sequence);
    void onSocketInfo(Kelvane::SocketInfo& info, int sequence);
    void keepServerUp();
    void publishData(const char* channel, const RTAData& data);
    void publishUpdate(const RTAData& data);

    Kelvane::EventClient& mBus;
    RTAModule& mModule;
    const Kelvane::service::ServiceOptions& mOptions;
    Timing mTiming;
    bool mIsEnabled = false;
    bool mWasEnabled = false;
    RTADataStatus mLastStatus = RTADataStatus::RTA_MODULE_INTERFACE_SERVER_IS_DOWN;
};
