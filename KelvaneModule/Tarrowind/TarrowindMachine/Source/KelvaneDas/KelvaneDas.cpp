#include "KelvaneDas/KelvaneDas.h"

#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"
#include "Hardware/ENet.h"

namespace KelvaneDasApi {

using DasApi::DasDataHost;
using DasApi::DasDataNode;
using KelvaneApi::KelvaneMachine;

KelvaneDas::KelvaneDas(uint8_t networkLink, KelvaneMachine& machine)
    : mMachine(machine),
      mData(networkLink),
      mHostAction(mData),
      mProgramList(mData, mHostAction),
      mContext(machine, mMain, mData, mHostAction, mProgramList),
      mElement(mContext),
      mInfo(mContext),
      mInput(mContext),
      mLife(mContext),
      mPartList(mContext),
      mSlotManager(mContext, mElement),
      mStatus(mContext),
      mWeld(mContext),
      mCommon(mStatus) {}

DasDataNode* KelvaneDas::configuredNode() const {
    DasDataNode* node = mHostAction.GetSystemNode(0);
    if (node == nullptr || !node->NodeIsOpen() || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0)
        return nullptr;
    return node;
}

void KelvaneDas::Update(bool idle_sleep) {
    if (!mData.IsValid()) return;
    mData.mZeroTime1us =
        mMachine.mOffsetByResetTime ? mMachine.GetResetTimeOffset() : mMachine.GetZeroTimeOffset();
    mData.mOffsetByResetTime = mMachine.mOffsetByResetTime;
    mHostAction.Update();
    mStatus.Update();
    mElement.Update();
    mInfo.Update();
    mInput.Update();
    mLife.Update();
    mPartList.Update();
    mSlotManager.Update();
    mWeld.Update();
    mHostAction.SetExternalStateMachineActive(mData.mSlotActionIsActive);
    // The weld's samples first: the other tables' reads wait until it ends.
    mHostAction.SetTableReadsHeld(mData.mTrackWeldIsActive);
    if (idle_sleep) UpdateSleep();
}

bool KelvaneDas::commandIsOut() {
    const DasDataNode* node = mHostAction.GetSystemNode(0);
    const DAS_MAIN_SYSTEM_T* engine = node != nullptr ? node->GetMainSystemDas() : nullptr;
    if (engine == nullptr || engine->State != MAIN_SYSTEM_DAS_STATE_RECEIVING) return true;
    // Every send has a tag of its own: a tag seen by the previous pause went out in between.
    const bool out = engine->Header.Type == mPausedOnTag;
    mPausedOnTag = engine->Header.Type;
    return out;
}

uint32_t KelvaneDas::chooseSleep() {
    const DasDataNode* node = mHostAction.GetSystemNode(0);
    if (node == nullptr || !node->NodeIsOpen() || (node->GetMainSystemDas()->Flags & DAS_FLAG_ONLINE) == 0)
        return kOfflineSleep1us;
    const DasDataHost& host = node->GetHost();
    const bool hostHasWork = host.AnyActionIsQueued() || host.AnyHostActionIsBusy();
    // While the node's engine waits on the machine the pass has nothing to do, and the pause
    // costs no time: it waits on the link, and the answer ends it the moment it arrives. So work
    // that waits takes the idle pause, not a short one that would run the pass again and again.
    const bool waiting = mHostAction.MachineAnswerIsAwaited() && commandIsOut();
    const uint32_t working = waiting ? mMachine.mIdleSleep1us : 0;
    // Without a configuration the loop keeps pace only while the host works on getting one; a
    // configuration refused for good would otherwise keep the caller's loop spinning.
    if ((node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return hostHasWork ? working : kOfflineSleep1us;
    if (node->GetNodeConfig().Index.KelvaneVirnTable == 255) return kOfflineSleep1us;
    if (host.GetActionInProcess() != 0 || host.ActionIsQueued(0)) return working;
    if (host.IsBusy() || host.AnyHostActionIsBusy()) return waiting ? mMachine.mIdleSleep1us : mMachine.mActiveSleep1us;
    return mMachine.mIdleSleep1us;
}

uint32_t KelvaneDas::UpdateSleep() {
    const uint32_t pause = chooseSleep();
    if (pause != 0) PauseENet(pause);
    return pause;
}

void KelvaneDas::SignalEvent(uint8_t event, uint16_t argument) {
    if (!mData.IsValid()) return;
    if (event == DAS_EVENT_ID_INIT) {
        Reset(kResetAll);
        return;
    }
    if (event == DAS_EVENT_ID_RESET) {
        Reset(argument);
        return;
    }
    const DasDataNode* node = configuredNode();
    if (node != nullptr) {
        const AD_TABLE8_T programSlots = node->GetNodeConfig().Index.ProgramSlotTable;
        const bool programTable = argument == programSlots && programSlots < node->GetConfigTableCount();
        if (((event == DAS_EVENT_ID_TABLE_DATA || event == DAS_EVENT_ID_TABLE_DATA_BG) && programTable) ||
            event == DAS_EVENT_ID_TABLE_DATA_ALL) {
            mMachine.IncrementItemChangeCounter(KelvaneMachine::eItemProgramList);
        } else if (event == DAS_EVENT_ID_LIFE_COUNTER && (node->GetNodeValidFlags() & DAS_VALID_LIFE) != 0) {
            mMachine.IncrementItemChangeCounter(KelvaneMachine::eItemLife);
        }
    }
    Broadcast(event, argument);
}

void KelvaneDas::Broadcast(uint8_t event, uint16_t argument) {
    if (!mData.IsValid()) return;
    mHostAction.SignalEvent(event, argument);
    mStatus.SignalEvent(event, argument);
    mElement.SignalEvent(event, argument);
    mInfo.SignalEvent(event, argument);
    mInput.SignalEvent(event, argument);
    mLife.SignalEvent(event, argument);
    mPartList.SignalEvent(event, argument);
    mSlotManager.SignalEvent(event, argument);
    mWeld.SignalEvent(event, argument);
}

void KelvaneDas::Reset(uint16_t argument) {
    mData.mZeroTime1us = 0;
    mData.mConfigurationIsValid = false;
    mData.mStatusIsValid = false;
    mData.mStatusDelta1ms = 0;
    mData.mProductModelIndex = 0;
    mData.mSignalFlagArray.reset();
    Broadcast(DAS_EVENT_ID_RESET, argument);
}

bool KelvaneDas::RequestItemRefresh(KelvaneMachine::ItemEnum item) {
    switch (item) {
        case KelvaneMachine::eItemInfo:
            return mInfo.RequestRefresh();
        case KelvaneMachine::eItemStatus:
            mCommon.RequestStatusRefresh();
            return true;
        case KelvaneMachine::eItemPartList:
            return mPartList.RequestRefresh();
        case KelvaneMachine::eItemProgramList:
            return mProgramList.RequestRefresh();
        default:
            return false;
    }
}

}  // namespace KelvaneDasApi
