#pragma once
// The command layer of KelvaneHAL: answers what the carrier board sends on its own, runs the
// start-up exchange after the carrier's first heartbeat, takes over the data of acknowledgements
// (versions, battery, clock), and offers the operations the service's bus handlers drive the
// carrier with. What it learns from the carrier it publishes on the bus.
//
// Threads: HandleReceivedPacket and everything it calls run on the carrier thread (from
// Process); they publish through short-lived bus clients on the service's bus path. The
// operations (LEDs, settings, administrator access, sensor selection, threshold, firmware) run
// on the main thread and publish through the service's own client.
//
// Files live under the system root: /Kelvane/system.config, /Kelvane/log/Carrier.log and the
// media directory /run/media/. The clock is set and the reboot run through SystemCalls.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "CarrierFirmwareTransfer.h"
#include "CommCommands.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneNetMaster.h"

class CarrierCommInterface : public KelvaneNetMaster {
public:
    enum ledNames_e { operatorLED = 0, ethernetLED = 1, wifiLED = 2, internetLED = 3, internetQuery = 4,
                      usbAccessLED = 5 };

    // The LED states the carrier last acknowledged.
    struct ledStatusStruct {
        bool isOperatorLedOn = false;
        bool isEthernetLedOn = false;
        bool isWifiLedOn = false;
        bool isInternetLedOn = false;
        bool internetQueried = false;
        bool usbIsBeingAccessed = false;
    };

    static constexpr const char* kExpectedCarrierAppVersion = "604121F";
    static constexpr const char* kModuleSoftwareVersion = "604118D_NTP_Disabled_Patch_241105b";
    static constexpr uint16_t mLowestAcceptedArcMinThreshold = 8;
    static constexpr uint16_t mDefaultArcAmpsMinThreshold = 10;
    static uint16_t mArcMinThreshold;

    // `client` is the service's connected client (used from the main thread only); busPath is
    // where the carrier thread's short-lived clients connect. Reads the stored threshold.
    CarrierCommInterface(IBufferedSerial& serial, Kelvane::EventClient& client, std::string busPath);

    // Main-thread operations.
    void SendLedUpdate(ledNames_e name, bool newLEDState);
    void SendTarrowindLedSettings(uint8_t cloudGreenLed, uint8_t cloudYellowLed, uint8_t wifiGreenLed,
                                  uint8_t wifiYellowLed, uint8_t ethernetGreenLed, uint8_t ethernetYellowLed,
                                  uint8_t usbGreenLed, uint8_t opIDGreenLed, uint8_t opIDYellowLed);
    void UpdateLocalLEDStates(Kelvane::SystemLedStatus* newLedStates);
    void SendQuorvantineSettings(uint8_t is10KHzRawData, uint8_t currentSensorTypeEnum, uint8_t useWireFeedSensor,
                                 uint8_t useGasSensor, uint8_t gasTypeEnum, uint8_t preWeldDataTenthSeconds,
                                 uint8_t postWeldDataTenthSeconds, uint8_t weldEndRequirementMSecs,
                                 uint8_t weldStartCurrentThresholdAmps);
    // True only when the carrier accepted the record.
    bool SendAdminAccessStatus(Kelvane::AdminAccessSettings& receivedSettings);
    bool SendServerCommands(Kelvane::IncomingCommands& commandsFromServer);
    void UpdateStoredConfig(uint16_t arcStartThreshold);
    static void ReadStoredConfig(uint16_t& outArcStartThreshold);
    void DispatchCarrierFiles(Kelvane::CarrierFileInfo& fileDetails);

    bool CheckIfCarrierVersionIsValid();
    void PublishCarrierInfo();

    bool FirmwareUpdateInProgress() const { return mTransfer.mFirmwareUpdateInProgress; }
    CarrierFirmwareTransfer& Transfer() { return mTransfer; }
    ledStatusStruct OldLedStatus() const { return mOldLedStatus; }
    uint16_t CarrierHALVersion() const { return mCarrierHALVersion; }

protected:
    void HandleReceivedPacket(Packet& packet) override;
    e_commError ProcessResponseFromCarrier(Packet& responsePacket, CommCommands_t commandSent,
                                           int responseTimeMS) override;

private:
    void HandleRxNack(Packet& packet);
    void HandleRxAck(Packet& packet);
    void HandleRxUploadReady(Packet& packet);
    void HandleRxCarrierHeartbeat(Packet& packet);
    void HandleRxSampleData(Packet& packet);
    void HandleRxPowerFail(Packet& packet);
    void HandleRxVBat(Packet& packet);
    void HandleRxRTC(Packet& packet);
    void HandleRxError(Packet& packet);
    void HandleResetCommand(Packet& packet);
    void HandleCommsTestCommand(Packet& packet);
    void HandleSDCardStatusCommand(Packet& packet);
    void HandleFwVersionRequest(Packet& packet);
    void RunStartupExchange();
    // One version request of the start-up exchange; the text goes to `version` (under
    // mVersionMutex) and is printed after `label`.
    void RequestVersion(CommCommands_t command, std::string& version, const char* label, const char* failurePrint,
                        const char* failureLog);
    void UpdateDataReporting();
    void ProcessResponseToCarrierVersion(Packet& packet, CommCommands_t commandSent);
    void ProcessResponseToGetVBat(Packet& packet);
    void ProcessResponseToGetRTC(Packet& packet);
    void SendEmptyAck();
    // Connects a client named "client" to the bus path, publishes once and disconnects; a
    // failure is not reported (the carrier thread never blocks on the bus beyond this).
    void PublishOnce(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload);
    void PublishPowerDown(const std::string& reason);

    CarrierFirmwareTransfer mTransfer;
    Kelvane::EventClient& mClient;
    const std::string mBusPath;

    mutable std::mutex mVersionMutex;  // guards the two version texts (carrier thread writes them)
    std::string mCarrierAppVersion;
    std::string mCarrierBootloaderVersion;
    std::atomic<uint8_t> mBoardRevision{0};
    std::atomic<uint16_t> mCarrierHALVersion{0};
    ledStatusStruct mOldLedStatus;  // main thread only

    bool mRunOnce = true;                // carrier thread: until the first heartbeat was handled
    bool mDataReportingEnabled = false;  // carrier thread
    bool mSetOnce = true;                // carrier thread: until the clock was taken from the carrier

    std::mutex adminAccessMutex;     // taken by try-lock: a concurrent record is refused
    std::mutex serverCommandsMutex;  // the same for sensor selections
};
