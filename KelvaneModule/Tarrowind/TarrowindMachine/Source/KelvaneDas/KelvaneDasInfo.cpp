#include "KelvaneDas/KelvaneDasInfo.h"

namespace KelvaneDasApi {

using KelvaneApi::KelvaneMachineCommon;

void KelvaneDasInfo::Update() { followMachineMode(); }

void KelvaneDasInfo::followMachineMode() {
    const KelvaneMachineCommon::MachineModeEnum requested = mMachine.GetMachineMode(false);
    const KelvaneMachineCommon::MachineModeEnum actual = mMachine.GetMachineMode(true);
    const uint32_t elapsed = mMain.GetElapsedTime1us();
    mActionTimer1us = mActionTimer1us > elapsed ? mActionTimer1us - elapsed : 0;

    if (mActionSerial != 0 && !mHostAction.HostActionIsActive(mActionSerial)) {
        const KelvaneApi::ActionResultEnum result =
            KelvaneDasAction::GetActionResult(mHostAction.GetHostActionResult(mActionSerial));
        if (result <= KelvaneApi::eActionResultLocked) {
            mActionSerial = 0;
            mActionTimer1us = kActionPause1us;
        } else if (result > KelvaneApi::eActionResultProcessing) {
            mActionSerial = 0;
            mActionTimer1us = kActionEndPause1us;
        }
    }

    if (requested == KelvaneMachineCommon::eMachineModeNone || actual == KelvaneMachineCommon::eMachineModeNone)
        return;
    if (requested == actual) {
        mMachine.mRequestedMachineMode = KelvaneMachineCommon::eMachineModeNone;
        return;
    }
    if (mActionSerial != 0 || mActionTimer1us != 0 || mData.mSlotActionIsActive || mHostAction.HostActionIsActive(0))
        return;

    uint32_t serial = 0;
    DAS_RESULT_T result = DAS_RESULT_NONE;
    if (actual == KelvaneMachineCommon::eMachineModeSetup) {
        result = mHostAction.RequestSetupModeAction(false, serial);
    } else if (actual == KelvaneMachineCommon::eMachineModeService) {
        result = mHostAction.RequestServiceModeAction(false, serial);
    } else if (actual == KelvaneMachineCommon::eMachineModeNormal &&
               requested == KelvaneMachineCommon::eMachineModeSetup) {
        result = mHostAction.RequestSetupModeAction(true, serial);
    } else if (actual == KelvaneMachineCommon::eMachineModeNormal &&
               requested == KelvaneMachineCommon::eMachineModeService) {
        result = mHostAction.RequestServiceModeAction(true, serial);
    } else {
        return;
    }
    if ((result == DAS_RESULT_PENDING || result == DAS_RESULT_PROCESSING) && serial != 0) {
        mActionSerial = serial;
    } else {
        mActionTimer1us = kActionRetryPause1us;
    }
}

}  // namespace KelvaneDasApi
