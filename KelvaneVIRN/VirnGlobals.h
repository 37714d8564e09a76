#pragma once
// KelvaneVIRN's program-wide state: the flags and values its threads (main loop, bus receive
// thread, keep-alive, watchdog, registration, web clients on any of them) share.
//
// Thread safety: the flags and numbers are atomics and may be read and written from any thread.
// The few composite values have a mutex each, named beside them; take it for every read and
// write, and never hold it across a request or a bus publication.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "CapabilitiesStruct.h"
#include "DateTime.h"
#include "EventTypes.h"

class MachineCredentials;
namespace Kelvane {
class EventClient;
}

// What the main loop reports on "kelvane_led_status". Only internetQueried is ever set (by every
// HTTP request of the web client; the main loop clears it).
struct ledStatusStruct {
    std::atomic<bool> turnOnInternetLED{false};
    std::atomic<bool> internetQueried{false};
    std::atomic<bool> turnOnOperatorLED{false};
};

// Health bits the watchdog reports and clears: 0x10 the bus side answered ("data_status"),
// 0x20 the web client attempted an HTTP request.
inline constexpr uint32_t kHealthRxBit = 0x10;
inline constexpr uint32_t kHealthTxBit = 0x20;

extern std::atomic<bool> gPoweringDownNow;
extern std::atomic<bool> gIsConnectedToInternet;  // the last POST or GET completed its transfer
extern std::atomic<bool> gIsWeldInProgress;
extern std::atomic<uint32_t> gProcessHealth;
extern std::atomic<double> gBatteryVoltage;
extern std::atomic<bool> gFirmwareUpdateInProgress;
extern std::atomic<bool> gFirmwareJustCompleted;
extern ledStatusStruct newLedStatus;

extern std::mutex gEndTimeOfLastWeldMutex;  // guards gEndTimeOfLastWeld
extern Kelvane::DateTime gEndTimeOfLastWeld;

extern std::mutex gCapabilitiesMutex;  // guards gCapabilities
extern CapabilitiesStruct gCapabilities;

// Commands from the cloud's replies. Any POSTing thread writes them, the keep-alive thread
// consumes them. Writers set gNewCommandsReceived (and gSendFirmwareUpdateStartFlag) while
// holding the mutex, so a consumer that copies the commands and clears the flag under the mutex
// never loses one that arrived in between.
extern std::mutex gReceivedCommandMutex;  // guards gReceivedCommand and gFirmwareDownloadPath
extern Kelvane::IncomingCommands gReceivedCommand;
extern std::string gFirmwareDownloadPath;
extern std::atomic<bool> gNewCommandsReceived;
extern std::atomic<bool> gSendFirmwareUpdateStartFlag;

// Set once by the service's start-up before other threads run; read-only afterwards.
extern MachineCredentials* global_credentials;
extern Kelvane::EventClient* global_client;
