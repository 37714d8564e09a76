/*
 * Holds the SBC's side of the conversation with the carrier: it answers frames the carrier sends
 * unasked, takes values out of replies to its own commands, and offers the operations the bus
 * handlers call. Unasked frames enter through HandleReceivedPacket, while replies pass through
 * ProcessResponseFromCarrier during the wait of the command that caused them. The first heartbeat
 * starts the version, battery and clock exchange, and later ones are simply acknowledged. Results
 * go out on the event bus, through a short-lived connection or the long-lived client. The version
 * texts are guarded by mVersionMutex, which must not be held across a command or a publication.
 */
#include "CarrierCommInterface.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "CarrierClock.h"
#include "CarrierErrorLog.h"
#include "FileReplacement.h"
#include "HalGlobals.h"
#include "KelvaneErrorLog.h"
#include "PeerPaths.h"
#include "SdCardStatus.h"
#include "SystemCalls.h"
#include "SystemPaths.h"

// One threshold shared by all instances. The default stands until the constructor finds a stored
// number or UpdateStoredConfig saves a new one.
uint16_t CarrierCommInterface::mArcMinThreshold = CarrierCommInterface::mDefaultArcAmpsMinThreshold;

namespace {

constexpr unsigned short kReplyTimeoutMs = 200;
constexpr const char* kSystemConfigPath = "/Kelvane/system.config";
constexpr const char* kCarrierLogPath = "/Kelvane/log/Carrier.log";
constexpr const char* kMediaDirectory = "/run/media/";
constexpr size_t kVersionBufferSize = 100;
// A longer version reply is ignored by ProcessResponseToCarrierVersion.
constexpr size_t kMaxVersionReplyLength = 50;

// Verbosity 0 still prints and only a negative value silences these lines; printAbove(0) needs at
// least 1.
bool printAtZero() { return KelvaneErrorLog::gVerbosity >= 0; }
bool printAbove(int level) { return KelvaneErrorLog::gVerbosity > level; }

void print(const std::string& line) {
    if (printAtZero()) {
        std::printf("%s\n", line.c_str());
    }
}

Kelvane::DateTime wallClockNow() {
    return Kelvane::DateTime(Kelvane::Timespec64(HalGlobals::wallNow()), false);
}

// The text of a version reply: up to its first 0 byte or the end of the payload.
std::string textOf(const uint8_t* data, size_t length) {
    // A payload with no 0 byte is taken whole, so the text never reads beyond the given length.
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, length));
    return std::string(reinterpret_cast<const char*>(data), end != nullptr ? static_cast<size_t>(end - data) : length);
}

}  // namespace

CarrierCommInterface::CarrierCommInterface(IBufferedSerial& serial, Kelvane::EventClient& client, std::string busPath)
    : KelvaneNetMaster(serial, KelvaneNetBusinessUnit_120, KelvaneNetProductId_MirlowForVirn,
                       KelvaneNetNodeType_MirlowForVirn_SBC),
      mTransfer(*this),
      mClient(client),
      mBusPath(std::move(busPath)) {
    // When no usable number is stored, the threshold keeps the value it already has.
    ReadStoredConfig(mArcMinThreshold);
}

// ---- Frames the carrier sends on its own (carrier thread) ----

void CarrierCommInterface::HandleReceivedPacket(Packet& packet) {
    // Dispatch is by command byte alone, and each handler sends its own acknowledgement where one
    // is due. An unexpected Ack or Nack, the deprecated command and an unknown command are logged
    // without an answer.
    const uint8_t command = CommandOf(packet);
    switch (command) {
        case CommCommands_Nack: HandleRxNack(packet); break;
        case CommCommands_Ack: HandleRxAck(packet); break;
        case CommCommands_FileTransferReady: HandleRxUploadReady(packet); break;
        case CommCommands_CarrierAlive: HandleRxCarrierHeartbeat(packet); break;
        case CommCommands_SampleData: HandleRxSampleData(packet); break;
        case CommCommands_PowerFail: HandleRxPowerFail(packet); break;
        case CommCommands_GetVBat: HandleRxVBat(packet); break;
        case CommCommands_GetRTC: HandleRxRTC(packet); break;
        case CommCommands_CarrierErrorMessage: HandleRxError(packet); break;
        case CommCommands_SBC_Reset: HandleResetCommand(packet); break;
        case CommCommands_CommsTest: HandleCommsTestCommand(packet); break;
        case CommCommands_Dropbear: KLOG_ERROR("Deprecated Dropbear command called by carrier: 0d{}", command); break;
        case CommCommands_SDCardStatus: HandleSDCardStatusCommand(packet); break;
        case CommCommands_GetFirmwareVersions: HandleFwVersionRequest(packet); break;
        default: KLOG_ERROR("Unknown packet received 0d{}", command); break;
    }
}

