/*
 * Runs the module's work as repeated passes over one machine, driven by the main loop, while a
 * watchdog thread calls CheckIn. The product mode is fetched first, then InitializeMachine starts
 * the timers and the shim, and only then may Pass run. Each pass updates the shim and module,
 * follows the connection through its connect, disconnect and timeout steps, and then does the
 * publishing, operator and network work. Much of this is held back while the machine welds or acts
 * on memory slots. The two threads meet in mHealth, which a finished pass sets and CheckIn takes.
 */
#include "KelvaneModule/ModuleProgram.h"

#include <cstdio>
#include <string>
#include <thread>

#include "KelvaneLib/EventClientRequest.h"
#include "KelvaneLib/KelvaneErrorLog.h"
#include "KelvaneModule/ModuleChangeLog.h"
#include "KelvaneModule/ModuleConsole.h"
#include "KelvaneModule/ModuleGlobals.h"
#include "KelvaneModule/Utf16Text.h"

LTDTorch g_LTDTorch;

namespace KelvaneApi {

// Both strings must match exactly: a reply with another key, or with a value such as "0" or
// "true", selects the other mode.
bool IsQuorvantineModeReply(Kelvane::ConfigReply& reply) {
    return reply.get_Key() == "Quorvantine" && reply.get_Value() == "1";
}

// Both timers get a starting value here, but InitializeMachine sets them again because
// RequestProductMode may wait for any length of time in between.
ModuleProgram::ModuleProgram(Kelvane::EventClient& client, CKelvaneModule& module, const ModuleWaits& waits,
                             ModuleClock& clock)
    : mClient(client),
      mPublisher(client),
      mModule(module),
      mShim(module.mModuleShim),
      mWaits(waits),
      mClock(clock),
      timeOfLastHealthUpdate(clock.SteadyNow()),
      timeOfLastNetworkChangePoll(clock.SteadyNow()) {}

bool ModuleProgram::RequestProductMode(const std::function<bool()>& keepRunning) {
    ModuleSay("+++++ Module - Request product mode booleans");
    Kelvane::ConfigReply reply;
    // The monitor answers when it is ready; each try ends after a second so that a stop signal
    // is seen while no answer comes.
    for (;;) {
        const int status = mClient.Request("qv_or_virn_config", &reply, PRODUCT_MODE_RETRY_SECONDS);
        if (status == 0) {
            break;
        }
        // Asked only after a failed try, so an answer that arrives together with a stop signal
        // still returns true. The caller's loop then sees the stop itself.
        if (!keepRunning()) {
            return false;
        }
        if (status != -110) {
            // The request could not even be made (a broker gone): no reason to hurry.
            std::this_thread::sleep_for(std::chrono::seconds(PRODUCT_MODE_RETRY_SECONDS));
        }
    }
    SetProductMode(IsQuorvantineModeReply(reply));
    return true;
}

// The mode is held here and in the module, and both must agree: Pass picks its branches by this
// copy. InitializeMachine hands it to the shim, so it must be set before that call.
void ModuleProgram::SetProductMode(bool quorvantine) {
    mQuorvantineMode = quorvantine;
    mModule.SetProductMode(quorvantine);
}

void ModuleProgram::InitializeMachine(const std::string& busSocketPath) {
    const auto now = mClock.SteadyNow();
    timeOfLastHealthUpdate = now;
    timeOfLastNetworkChangePoll = now;
    bWaitingForPowerSourceConnectionOrTimeout = true;
    bPowerSourceCloudErrorNeedsToBeCleared = false;
    // The hal_info wait below counts toward the 20 seconds.
    tWaitingForPowerSourceConnectionSince = now;
    mShim.Initialize(mQuorvantineMode, &mPublisher, true, busSocketPath);
    if (mClient.Request("hal_info", &mInfo, HAL_INFO_TIMEOUT_SECONDS) != 0) {
        ModuleSay("++++ KelvaneModule - Failed to get HAL info.");
        // A failed request may not leave old or partial data behind. OnConnectEdge later copies
        // the serial number from mInfo, which is then that of a default HALInfo.
        mInfo = Kelvane::HALInfo();
    }
}

void ModuleProgram::Pass() {
    mWeldLibraryTriedInPass = false;
    mShim.UpdateApi();
    mModule.Update();
    // Four cases follow from two flags: connected, just lost, still waiting, and waiting over. The
    // connect edge runs before the first connected update, and the flag is set after it so that
    // the edge runs once per connection.
    if (mShim.IsPowerSourceConnected()) {
        if (!wasMachineConnected) {
            OnConnectEdge();
        }
        UpdateConnectedMachine();
        wasMachineConnected = true;
    } else if (wasMachineConnected) {
        OnDisconnectEdge();
    } else if (bWaitingForPowerSourceConnectionOrTimeout) {
        // The comparison is strict: with a timeout of 20 seconds, a wait of exactly 20 seconds
        // goes on and the first pass after that ends it.
        if (mClock.SteadyNow() - tWaitingForPowerSourceConnectionSince > mWaits.connectTimeout) {
            OnConnectionTimeout();
        }
    } else {
        // The wait for the machine is over: an update request need not wait for it either.
        mShim.UpdateScreenWithoutMachine();
    }

    // Must follow the connection branches, since it reads the wasMachineConnected they have just
    // settled. A loss is thus published in the same pass.
    PublishStatusReadChange();
    ServeWeldLibraries();

    const bool welding = mShim.IsWelding();
    const bool acting = mShim.IsActingOnMemorySlots();
    bool mirrorChanged = false;
    // Outside Quorvantine mode the operator ID is read in each pass. In Quorvantine mode the read
    // waits until the machine neither welds nor acts on memory slots.
    if (!mQuorvantineMode) {
        mirrorChanged = mModule.UpdateFromVeskarFeederOperatorId();
    } else if (!acting && !welding) {
        mirrorChanged = mModule.UpdateFromVeskarFeederQuorvantineId();
    }
    if (mirrorChanged) {
        ModuleSay("KelvaneModule ==== Detected a change in VESKAR Feeder USB Operator state ====");
    }

    if (g_UpdateAPIOperatorInformation) {
        mShim.SetKelvaneOperatorName(to_utf16(mModule.mStatusLogic.operatorName));
        mShim.SetKelvaneOperatorIdCount(static_cast<uint16_t>(mModule.mStatusLogic.operatorIdCount));
        g_UpdateAPIOperatorInformation = false;
    }

    CheckNetwork();
    mShim.UpdateLastItemChangeCounters();
    mClient.ExecuteDeferredEventHandlers(mShim.IsWelding() ? 1 : 0);
    // Set last, so only a pass that reached its end counts. A pass that hangs leaves nothing for
    // CheckIn to find.
    mHealth.set(PASS_HEALTH);
}

void ModuleProgram::OnConnectEdge() {
    mModule.InitializeNewConnection();
    ModuleSay("KelvaneModule ==== Initial Power Source Connection ====");
    KLOG_INFO("KelvaneModule ==== Initial Power Source Connection ====");
    if (mModule.mModuleLogFlags.logStaticChanges) {
        EmitChangeLogLine("==== Initial Power Source Connection ====");
    }
    // True only if OnConnectionTimeout published the error successfully, so no clearing message
    // goes out for an error the cloud was never told about.
    if (bPowerSourceCloudErrorNeedsToBeCleared) {
        mModule.PublishPowerSourceConnectionErrorUpdate(&mPublisher, false);
        ModuleSay("Power Source Connection error cleared at cloud");
    }
    mModule.mStatusLogic.mKelvaneBoardSerialNumber = mInfo.get_serialNumber();
    bPowerSourceCloudErrorNeedsToBeCleared = false;
}

void ModuleProgram::UpdateConnectedMachine() {
    mShim.Update(mQuorvantineMode);
    const bool idle = !mShim.IsWelding() && !mShim.IsActingOnMemorySlots();
    if (mQuorvantineMode && idle) {
        mModule.UpdateChangedSystemStateInformation(mModule.mModuleLogFlags.logStateChanges);
        if (mShim.DidMachineLifeChange()) {
            mModule.UpdateChangedSystemLifeInformation(mModule.mModuleLogFlags.logLifeChanges);
        }
    }
    // The poll stands last because && stops at the first false: the torch inputs are not polled
    // while the machine is busy or Quorvantine is not valid.
    if (idle && mModule.IsQuorvantineEnabledAndValid() && mShim.PollMachineLTDTorchInputs()) {
        g_LTDTorch.UpdateLeftLTDTorchInputState(mShim.GetLeftLTDTorchSignalFlags());
        g_LTDTorch.UpdateRightLTDTorchInputState(mShim.GetRightLTDTorchSignalFlags());
    }
    CStatusLogic& display = mModule.mStatusLogic;
    // While the machine is busy the flag stays set, so the request is served by a later idle pass
    // instead of being dropped.
    if (idle && display.isUiLinesUpdateReceived.load()) {
        if (!mShim.SetUILines(display.GenerateUILines(&mModule))) {
            ModuleSay("KelvaneModule ERROR - failed to update Kelvane UI Lines");
            KLOG_ERROR("KelvaneModule ERROR - failed to update Kelvane UI Lines");
        }
        display.isUiLinesUpdateReceived.store(false);
    }
}

// Starts a fresh wait with the full timeout, so a short loss of connection publishes no connection
// error. Torch histories are cleared so that inputs from before the loss do not mix with those
// after it.
void ModuleProgram::OnDisconnectEdge() {
    KLOG_INFO("KelvaneModule ==== Power Source Dis-Connect detected.");
    ModuleSay("KelvaneModule ==== Power Source Dis-Connect detected.");
    tWaitingForPowerSourceConnectionSince = mClock.SteadyNow();
    mShim.ResetWereInitialLTDTorchSignalFlagsInactive();
    g_LTDTorch.ClearHistories();
    bWaitingForPowerSourceConnectionOrTimeout = true;
    wasMachineConnected = false;
}

void ModuleProgram::PublishStatusReadChange() {
    // The machine counts as connected while its status is read, not merely while the module is
    // on its network: a node that failed, or one whose configuration is still being read, is not.
    const bool read = wasMachineConnected && mShim.IsPowerSourceStatusRead();
    // Publishes changes only: the readings false, true, true, false give two messages, one at each
    // change.
    if (read == mMachineStatusRead) return;
    mMachineStatusRead = read;
    mModule.PublishPowerSourceConnectionStatus(&mPublisher, read);
}

void ModuleProgram::OnConnectionTimeout() {
    bPowerSourceCloudErrorNeedsToBeCleared = mModule.PublishPowerSourceConnectionErrorUpdate(&mPublisher, true);
    if (mShim.IsKelvaneUpdating()) {
        // Without a machine the waiting module update may go ahead.
        Kelvane::CanKelvaneUpdateCode reply;
        reply.set_Code(1);
        // The request is marked as answered only when the reply was really published; otherwise it
        // stays open.
        if (mPublisher.Publish("can_kelvane_update_reply", reply) == 0) {
            mShim.UpdateRequestAnswered();
        }
    }
    ModuleSay("Power Source connection failed. Timeout occured.");
    KLOG_ERROR("Power Source connection failed. Timeout occured.");
    tWaitingForPowerSourceConnectionSince = mClock.SteadyNow();
    // Ends the wait, so this method runs once per wait and not in each later pass. Only a new
    // disconnect starts another.
    bWaitingForPowerSourceConnectionOrTimeout = false;
    if (!mShim.DidSendProcessReady()) {
        mShim.PublishProcessReady();
    }
}

void ModuleProgram::CheckNetwork() {
    const auto now = mClock.SteadyNow();
    // A busy machine returns before the timer is moved, so the check is postponed, not skipped:
    // the first pass that is free again runs it at once. Polling counts as free, though it is an
    // action on memory slots.
    if (now - timeOfLastHealthUpdate <= HEALTH_GATE || mShim.IsWelding() ||
        (mShim.IsActingOnMemorySlots() && !mShim.IsCurrentActionPolling())) {
        return;
    }
    timeOfLastHealthUpdate = now;
    if (now - timeOfLastNetworkChangePoll > NETWORK_POLL_INTERVAL) {
        timeOfLastNetworkChangePoll = now;
        if (mModule.mStatusLogic.CheckForIPAddressUpdates()) {
            // Asks for new UI lines through the flag that UpdateConnectedMachine serves, so a
            // changed address is shown at the next idle pass with a machine connected.
            mModule.mStatusLogic.isUiLinesUpdateReceived.store(true);
        }
    }
}

// Called on the watchdog thread while Pass runs on the main one. Taking the value also resets it,
// so each check-in needs a pass finished since the one before; without one it logs a failure and
// publishes nothing.
void ModuleProgram::CheckIn() {
    // One exchange: a pass that ends between a read and a separate reset would be lost.
    const uint32_t health = mHealth.take();
    if (health >= PASS_HEALTH) {
        Kelvane::SystemHealth record;
        record.set_processName("Module");
        record.set_code(static_cast<int>(health | PROCESS_BIT));
        mClient.Publish("system_health", record);
    } else {
        KLOG_ERROR("KelvaneModule checkin failure");
    }
}

void ModuleProgram::ShutdownLines() {
    if (mModule.mModuleLogFlags.logStaticChanges) {
        EmitChangeLogLine("==== KelvaneModule - Normal Shutdown ====");
    }
    if (KelvaneErrorLog::gVerbosity > 0) {
        std::printf("KelvaneModule shutting down\n");
        std::fflush(stdout);
    }
    KLOG_INFO("KelvaneModule shutting down");
}

}  // namespace KelvaneApi
