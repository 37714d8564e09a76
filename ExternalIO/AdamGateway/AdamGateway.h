#pragma once
// AdamGateway's work between the ADAM module's client and the bus: the four handlers, one pass
// of the 10 ms main loop (enable edge, connection watch, publishing on change), and the last
// message at shutdown.
//
// Everything runs on the main thread: the handlers are deferred and run inside the pass.

#include <chrono>

#include "EventClient.h"
#include "EventTypes.h"
#include "ExternalIO/AdamGateway/ADAMInterface.h"
#include "ServiceOptions.h"

class AdamGateway {
  public:
    static constexpr int kProcessBit = 0x4000;

    struct Timing {
        std::chrono::milliseconds reconnect{4000};  // before each new connection attempt
        std::chrono::microseconds freshDataStep{100};
        int freshDataSteps = 16;
        std::chrono::microseconds socketInfoPause{4};
    };

    AdamGateway(Kelvane::EventClient& bus, ADAMInterface& client,
                const Kelvane::service::ServiceOptions& options, Timing timing);

    // Subscribes the four channels; the result is that of the last one.
    int activateSubscriptions();
    void publishProcessReady();
    void runPass();
    // Closes the connection and publishes the last state when enabled; Exit's result.
    int shutdown();

  private:
    void onProcessSettings(Kelvane::ProcessSettings& settings);
    void onDataRequest();
    void onDigitalOutputWrite(Kelvane::AdamData& data);
    void onSocketInfo(Kelvane::SocketInfo& info);
    Kelvane::AdamData current() const;
    // Waits briefly for a finished cycle, then publishes the state and frees the buffers.
    void publishAfterFreshData(int minimumVerbosity);
    void publish(Kelvane::AdamData& data, int minimumVerbosity, const char* text);

    Kelvane::EventClient& mBus;
    ADAMInterface& mClient;
    const Kelvane::service::ServiceOptions& mOptions;
    Timing mTiming;
    bool mIsEnabled = false;
    bool mWasEnabled = false;
    bool mWasConnected = false;
    Kelvane::AdamData mLastPublished;
};