void CarrierCommInterface::SendEmptyAck() { SendCommand(CommCommands_Ack, 0, nullptr, kReplyTimeoutMs); }

void CarrierCommInterface::HandleRxNack(Packet&) {
    print("Received Nack but not expecting one");
    KLOG_WARN("Received Nack but not expecting one");
}

void CarrierCommInterface::HandleRxAck(Packet&) {
    print("Received Ack but not expecting one");
    KLOG_WARN("Received Ack but not expecting one");
}

void CarrierCommInterface::HandleRxUploadReady(Packet&) {
    print("Carrier is ready for firmware");
    KLOG_INFO("Carrier is ready for firmware");
    // The acknowledgement is sent before the flag is raised, so the transfer cannot see the
    // carrier as ready while this answer is still to be sent.
    SendEmptyAck();
    mTransfer.mCarrierIsReadyForFile = true;
}

// The contents of these three unasked frames are not used. Battery voltage and carrier time are
// taken only from replies to GetVBat and GetRTC, in ProcessResponseFromCarrier.
void CarrierCommInterface::HandleRxSampleData(Packet&) { SendEmptyAck(); }
void CarrierCommInterface::HandleRxVBat(Packet&) { SendEmptyAck(); }
void CarrierCommInterface::HandleRxRTC(Packet&) { SendEmptyAck(); }

void CarrierCommInterface::HandleRxPowerFail(Packet&) {
    // The bus hears of the power fail before the serial answer is sent, so the warning does not
    // wait for the link.
    PublishPowerDown("Carrier indicated a power fail");
    SendEmptyAck();
}

void CarrierCommInterface::HandleRxError(Packet& packet) {
    // The log directory may not exist yet, and the append below needs it.
    Kelvane::makeDirectories(Kelvane::systemPath(Kelvane::kLogDir));
    if (!appendCarrierError(Kelvane::systemPath(kCarrierLogPath), PayloadOf(packet), PayloadLengthOf(packet),
                            HalGlobals::wallNow().tv_sec)) {
        KLOG_ERROR("Failed to open carrier log file");
    }
    if (printAbove(0)) {
        std::printf("Received Carrier error\n");
    }
    // The carrier gets its acknowledgement even when the error could not be written to the log.
    SendEmptyAck();
}

void CarrierCommInterface::HandleResetCommand(Packet&) {
    // Acknowledged first, while the link is still served; after the next command the system may go
    // down at any moment.
    SendEmptyAck();
    KLOG_WARN("Received Reset Command from Carrier. Restarting system...");
    // The trailing ampersand puts the shutdown in the background, so this thread can go on to
    // publish the power-down notice.
    if (Kelvane::runSystemCommand("shutdown -r now &") != 0) {
        print("Failure issuing system shutdown/reset");
        KLOG_WARN("Failure issuing system shutdown/reset");
    }
    PublishPowerDown("Received a reset request from Carrier");
}

void CarrierCommInterface::HandleCommsTestCommand(Packet& packet) {
    // The echo carries the data even when there is none: the frame then ends in an empty CRC.
    SendCommand(CommCommands_Ack, PayloadLengthOf(packet), PayloadOf(packet), kReplyTimeoutMs);
}

void CarrierCommInterface::HandleSDCardStatusCommand(Packet&) {
    // The request is acknowledged on its own; the answer then follows as a separate SDCardStatus
    // command with one byte, 1 for mounted and 0 for not mounted.
    SendEmptyAck();
    const unsigned char mounted = isSdCardMounted(Kelvane::systemPath(kMediaDirectory)) ? 1 : 0;
    SendCommand(CommCommands_SDCardStatus, 1, &mounted, kReplyTimeoutMs);
}

void CarrierCommInterface::HandleFwVersionRequest(Packet&) {
    const std::string version = kModuleSoftwareVersion;
    // The text goes with its terminating 0 byte.
    SendCommand(CommCommands_Ack, static_cast<unsigned int>(version.size() + 1),
                reinterpret_cast<const unsigned char*>(version.c_str()), kReplyTimeoutMs);
}

