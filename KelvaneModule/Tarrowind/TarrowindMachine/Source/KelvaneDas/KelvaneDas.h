#pragma once
// The machine container: the shared record and the components that look after the machine,
// updated and told of the host's events in one fixed order, with the pause the caller's loop
// takes after each pass. One container per machine facade; one thread drives it.

#include <cstdint>

#include "KelvaneDas/KelvaneDasAction.h"
#include "KelvaneDas/KelvaneDasCommon.h"
#include "KelvaneDas/KelvaneDasData.h"
#include "KelvaneDas/KelvaneDasElement.h"
#include "KelvaneDas/KelvaneDasInfo.h"
#include "KelvaneDas/KelvaneDasInput.h"
#include "KelvaneDas/KelvaneDasLife.h"
#include "KelvaneDas/KelvaneDasMain.h"
#include "KelvaneDas/KelvaneDasPartList.h"
#include "KelvaneDas/KelvaneDasProgramList.h"
#include "KelvaneDas/KelvaneDasSlotManager.h"
#include "KelvaneDas/KelvaneDasStatus.h"
#include "KelvaneDas/KelvaneDasWeld.h"
#include "KelvaneMachine.h"

namespace KelvaneDasApi {

class KelvaneDas {
  public:
    // Pause while the machine is offline or has no time table.
    static constexpr uint32_t kOfflineSleep1us = 15000;
    // A reset argument that marks a full reset (after INIT).
    static constexpr uint16_t kResetAll = 65535;

    KelvaneDas(uint8_t networkLink, KelvaneApi::KelvaneMachine& machine);
    virtual ~KelvaneDas() = default;
    KelvaneDas(const KelvaneDas&) = delete;
    KelvaneDas& operator=(const KelvaneDas&) = delete;

    void Update(bool idle_sleep);
    // Chooses the pause after a pass, waits it on the machine link and returns it
    // (microseconds); a datagram from the machine ends the wait early (PauseENet).
    uint32_t UpdateSleep();
    // A DAS event of the machine's host.
    void SignalEvent(uint8_t event, uint16_t argument);
    void Broadcast(uint8_t event, uint16_t argument);
    void Reset(uint16_t argument);
    bool RequestItemRefresh(KelvaneApi::KelvaneMachine::ItemEnum item);

    KelvaneApi::KelvaneMachine& mMachine;
    KelvaneDasMain mMain;
    KelvaneDasData mData;
    KelvaneDasAction mHostAction;
    KelvaneDasProgramList mProgramList;
    KelvaneDasContext mContext;
    KelvaneDasElement mElement;
    KelvaneDasInfo mInfo;
    KelvaneDasInput mInput;
    KelvaneDasLife mLife;
    KelvaneDasPartList mPartList;
    KelvaneDasSlotManager mSlotManager;
    KelvaneDasStatus mStatus;
    KelvaneDasWeld mWeld;
    // Where the facade reaches the common queries.
    KelvaneDasCommon& mCommon;

  private:
    // The tag of the engine's command in flight when the last pause was chosen.
    uint8_t mPausedOnTag = 0;

    // The pause for the machine node as it stands, without sleeping.
    uint32_t chooseSleep();
    // False in the pass that handed the engine's command to the system layer, which queues it:
    // it reaches the link in the node's next pass, and only then is an answer worth waiting for.
    bool commandIsOut();
    // Node 0 when it is open and configured.
    DasApi::DasDataNode* configuredNode() const;
};

}  // namespace KelvaneDasApi
