#pragma once
// The handshake with the power source around an update of the module's own software: the
// machine is put into service mode (it then shows its update screen and cannot weld), and the
// bus is told on "can_kelvane_update_reply" whether the module may update; afterwards the
// machine is brought back to normal mode.
//
// Main thread only, under the shim mutex. While a handshake runs the shim refuses memory-slot
// actions. A handshake ends with a refusal, with any answer to a request to leave service mode,
// or when an answer cannot be published; the machine is then asked for normal mode, so it never
// drifts into service mode later with nobody waiting for it.

#include <cstdint>
#include <ctime>

#include "KelvaneLib/KelvaneData/DateTime.h"
#include "KelvaneModule/Tarrowind/BusPublisher.h"
#include "KelvaneModule/Tarrowind/MachinePort.h"
#include "KelvaneModule/Tarrowind/ModuleClock.h"

namespace KelvaneApi {

class TarrowindUpdateScreen {
  public:
    static constexpr int64_t CHECK_ACTUAL_MACHINE_MODE_INTERVAL_MILLISECONDS = 2000;
    static constexpr int64_t KELVANE_UPDATE_TIMEOUT_MILLISECONDS = 120000;
    static constexpr timespec REQUEST_TIMEOUT = {120, 0};

    explicit TarrowindUpdateScreen(ModuleClock& clock = ModuleClock::System());

    // Starts a handshake: to enter service mode (true) or to leave it (false).
    void RequestServiceMode(bool serviceMode);
    bool IsKelvaneUpdating() const { return isKelvaneUpdating; }
    // One step; throws std::invalid_argument for a null machine or publisher.
    void Update(MachinePort* kmt, BusPublisher* client);

    bool enterServiceMode = false;
    bool isKelvaneUpdating = false;
    bool confirmationNeeded = false;
    uint32_t lastServiceModeCounter = 0;
    Kelvane::DateTime timeOfLastCheckForActualMachineMode;
    Kelvane::DateTime timeOfLastRequest;

  private:
    // Drives the machine towards `target` and answers once it is there or the time is up.
    void DriveTowards(MachinePort& kmt, BusPublisher& client, KelvaneMachineCommon::MachineModeEnum target);
    void ConfirmServiceModeEntered(bool canUpdate, MachinePort& kmt, BusPublisher* client);

    ModuleClock* mClock;
};

}  // namespace KelvaneApi