void CarrierCommInterface::HandleRxCarrierHeartbeat(Packet& packet) {
    // A heartbeat of any other length is not decoded, but it still counts as a heartbeat: the
    // acknowledgement, the start-up exchange and the reporting update below take place all the
    // same.
    if (PayloadLengthOf(packet) == kHeartbeatSize) {
        const CommandPayload_Heartbeat heartbeat = heartbeatFromBytes(PayloadOf(packet));
        // Kept for later: SendTarrowindLedSettings chooses its payload length by this version, and
        // PublishCarrierInfo reports it.
        mCarrierHALVersion = heartbeat.HB_HAL_Version;
        if (heartbeat.HB_HAL_Version != HB_Payload.HB_HAL_Version ||
            heartbeat.HB_CommType != HB_Payload.HB_CommType) {
            // A mismatch is only logged; communication carries on with the SBC's own settings.
            KLOG_WARN("Carrier comm settings do not match those of SBC");
            KLOG_WARN("Carrier: HAL {}, Comm {}; SBC: HAL {}, Comm {}", heartbeat.HB_HAL_Version,
                      heartbeat.HB_CommType, HB_Payload.HB_HAL_Version, HB_Payload.HB_CommType);
        }
    }
    if (mRunOnce) {
        // Cleared before the exchange runs, so a failed request inside it does not make the next
        // heartbeat start it again. RunStartupExchange sends the acknowledgement itself, which is
        // why only the other branch does so here.
        mRunOnce = false;
        RunStartupExchange();
    } else {
        SendEmptyAck();
    }
    // From here on SendLedUpdate sends a state even when the cache says the carrier already has
    // it, so a carrier that lost its LED states is given them again.
    mForceLEDRefresh = true;
    UpdateDataReporting();
}

// Asks for one version and stores the text up to its first 0 byte in the given member. This
// replaces what ProcessResponseToCarrierVersion may have stored during the wait, which keeps the
// whole payload. On failure the member is not written here.
void CarrierCommInterface::RequestVersion(CommCommands_t command, std::string& version, const char* label,
                                          const char* failurePrint, const char* failureLog) {
    // The buffer is zeroed and one byte longer than the size passed on, so a 0 byte always follows
    // the received text.
    unsigned char buffer[kVersionBufferSize + 1] = {};
    if (SendRequest(command, buffer, kVersionBufferSize) != commError_None) {
        print(failurePrint);
        KLOG_WARN("{}", failureLog);
        return;
    }
    const std::string text = textOf(buffer, kVersionBufferSize);
    {
        // Locked only for the assignment. ProcessResponseToCarrierVersion takes the same
        // non-recursive mutex during the request's wait, so holding it across SendRequest would
        // deadlock.
        std::lock_guard<std::mutex> lock(mVersionMutex);
        version = text;
    }
    print(label + text);
}

void CarrierCommInterface::RunStartupExchange() {
    // Answers the heartbeat that started the exchange before any new command goes out, so the
    // carrier is not left waiting through all the requests below.
    SendEmptyAck();

    RequestVersion(CommCommands_GetBootloaderVersion, mCarrierBootloaderVersion, "Kelvane bootloader version: ",
                   "Failed to get bootloader version", "Failed to get carrier bootloader version");
    RequestVersion(CommCommands_GetCarrierVersion, mCarrierAppVersion, "Kelvane carrier version: ",
                   "Failed to get carrier app version", "Failed to get carrier app version");

    unsigned char buffer[kVersionBufferSize + 1] = {};
    if (SendRequest(CommCommands_BoardRevision, buffer, kVersionBufferSize) == commError_None) {
        // Only the first byte of the reply is the revision; a value of 18 is printed as 0x12.
        mBoardRevision = buffer[0];
        char hex[8];
        std::snprintf(hex, sizeof(hex), "%x", buffer[0]);
        print(std::string("Kelvane Board Revision: 0x") + hex);
    } else {
        print("Failed to get board revision");
        KLOG_WARN("Failed to get board revision");
    }

    // A different carrier version is reported on the bus but does not stop the exchange. The check
    // must follow the version request above, since it compares the stored text.
    if (!CheckIfCarrierVersionIsValid()) {
        Kelvane::ErrorLogType mismatch;
        {
            // The lock covers only the reading of the version and is released before PublishOnce
            // connects to the bus.
            std::lock_guard<std::mutex> lock(mVersionMutex);
            mismatch.set_message(mCarrierAppVersion + " received, but expecting " + kExpectedCarrierAppVersion);
        }
        mismatch.set_code("SWMismatch_System");
        mismatch.set_timestamp(wallClockNow());
        PublishOnce("error_log", mismatch);
    }

    SendCommand(CommCommands_AdminAccess, 0, nullptr, kReplyTimeoutMs);
    // The values in the battery and clock replies are picked up by ProcessResponseFromCarrier
    // while each call waits, so nothing is read from the results here.
    SendCommand(CommCommands_GetVBat, 0, nullptr, kReplyTimeoutMs);
    SendCommand(CommCommands_GetRTC, 0, nullptr, kReplyTimeoutMs);
    // Comes after the version requests so that the published record contains their answers.
    PublishCarrierInfo();
}

