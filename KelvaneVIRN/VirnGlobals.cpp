/*
 * Defines the process-wide state the threads share, with flags down, numbers at zero and both
 * pointers null until start-up sets them.
 */
#include "VirnGlobals.h"

std::atomic<bool> gPoweringDownNow{false};
// Starts false, so a replayed weld record is answered unconfirmed until a cloud request gets
// through.
std::atomic<bool> gIsConnectedToInternet{false};
std::atomic<bool> gIsWeldInProgress{false};
std::atomic<uint32_t> gProcessHealth{0};
std::atomic<double> gBatteryVoltage{0.0};
std::atomic<bool> gFirmwareUpdateInProgress{false};
std::atomic<bool> gFirmwareJustCompleted{false};
ledStatusStruct newLedStatus;

std::mutex gEndTimeOfLastWeldMutex;
Kelvane::DateTime gEndTimeOfLastWeld;

std::mutex gCapabilitiesMutex;
CapabilitiesStruct gCapabilities;

std::mutex gReceivedCommandMutex;
Kelvane::IncomingCommands gReceivedCommand;
std::string gFirmwareDownloadPath;
std::atomic<bool> gNewCommandsReceived{false};
std::atomic<bool> gSendFirmwareUpdateStartFlag{false};

MachineCredentials* global_credentials = nullptr;
Kelvane::EventClient* global_client = nullptr;
