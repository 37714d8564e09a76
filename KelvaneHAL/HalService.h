#pragma once
// KelvaneHAL around its carrier link: start-up (identity, bus client, UART, command layer,
// settings, subscriptions), the main loop's periodic work ("hal_status" every 1001 passes and
// the deferred bus handlers), the carrier thread (the link's receive step every 5 ms), the
// check-in thread ("system_health" every 5 s while the link works both ways) and the stop.
//
// The program hands these steps to the shared service skeleton. Both threads are started by
// Start and joined by Stop (or the destructor); Stop wakes the check-in thread at once.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CarrierCommInterface.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "HalSubscriptions.h"
#include "LinuxSerial.h"
#include "ServiceOptions.h"

class HalService {
public:
    struct Timing {
        std::chrono::milliseconds uartSettle{3000};
        std::chrono::milliseconds checkInPeriod{5000};
        std::chrono::milliseconds powerDownPause{2000};
        std::chrono::milliseconds carrierPeriod{5};
    };

    static constexpr uint32_t kProcessBit = 0x200;
    static constexpr int kStatusPasses = 1000;
    static constexpr const char* kDefaultUartPath = "/dev/ttymxc3";
    static constexpr const char* kDefaultIdentityPath = "/Kelvane/identity.config";
    static constexpr const char* kSettingsPath = "/Kelvane/settings.json";

    HalService();
    explicit HalService(const Timing& timing);
    ~HalService();
    HalService(const HalService&) = delete;
    HalService& operator=(const HalService&) = delete;

    // -u and -i; false for any other option.
    bool ProgramOption(int option, const char* argument);
    // 0, or -107 when the bus cannot be reached (nothing else has been started then).
    int Start(const Kelvane::service::ServiceOptions& options);
    void Periodic();
    void Stop();

    static void PrintHelp();

    CarrierCommInterface* Carrier() { return mCarrier.get(); }

private:
    void CarrierLoop();
    void CheckInLoop();
    bool Running();
    void JoinThreads();

    Timing mTiming;
    std::string mUartPath = kDefaultUartPath;
    std::string mIdentityPath;

    Kelvane::HALInfo mIdentity;
    Kelvane::HALStatus mStatus;
    std::unique_ptr<Kelvane::EventClient> mClient;
    std::unique_ptr<LinuxSerial> mSerial;
    std::unique_ptr<CarrierCommInterface> mCarrier;
    std::unique_ptr<HalHandlerContext> mHandlers;
    int mPasses = 0;

    std::mutex mStopMutex;  // guards mStopping
    std::condition_variable mStopChanged;
    bool mStopping = false;
    std::thread mCarrierThread;
    std::thread mCheckInThread;
};