void CarrierCommInterface::UpdateDataReporting() {
    // Reporting stays on while the last check-in is less than two seconds old: 1.9 s keeps it on,
    // exactly 2 s turns it off. As this runs from the heartbeat handler, a change takes effect at
    // the next heartbeat.
    const auto sinceCheckIn = HalGlobals::monotonicNow() - HalGlobals::g_QuorvantineUpdateTimer.load();
    const bool shouldReport = sinceCheckIn < std::chrono::seconds(2);
    // The command is sent only on a change, not with every heartbeat.
    if (shouldReport == mDataReportingEnabled) {
        return;
    }
    print(shouldReport ? "**** Enable data reporting ****" : "**** Disable data reporting ****");
    const unsigned char enable = shouldReport ? 1 : 0;
    SendCommand(CommCommands_DataTransmitEnable, 1, &enable, kReplyTimeoutMs);
    mDataReportingEnabled = shouldReport;
}

bool CarrierCommInterface::CheckIfCarrierVersionIsValid() {
    // Takes the version mutex itself, so the caller must not hold it.
    std::lock_guard<std::mutex> lock(mVersionMutex);
    return mCarrierAppVersion == kExpectedCarrierAppVersion;
}

void CarrierCommInterface::PublishCarrierInfo() {
    Kelvane::CarrierInfo info;
    {
        // Both texts are copied under one lock, so the record cannot catch either of them half
        // written.
        std::lock_guard<std::mutex> lock(mVersionMutex);
        info.set_appVersion(mCarrierAppVersion);
        info.set_bootloaderVersion(mCarrierBootloaderVersion);
    }
    info.set_HALVersion(mCarrierHALVersion);
    PublishOnce("carrier_info", info);
    print("published info");
}

void CarrierCommInterface::PublishOnce(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
    // Each publication opens its own connection instead of using mClient, so a message sent from
    // the carrier thread leaves the long-lived client alone. If the connection fails, the message
    // is dropped and the caller is not told.
    Kelvane::EventClient client("client");
    if (client.Connect(mBusPath) != 0) {
        return;
    }
    client.Publish(channel, payload);
    client.Disconnect();
}

void CarrierCommInterface::PublishPowerDown(const std::string& reason) {
    Kelvane::PowerDownStatus status;
    status.set_isPoweringDown(true);
    status.set_nameOfCaller("HAL");
    // Power fail and reset request publish the same status; only this text tells a subscriber
    // which of them happened.
    status.set_reasonForPowerdown(reason);
    PublishOnce("power_down_status", status);
}

// ---- Replies judged inside a command's wait ----

KelvaneNetMaster::e_commError CarrierCommInterface::ProcessResponseFromCarrier(Packet& responsePacket,
                                                                               CommCommands_t commandSent,
                                                                               int responseTimeMS) {
    // Only an acknowledgement carries data worth reading. Whatever the handlers below make of it,
    // the outcome of the command is decided by the base class at the end, so a reply dropped for
    // its length does not by itself turn the command into a failure.
    if (CommandOf(responsePacket) == CommCommands_Ack) {
        switch (commandSent) {
            case CommCommands_GetBootloaderVersion:
            case CommCommands_GetCarrierVersion: ProcessResponseToCarrierVersion(responsePacket, commandSent); break;
            case CommCommands_GetVBat: ProcessResponseToGetVBat(responsePacket); break;
            case CommCommands_GetRTC: ProcessResponseToGetRTC(responsePacket); break;
            case CommCommands_AdminAccess:
                KLOG_ERROR("Deprecated AdminAccess command sent by carrier 0d{}", CommandOf(responsePacket));
                break;
            default: break;
        }
    }
    return KelvaneNetMaster::ProcessResponseFromCarrier(responsePacket, commandSent, responseTimeMS);
}

