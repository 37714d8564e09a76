/*
 * Runs the service-mode handshake as a state machine that is polled through Update.
 * RequestServiceMode arms it, DriveTowards compares the machine's mode with the target on each
 * pass, and ConfirmServiceModeEntered publishes the answer and decides whether the handshake ends.
 * isKelvaneUpdating keeps the passes running, confirmationNeeded marks an answer still owed, and
 * enterServiceMode gives the direction. After a granted entry the passes go on, so the machine is
 * held in service mode until a new request arrives.
 */
#include "KelvaneModule/Tarrowind/TarrowindUpdateScreen.h"

#include <stdexcept>

#include "Common/MemorySlots/ShimError.h"
#include "KelvaneLib/EventTypes.h"

namespace KelvaneApi {

// timeOfLastRequest copies the member declared just before it, so both times start from a single
// clock reading; swapping the declarations would break that.
TarrowindUpdateScreen::TarrowindUpdateScreen(ModuleClock& clock)
    : timeOfLastCheckForActualMachineMode(clock.SteadyDateTime()),
      timeOfLastRequest(timeOfLastCheckForActualMachineMode),
      mClock(&clock) {}

// A request made while another is running replaces it: the direction changes, the time limit
// starts again, and the earlier one gets no answer of its own.
void TarrowindUpdateScreen::RequestServiceMode(bool serviceMode) {
    isKelvaneUpdating = true;
    confirmationNeeded = true;
    enterServiceMode = serviceMode;
    timeOfLastRequest = mClock->SteadyDateTime();
}

void TarrowindUpdateScreen::Update(MachinePort* kmt, BusPublisher* client) {
    if (kmt == nullptr || client == nullptr) {
        throw std::invalid_argument("Inside TarrowindUpdateScreen::Update - kmt or event client is nullptr.");
    }
    if (!isKelvaneUpdating) {
        return;
    }
    if (!kmt->IsConnected()) {
        // Without a power source there is nothing to put into service mode: entering is
        // allowed, leaving is answered "may not update".
        if (confirmationNeeded) {
            ConfirmServiceModeEntered(enterServiceMode, *kmt, client);
        }
        return;
    }
    // While the machine reports activity the whole pass is skipped, with no mode request and no
    // answer, but the time limit keeps running.
    if (kmt->IsActive(true)) {
        return;
    }
    DriveTowards(*kmt, *client,
                 enterServiceMode ? KelvaneMachineCommon::eMachineModeService
                                  : KelvaneMachineCommon::eMachineModeNormal);
}

void TarrowindUpdateScreen::DriveTowards(MachinePort& kmt, BusPublisher& client,
                                         KelvaneMachineCommon::MachineModeEnum target) {
    const Kelvane::DateTime now = mClock->SteadyDateTime();
    // Becomes the argument of the first GetMachineMode test below, so that test looks at the
    // actual mode once per 2000 ms and at the other reading in between.
    const bool recheckDue =
        Kelvane::DateTime::GetDifferenceMilliseconds(now, timeOfLastCheckForActualMachineMode) >=
        CHECK_ACTUAL_MACHINE_MODE_INTERVAL_MILLISECONDS;
    if (recheckDue) {
        timeOfLastCheckForActualMachineMode = now;
    }
    const Kelvane::Timespec64 elapsed =
        Kelvane::DateTime::GetTimespecDifference(now.getTime(), timeOfLastRequest.getTime());
    // The nanoseconds decide only when the seconds are equal: 120 s and 0 ns is still in time, 120
    // s and 1 ns is not.
    const bool timedOut =
        elapsed.tv_sec > REQUEST_TIMEOUT.tv_sec ||
        (elapsed.tv_sec == REQUEST_TIMEOUT.tv_sec && elapsed.tv_nsec > REQUEST_TIMEOUT.tv_nsec);

    // Three cases: the first reading differs, so the target is requested again; it agrees but the
    // actual mode does not, so the pass waits and answers only after the time limit; or both agree
    // and the owed answer goes out.
    if (kmt.GetMachineMode(recheckDue) != target) {
        kmt.SetRequestedMachineMode(target);
    } else if (kmt.GetMachineMode(true) != target) {
        if (timedOut && confirmationNeeded) {
            // Entering: the machine never got there, so no update. Leaving: it is stuck in
            // service mode, which leaves the update free to go on.
            ConfirmServiceModeEntered(!enterServiceMode, kmt, &client);
        }
    } else if (confirmationNeeded) {
        ConfirmServiceModeEntered(enterServiceMode, kmt, &client);
    }
}

void TarrowindUpdateScreen::ConfirmServiceModeEntered(bool canUpdate, MachinePort& kmt,
                                                      BusPublisher* client) {
    bool published = false;
    if (client != nullptr) {
        Kelvane::CanKelvaneUpdateCode reply;
        reply.set_Code(canUpdate ? 1 : 2);
        published = client->Publish("can_kelvane_update_reply", reply) == 0;
        if (canUpdate) {
            ShimError error;
            error.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_KELVANE_IS_UPDATING);
            Kelvane::ShimErrorMessage message;
            ShimError::Convert(error, message);
            published = client->Publish("api_error", message) == 0;
        }
    }
    // There is no second attempt: once isKelvaneUpdating is false, Update returns early until
    // RequestServiceMode sets both flags again.
    if (!published) {
        confirmationNeeded = true;
        isKelvaneUpdating = false;
    } else {
        confirmationNeeded = false;
        // Only a granted entry keeps the handshake (and the block on slot actions) alive: the
        // update is now running.
        if (!canUpdate || !enterServiceMode) {
            isKelvaneUpdating = false;
        }
    }
    // Has to follow the block above, which settles the flag. A published, granted entry is the one
    // outcome that skips this and leaves the service-mode request standing.
    if (!isKelvaneUpdating) {
        kmt.SetRequestedMachineMode(KelvaneMachineCommon::eMachineModeNormal);
    }
}

}  // namespace KelvaneApi