void CarrierCommInterface::ProcessResponseToCarrierVersion(Packet& packet, CommCommands_t commandSent) {
    const uint16_t length = PayloadLengthOf(packet);
    // An empty reply must not wipe a version already known, and an overlong one is not taken as a
    // version.
    if (length < 1 || length > kMaxVersionReplyLength) {
        return;
    }
    // The length is passed explicitly because the payload need not end in a 0 byte.
    const std::string text(reinterpret_cast<const char*>(PayloadOf(packet)), length);
    std::lock_guard<std::mutex> lock(mVersionMutex);
    if (commandSent == CommCommands_GetBootloaderVersion) {
        mCarrierBootloaderVersion = text;
        KLOG_INFO("Carrier boot version received: {}", text);
        if (printAbove(0)) {
            std::printf("Carrier boot version received: %s\n", text.c_str());
        }
    } else {
        mCarrierAppVersion = text;
        KLOG_INFO("Carrier app version received: {}", text);
        if (printAbove(0)) {
            std::printf("Carrier app version received: %s\n", text.c_str());
        }
    }
}

void CarrierCommInterface::ProcessResponseToGetVBat(Packet& packet) {
    if (PayloadLengthOf(packet) != 4) {
        KLOG_ERROR("Unable to process VBat");
        return;
    }
    const uint8_t* bytes = PayloadOf(packet);
    // The voltage arrives as a 32-bit float, lowest byte first. Bytes 00 00 40 41 give 0x41400000,
    // which is 12.0. Shifting makes the result independent of the host's byte order.
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                          (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    float volts = 0.0f;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&volts, &bits, sizeof(volts));
    // Stored for the rest of the service as well as published below.
    HalGlobals::g_batteryVoltage = volts;
    if (printAtZero()) {
        std::printf("Battery voltage = %g\n", static_cast<double>(volts));
    }
    Kelvane::DeviceSettings settings;
    settings.set_timestamp(wallClockNow());
    settings.set_batteryVoltage(volts);
    PublishOnce("device_settings", settings);
}

void CarrierCommInterface::ProcessResponseToGetRTC(Packet& packet) {
    const uint16_t length = PayloadLengthOf(packet);
    // A reply shorter than a full timestamp is still accepted, and its real length is handed to
    // the decoder; an empty or longer one is ignored.
    if (length < 1 || length > kTimestampSize) {
        return;
    }
    const timestampStruct carrier = timestampFromBytes(PayloadOf(packet), length);
    const std::string text = carrierTimeText(carrier);
    Kelvane::DateTime carrierTime;
    const bool converted = Kelvane::DateTime::FromISO8601String(text, carrierTime) == 0;
    // Taken before the clock is changed, since afterwards the difference would be gone. It is used
    // only in the log line for a successful set.
    const int64_t timeDiff = std::llabs(wallClockNow().getTime().tv_sec - carrierTime.getTime().tv_sec);

    // The clock is left alone when gVirnEnabled is off or the carrier's year is before 2025. Both
    // cases return with mSetOnce still set, so a later reply can still make the one attempt.
    if (!gVirnEnabled || carrier.year < 25 || !mSetOnce) {
        return;
    }
    mSetOnce = false;  // one attempt per run, whatever its outcome
    // A reply that is no calendar time would set the clock to nonsense, or to the epoch.
    if (!converted || !isValidCarrierTime(carrier)) {
        KLOG_ERROR("Carrier time {} is not a valid time; SBC clock not set", text);
        return;
    }
    const int result = Kelvane::setSystemClock(carrierTime.getTime().toTimespec());
    if (result != 0) {
        // setSystemClock reports failure as a negative errno value, hence the sign change.
        const std::string reason = std::strerror(-result);
        print("Error setting SBC time. " + reason);
        KLOG_ERROR("Unable to set SBC time. \"{}\"", reason);
    } else {
        print("Startup sync of SBC clock to STM RTCtime: " + carrierTime.ToISO8601String());
        KLOG_INFO("INITIAL TIME SYNCHING SOM to {} from carrier. TimeDiff is {}s", carrierTime.ToISO8601String(),
                  timeDiff);
    }
    Kelvane::TimeSyncType sync;
    sync.set_serverTimestamp(carrierTime);
    // Tells subscribers that this time came from the carrier and not from the cloud.
    sync.set_receivedTimeFromCloud(false);
    PublishOnce("time_sync", sync);
}

// ---- Operations for the service's handlers (main thread) ----

void CarrierCommInterface::SendLedUpdate(ledNames_e name, bool newLEDState) {
    // Points at the cached state of the chosen LED, so the comparison, the sending and the update
    // at the end are written once for four LEDs. It stays null for an unknown name, and then the
    // Nack placeholder below is never sent.
    bool* cached = nullptr;
    CommCommands_t command = CommCommands_Nack;
    switch (name) {
        case operatorLED:
            cached = &mOldLedStatus.isOperatorLedOn;
            command = newLEDState ? CommCommands_OpIDUp : CommCommands_OpIDDown;
            break;
        case ethernetLED:
            cached = &mOldLedStatus.isEthernetLedOn;
            command = newLEDState ? CommCommands_EnetUp : CommCommands_EnetDown;
            break;
        case wifiLED:
            cached = &mOldLedStatus.isWifiLedOn;
            command = newLEDState ? CommCommands_WiFiUp : CommCommands_WiFiDown;
            break;
        case internetLED:
            cached = &mOldLedStatus.isInternetLedOn;
            command = newLEDState ? CommCommands_InternetUp : CommCommands_InternetDown;
            break;
        case internetQuery:
            if (newLEDState) {
                // The query replaces what the internet LED was showing, so its cached state is
                // dropped. If the LED was on before, a following update to on now differs from the
                // cache and is sent again.
                mOldLedStatus.isInternetLedOn = false;
                SendCommand(CommCommands_InternetQuery, 0, nullptr, kReplyTimeoutMs);
            }
            return;
        // Handled apart from the others because the state travels as a payload byte under one
        // command, instead of choosing between an up and a down command.
        case usbAccessLED: {
            if (mOldLedStatus.usbIsBeingAccessed == newLEDState && !mForceLEDRefresh) {
                return;
            }
            const unsigned char active = newLEDState ? 1 : 0;
            if (SendCommand(CommCommands_USBActivity, 1, &active, kReplyTimeoutMs) == commError_None) {
                mOldLedStatus.usbIsBeingAccessed = newLEDState;
            }
            return;
        }
    }
    if (cached == nullptr || (*cached == newLEDState && !mForceLEDRefresh)) {
        return;
    }
    // The cache follows the carrier's acknowledgement, so a lost update goes again next time.
    if (SendCommand(command, 0, nullptr, kReplyTimeoutMs) == commError_None) {
        *cached = newLEDState;
    }
}

void CarrierCommInterface::UpdateLocalLEDStates(Kelvane::SystemLedStatus* newLedStates) {
    // Overwrites the cache without sending anything. A later SendLedUpdate with the same state is
    // then skipped unless a refresh is forced. The pointer is used unchecked and must not be null.
    mOldLedStatus.isOperatorLedOn = newLedStates->get_operatorIsUp();
    mOldLedStatus.isEthernetLedOn = newLedStates->get_ethernetIsUp();
    mOldLedStatus.isWifiLedOn = newLedStates->get_wifiIsUp();
    mOldLedStatus.isInternetLedOn = newLedStates->get_internetIsUp();
    mOldLedStatus.internetQueried = newLedStates->get_internetQueried();
    mOldLedStatus.usbIsBeingAccessed = newLedStates->get_isAccessingUSB();
}

void CarrierCommInterface::SendTarrowindLedSettings(uint8_t cloudGreenLed, uint8_t cloudYellowLed,
                                                    uint8_t wifiGreenLed, uint8_t wifiYellowLed,
                                                    uint8_t ethernetGreenLed, uint8_t ethernetYellowLed,
                                                    uint8_t usbGreenLed, uint8_t opIDGreenLed,
                                                    uint8_t opIDYellowLed) {
    // The position of each byte is its meaning to the carrier. The two opID values have to stay
    // last, because a HAL version such as 5 sends 7 bytes and cuts exactly those off.
    const unsigned char settings[9] = {cloudGreenLed,     cloudYellowLed, wifiGreenLed,  wifiYellowLed, ethernetGreenLed,
                                       ethernetYellowLed, usbGreenLed,    opIDGreenLed, opIDYellowLed};
    // Carriers before HAL version 6 know only the first seven settings.
    const unsigned int length = mCarrierHALVersion < 6 ? 7 : 9;
    SendCommand(CommCommands_SetTarrowindLedSettings, length, settings, kReplyTimeoutMs);
}

void CarrierCommInterface::SendQuorvantineSettings(uint8_t is10KHzRawData, uint8_t currentSensorTypeEnum,
                                                   uint8_t useWireFeedSensor, uint8_t useGasSensor,
                                                   uint8_t gasTypeEnum, uint8_t preWeldDataTenthSeconds,
                                                   uint8_t postWeldDataTenthSeconds, uint8_t weldEndRequirementMSecs,
                                                   uint8_t weldStartCurrentThresholdAmps) {
    // Filled by position, so the order here must follow the members of the structure; all are
    // bytes, and a swapped pair would compile without complaint.
    const QuorvantineSettingsStruct settings{is10KHzRawData,          currentSensorTypeEnum,   useWireFeedSensor,
                                             useGasSensor,            gasTypeEnum,             preWeldDataTenthSeconds,
                                             postWeldDataTenthSeconds, weldEndRequirementMSecs,
                                             weldStartCurrentThresholdAmps};
    const auto bytes = toBytes(settings);
    if (SendCommand(CommCommands_SetQuorvantineSettings, static_cast<unsigned int>(bytes.size()), bytes.data(),
                    kReplyTimeoutMs) == commError_None) {
        KLOG_INFO("Quorvantine Settings sent to Carrier.");
    } else {
        KLOG_WARN("Failed to send Quorvantine Settings to Carrier");
    }
}

bool CarrierCommInterface::SendAdminAccessStatus(Kelvane::AdminAccessSettings& receivedSettings) {
    // Does not wait: while another call is sending, this one gives up at once and returns false,
    // and it is for the caller to try again.
    std::unique_lock<std::mutex> lock(adminAccessMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        KLOG_WARN("Failed to get mutex for admin access");
        return false;
    }
    const std::string expiry = receivedSettings.get_expiryDate();
    // Without an expiry date there is no record to send; the carrier is not contacted and keeps
    // what it has.
    if (expiry.empty()) {
        return false;
    }
    const auto stamp = parseExpiryDate(expiry);
    // A date that cannot be read stops the request here, before any access flag reaches the
    // carrier.
    if (!stamp) {
        return false;
    }
    AdminAccessStruct record;
    record.ExpirationTimeStamp = *stamp;
    record.consoleEnable = receivedSettings.get_enableConsole() ? 1 : 0;
    record.shellEnable = receivedSettings.get_enableShell() ? 1 : 0;
    const auto bytes = toBytes(record);
    if (SendCommand(CommCommands_AdminAccess, static_cast<unsigned int>(bytes.size()), bytes.data(),
                    kReplyTimeoutMs) != commError_None) {
        KLOG_WARN("Failed to send Admin access request to Carrier");
        return false;
    }
    KLOG_WARN("Admin access info sent to Carrier. Console: {}, SSH: {}", receivedSettings.get_enableConsole(),
              receivedSettings.get_enableShell());
    return true;
}

bool CarrierCommInterface::SendServerCommands(Kelvane::IncomingCommands& commandsFromServer) {
    // As with admin access, a call that overlaps another returns false at once instead of queueing
    // behind it.
    std::unique_lock<std::mutex> lock(serverCommandsMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return false;
    }
    const int32_t sensorType = commandsFromServer.get_currentSensorType();
    // The carrier takes the type as a single byte. Type 3 is sent as 0x03 and, once acknowledged,
    // announced to the cloud as 4.
    const unsigned char selection = static_cast<unsigned char>(sensorType & 0xFF);
    if (SendCommand(CommCommands_CurrentSensorSelection, 1, &selection, kReplyTimeoutMs) != commError_None) {
        KLOG_INFO("Sensor config {} send failed", sensorType);
        return false;
    }
    KLOG_INFO("Sensor config {} sent", sensorType);
    Kelvane::DeviceSettings settings;
    settings.set_timestamp(wallClockNow());
    // The cloud counts sensor types from 1.
    settings.set_currentSensorConfig(static_cast<int32_t>(static_cast<uint32_t>(sensorType) + 1U));
    // Published only after the carrier has acknowledged, so the cloud never hears of a selection
    // that was not taken.
    mClient.Publish("device_settings", settings);
    return true;
}

void CarrierCommInterface::UpdateStoredConfig(uint16_t arcStartThreshold) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), &cJSON_Delete);
    if (!root) {
        KLOG_WARN("Unable to create json object for UpdateStoredConfig()");
        return;
    }
    // A request of 0 means "write the current threshold again". Any other value below the lowest
    // accepted one is raised to it rather than refused.
    const uint16_t threshold = arcStartThreshold != 0
                                   ? std::max(arcStartThreshold, mLowestAcceptedArcMinThreshold)
                                   : mArcMinThreshold;
    cJSON_AddNumberToObject(root.get(), "ArcStartAmps", threshold);
    // cJSON_Print allocates the text, and the unique_ptr releases it with cJSON_free on every way
    // out.
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(root.get()), &cJSON_free);
    if (!text) {
        KLOG_ERROR("Unable to print the stored configuration for UpdateStoredConfig()");
        return;
    }
    // Stored before it takes effect: a threshold announced as set but not on the card would be
    // gone at the next start, while the cloud takes it as the device's. Replaced whole: a cut
    // while it is written must leave the previous threshold, never an empty file that would
    // bring back the default.
    const std::string path = Kelvane::systemPath(kSystemConfigPath);
    // The result is 0 or a negative errno value. Returning here skips the assignment below, so the
    // running threshold and the stored one stay the same.
    if (const int result = replaceFileContents(path, text.get(), std::strlen(text.get())); result != 0) {
        KLOG_ERROR("Unable to write the arc start threshold to {} - {}; {} stays in force", path,
                   std::strerror(-result), mArcMinThreshold);
        return;
    }
    // With a request of 0 nothing has changed, so there is nothing to announce.
    if (arcStartThreshold != 0) {
        mArcMinThreshold = threshold;
        KLOG_INFO("ArcThreshold set to {}", mArcMinThreshold);
        Kelvane::DeviceSettings settings;
        settings.set_timestamp(wallClockNow());
        settings.set_arcStartThreshold(mArcMinThreshold);
        mClient.Publish("device_settings", settings);
    }
}

// A missing file, text that is not JSON, or an entry that is absent or not a number all leave the
// output as the caller set it. The constructor relies on this to keep the default.
void CarrierCommInterface::ReadStoredConfig(uint16_t& outArcStartThreshold) {
    std::ifstream in(Kelvane::systemPath(kSystemConfigPath), std::ios::binary);
    if (!in) {
        return;
    }
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_ParseWithLength(text.data(), text.size()),
                                                         &cJSON_Delete);
    // The item belongs to the parsed tree and is valid only as long as root lives.
    const cJSON* amps = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "ArcStartAmps") : nullptr;
    if (cJSON_IsNumber(amps)) {
        // Clamped so a stray value in the file cannot make the conversion undefined.
        const double value = std::min(std::max(amps->valuedouble, 0.0), 65535.0);
        // Fractions are cut off: 12.7 becomes 12, while 70000 has been limited to 65535.
        outArcStartThreshold = static_cast<uint16_t>(value);
    }
}

void CarrierCommInterface::DispatchCarrierFiles(Kelvane::CarrierFileInfo& fileDetails) {
    // The sender names a device path, which may lie anywhere (where the file is dropped is the
    // announcing service's choice); the file is read, sent and then deleted, so only a firmware
    // file under the name announced is taken, never a file of the system. The check opens it,
    // and the transfer reads and deletes what was opened.
    const std::string devicePath = fileDetails.get_fileFullPath();
    // Receives the reason when the file is refused, for the log line below.
    std::string refusal;
    std::optional<Kelvane::PeerFile> file =
        Kelvane::carrierFirmwareFile(devicePath, fileDetails.get_fileName(), refusal);
    if (!file) {
        KLOG_ERROR("Firmware file {} refused: {}", devicePath, refusal);
        return;
    }
    // Ownership of the opened file moves into the transfer, so it must not be used here
    // afterwards.
    mTransfer.Dispatch({std::move(*file), fileDetails.get_fileName(), fileDetails.get_fileSize()});
}
