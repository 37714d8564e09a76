/*
 * Sends requests for a memory slot, a mode or an asset text to the machine's host and follows the
 * one in flight. A request releases a finished predecessor, finds the online node, refuses a busy
 * queue, takes the lock, fills the shared argument and sends. Lock and argument are static, so one
 * container in the process at a time has a request out. SignalEvent later fetches the outcome,
 * which GetHostActionResult returns by serial. The other methods read the node's state and tokens
 * or pass settings through.
 */
#include "KelvaneDas/KelvaneDasAction.h"

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "Hardware/ENet.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/AdSysTypes.h"

namespace KelvaneDasApi {

using DasApi::DasData;
using DasApi::DasDataHost;
using DasApi::DasDataLink;
using DasApi::DasDataNode;
using KelvaneApi::ActionResultEnum;
using KelvaneApi::KelvaneMachineCommon;

namespace {

enum : uint16_t {
    kActionNone = 5376,
    kActionSetSymbol = 5382,
    kActionSelectMemory = 5385,
    kActionLast = 5631,
    kInfoSystemAsset = 1545,
    kModeService = 4104,
    kModeSetup = 4110,
    kButtonSetup = 7298,
    kButtonService = 7332,
    kCommandStateClear = 6923,
    kCommandStateSet = 6933,
    kSlotSystemSettings = 65281,
    kSlotActive = 65535,
};

// Refusals of the requests beyond those the engine names.
constexpr DAS_RESULT_T kResultErrorProgram = 35;  // the machine's programs are in single-page mode
constexpr DAS_RESULT_T kResultErrorZero = 37;     // slot 0

constexpr uint32_t kSelectWaitLimit1us = 1000;
// In bytes, without a terminator.
constexpr size_t kInfoTextLimit = 16;

// These two results mean that the outcome is still to come; a request with another result is over.
bool pendingOrProcessing(DAS_RESULT_T result) {
    return result == DAS_RESULT_PENDING || result == DAS_RESULT_PROCESSING;
}

}  // namespace

// Holds the address of the owning container's data as its identity; null means the lock is free.
const KelvaneDasData* KelvaneDasAction::mHostActionLockInstance = nullptr;
// Shared by all containers, so it may be written only while the lock is held.
DAS_ACTION_ARG_T KelvaneDasAction::mHostActionArgument{};

KelvaneDasAction::KelvaneDasAction(KelvaneDasData& data) : mData(data) { ResetHostActionData(true); }

KelvaneDasAction::~KelvaneDasAction() {
    // Without this the lock would keep the address of a destroyed record, and other containers
    // could not take it again.
    if (mHostActionLockInstance == &mData) mHostActionLockInstance = nullptr;
}

void KelvaneDasAction::ResetHostActionData(bool all) {
    const uint16_t requested = mHostActionData.RequestedVirtualSlot;
    mHostActionData = KelvaneDasHostActionData{};
    mHostActionData.ActionID = kActionNone;
    // The requested slot survives a partial reset, so that RequestedVirtualSlotIsActive(0) can
    // still be asked after the action has ended.
    if (!all) mHostActionData.RequestedVirtualSlot = requested;
}

bool KelvaneDasAction::AcquireHostActionLock(const KelvaneDasData* owner) {
    // A free lock is taken only when this container has no serial on record either.
    if (mHostActionData.SerialNumber == 0 && mHostActionLockInstance == nullptr) {
        mHostActionLockInstance = owner;
        return true;
    }
    // The holder may acquire again and gets true; another container, or a null owner, gets false.
    return owner != nullptr && mHostActionLockInstance == owner;
}

void KelvaneDasAction::ReleaseHostActionLock(const KelvaneDasData* owner) {
    // A call by anyone but the holder changes nothing, which lets beginRequest and SignalEvent
    // call this without asking first.
    if (owner == nullptr || mHostActionLockInstance != owner) return;
    ResetHostActionData(false);
    mHostActionLockInstance = nullptr;
}

DasDataLink* KelvaneDasAction::GetSystemLink() const {
    return DasData::sInstance.GetNetworkLink(mData.mNetworkLink);
}

DasDataNode* KelvaneDasAction::GetSystemNode(uint8_t node) const {
    DasDataLink* link = GetSystemLink();
    return link != nullptr ? link->GetNode(node) : nullptr;
}

bool KelvaneDasAction::MachineIsConnected() const {
    const uint8_t link = mData.mNetworkLink;
    // The link number is checked against the array size before it is used as an index.
    return DasLinkIsOpen(link, 0) && link < MAIN_NETWORK_LINK_COUNT && MainNetworkData[link].SystemNodeID < 255;
}

bool KelvaneDasAction::MachineStatusIsRead() const {
    const DasDataNode* node = MachineIsConnected() ? GetSystemNode(0) : nullptr;
    if (node == nullptr || !node->NodeIsOpen()) return false;
    const uint16_t online = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT;
    const DAS_DATA_VALID_T read = DAS_VALID_CONFIG | DAS_VALID_STATUS;
    // Both masks are compared whole, since one flag of a pair is not enough: a node that is online
    // but not present does not count, nor does one with its configuration read but not its status.
    return (node->GetMainSystemDas()->Flags & online) == online && (node->GetNodeValidFlags() & read) == read;
}

bool KelvaneDasAction::MachineIsProcessing(bool all) const {
    const DasDataNode* node = GetSystemNode(0);
    if (node == nullptr) return false;
    const DasDataHost& host = node->GetHost();
    // An action that waits on the machine gains nothing from more passes at once.
    if (!all) return host.ActionIsQueued(0) && !MachineAnswerIsAwaited();
    // With `all` set, an action that is waiting on the machine counts as processing too, and so
    // does other work of the host.
    return host.IsBusy() || host.ActionIsQueued(0) || host.AnyHostActionIsBusy();
}

bool KelvaneDasAction::MachineAnswerIsAwaited() const {
    const DasDataNode* node = GetSystemNode(0);
    if (node == nullptr) return false;
    const DAS_MAIN_SYSTEM_T* engine = node->GetMainSystemDas();
    // The engine sends nothing while its timer runs: it waits for the answer, or holds back
    // before it sends (again).
    if (engine == nullptr || engine->Timer1ms == 0) return false;
    return engine->State == MAIN_SYSTEM_DAS_STATE_RECEIVING || engine->State == MAIN_SYSTEM_DAS_STATE_IDLE;
}

uint32_t KelvaneDasAction::GetTableTokenValue(uint8_t table, uint16_t token, uint32_t entry,
                                              uint32_t defaultValue) const {
    const DasDataNode* node = GetSystemNode(0);
    value16_t value = 0;
    // The entry is clamped to 65535 rather than cut down, so a number too large cannot come out as
    // a low entry.
    if (node != nullptr && (node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0 &&
        node->GetTableTokenValue(table, std::min<uint32_t>(entry, 65535), token, value)) {
        return value;
    }
    return defaultValue;
}

uint32_t KelvaneDasAction::GetProductTokenValue(uint32_t token, uint32_t defaultValue) const {
    const DasDataNode* node = GetSystemNode(0);
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return defaultValue;
    // The node answers in 16 bits: a default it cannot hold is kept only when the token is absent.
    value16_t absent = 0;
    // A non-zero answer is a real value. Zero may be stored or may be the default handed in, so
    // the token is read again with 1 as the default: 1 now means it is absent, 0 that a zero is
    // stored. A caller's default of 100000, too large for 16 bits, thus comes back whole for an
    // absent token.
    const value16_t first = node->GetProductTokenValue(static_cast<token16_t>(token), absent);
    if (first != absent) return first;
    const value16_t second = node->GetProductTokenValue(static_cast<token16_t>(token), 1);
    return second == 1 ? defaultValue : first;
}

double KelvaneDasAction::GetProductTokenNumber(uint32_t token, double defaultValue) const {
    const DasDataNode* node = GetSystemNode(0);
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return defaultValue;
    return node->GetProductTokenNumber(static_cast<token16_t>(token), defaultValue);
}

bool KelvaneDasAction::HostActionIsActive(uint32_t serial) const {
    const uint32_t inFlight = mHostActionData.SerialNumber;
    if (inFlight == 0) return false;
    const DasDataNode* node = GetSystemNode(0);
    // Serial 0 asks about whatever is in flight; another number has to match it, so an older
    // request reads as inactive.
    if (node == nullptr || (serial != 0 && serial != inFlight)) return false;
    return node->GetHost().ActionSerialIsQueued(inFlight);
}

uint16_t KelvaneDasAction::GetHostActionResult(uint32_t serial) const {
    // The result stays readable after the action has ended, until the next request or a reset
    // clears the record. An unknown or replaced serial gives 0, as does serial 0 itself.
    return serial != 0 && serial == mHostActionData.SerialNumber ? mHostActionData.ResultCode : 0;
}

void KelvaneDasAction::SetExternalStateMachineActive(bool active) {
    DasDataNode* node = GetSystemNode(0);
    if (node != nullptr) node->GetHost().SetExternalHostActionBusy(active);
}

void KelvaneDasAction::SetTableReadsHeld(bool held) {
    DasDataNode* node = GetSystemNode(0);
    if (node != nullptr) node->GetHost().SetTableReadsHeld(held);
}

bool KelvaneDasAction::ExternalStateMachineIsActive() const {
    const DasDataNode* node = GetSystemNode(0);
    return node != nullptr && node->GetHost().ExternalHostActionIsBusy();
}

bool KelvaneDasAction::RequestedVirtualSlotIsActive(uint16_t slot) const {
    // Slot 0 stands for the slot last requested. Bit 15 marks a virtual slot, so 0x8003 can match
    // the status while plain slot 3 always gives false.
    const uint16_t tested = slot != 0 ? slot : mHostActionData.RequestedVirtualSlot;
    return (tested & 0x8000) != 0 && mData.mStatusIsValid && mData.mStatus.MemoryVirtualSlot == tested;
}

ActionResultEnum KelvaneDasAction::GetActionResult(uint32_t code) {
    // Codes up to eActionResultData carry over unchanged; the ones above are reduced to a general
    // error or, from DAS_RESULT_ERROR_SYSTEM on, a system error.
    if (code <= KelvaneApi::eActionResultData) return static_cast<ActionResultEnum>(code);
    return code < DAS_RESULT_ERROR_SYSTEM ? KelvaneApi::eActionResultError : KelvaneApi::eActionResultErrorSystem;
}

// The common gate of the requests: it returns node 0 when it is open, online and present and the
// configuration is valid, otherwise null. The callers then use the node, and send, without testing
// it again.
DasDataNode* KelvaneDasAction::onlineNode() const {
    DasDataNode* node = GetSystemNode(0);
    const uint16_t ready = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT;
    if (node == nullptr || !node->NodeIsOpen() || !mData.mConfigurationIsValid ||
        (node->GetMainSystemDas()->Flags & ready) != ready) {
        return nullptr;
    }
    return node;
}

void KelvaneDasAction::beginRequest(uint32_t& serial) {
    // Cleared before any check, so a refused request leaves the caller with serial 0.
    serial = 0;
    // A finished request holds the lock until the next one begins, which keeps its result
    // readable. One still queued at the host keeps both its lock and its record.
    if (!HostActionIsActive(0)) ReleaseHostActionLock(&mData);
}

// Hands the filled argument to the host and records the request. The caller must hold the lock and
// must have got a node from onlineNode, since the node is used here without a test.
DAS_RESULT_T KelvaneDasAction::send(DAS_ACTION_T action, uint16_t actionId, uint16_t argument1, uint32_t argument2,
                                    uint32_t& serial) {
    DasDataNode* node = GetSystemNode(0);
    mHostActionData.SerialNumber = 0;
    const DAS_RESULT_T result =
        node->GetHost().RequestAction(action, &mHostActionArgument, &mHostActionData.SerialNumber);
    const uint32_t given = mHostActionData.SerialNumber;
    // Without a pending result and a serial there is nothing to follow, so the lock is given up at
    // once and the result goes straight to the caller.
    if (!pendingOrProcessing(result) || given == 0) {
        ReleaseHostActionLock(&mData);
        mHostActionData.SerialNumber = 0;
        return result;
    }
    serial = given;
    // SignalEvent compares these fields with a later action event to tell whether it concerns this
    // request.
    mHostActionData.Action = action;
    mHostActionData.ActionID = actionId;
    mHostActionData.Argument1 = argument1;
    mHostActionData.Argument2 = argument2;
    mHostActionData.ResultCode = result;
    return result;
}

// Asks the machine to select a memory slot. It returns DONE without sending when the slot is
// already selected, and gives out a serial only when the host took the request.
DAS_RESULT_T KelvaneDasAction::RequestSelectMemoryAction(uint16_t slot, uint32_t& serial) {
    beginRequest(serial);
    if (slot == 0) return kResultErrorZero;
    DasDataNode* node = onlineNode();
    if (node == nullptr || node->GetNodeStatus() == nullptr) return DAS_RESULT_ERROR_OFFLINE;
    // These two reserved numbers need no selection and count as done, but only with the machine
    // online.
    if (slot == kSlotSystemSettings || slot == kSlotActive) return DAS_RESULT_DONE;
    if (mData.mStatusIsValid) {
        // Bit 15 decides which status field to compare: 0x8003 is checked against
        // MemoryVirtualSlot, 3 against ActiveMemorySlot. Without a valid status the request is
        // sent anyway.
        const bool isVirtual = (slot & 0x8000) != 0;
        if (slot == (isVirtual ? mData.mStatus.MemoryVirtualSlot : mData.mStatus.ActiveMemorySlot))
            return DAS_RESULT_DONE;
    }
    if (node->GetNodeStatus()->ProgramPageMode == DAS_PAGE_MODE_SINGLE) return kResultErrorProgram;
    // Checked before the lock, because the lock lets its holder in again and would not stop a
    // second request of the same container.
    if (node->GetHost().ActionIsQueued(0)) return DAS_RESULT_ERROR_BUSY;
    if (!AcquireHostActionLock(&mData)) return DAS_RESULT_LOCKED;
    ResetDasActionArgument(&mHostActionArgument, DAS_ACT_DATA_SINGLE_ACTION);
    DAS_SINGLE_DATA_T& single = mHostActionArgument.Data.Single;
    single.ActionID = kActionSelectMemory;
    single.ActionFlags = 0;
    single.Argument1 = slot;
    single.Argument2 = 0;
    const DAS_RESULT_T result = send(DAS_ACTION_SINGLE, kActionSelectMemory, slot, 0, serial);
    // Stored after the send, as a refused request must not replace the slot that was requested
    // before.
    if (serial != 0) mHostActionData.RequestedVirtualSlot = slot;
    return result;
}

DAS_RESULT_T KelvaneDasAction::RequestSetupModeAction(bool enter, uint32_t& serial) {
    return requestModeAction(enter, kModeSetup, kModeService, kButtonSetup, serial);
}

DAS_RESULT_T KelvaneDasAction::RequestServiceModeAction(bool enter, uint32_t& serial) {
    return requestModeAction(enter, kModeService, kModeSetup, kButtonService, serial);
}

// Enters or leaves one of two modes by setting or clearing its button symbol on the machine. The
// setup and service requests differ just in the numbers they pass.
DAS_RESULT_T KelvaneDasAction::requestModeAction(bool enter, uint16_t mode, uint16_t otherMode, uint16_t button,
                                                 uint32_t& serial) {
    beginRequest(serial);
    DasDataNode* node = onlineNode();
    if (node == nullptr || node->GetNodeStatus() == nullptr) return DAS_RESULT_ERROR_OFFLINE;
    const uint16_t now = node->GetNodeStatus()->ModeID;
    // True when entering a mode that is already on, or leaving one that is not. Entering setup
    // with ModeID 4110 and leaving it with 4104 both return DONE.
    if ((now == mode) == enter) return DAS_RESULT_DONE;
    // The other mode has to be left first; the refusal is reported as a system error with the mode
    // code added.
    if (enter && now == otherMode) return static_cast<DAS_RESULT_T>(DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_MODE);
    if (node->GetHost().ActionIsQueued(0)) return DAS_RESULT_ERROR_BUSY;
    if (!AcquireHostActionLock(&mData)) return DAS_RESULT_LOCKED;
    const uint32_t state = enter ? kCommandStateSet : kCommandStateClear;
    ResetDasActionArgument(&mHostActionArgument, DAS_ACT_DATA_SINGLE_ACTION);
    DAS_SINGLE_DATA_T& single = mHostActionArgument.Data.Single;
    single.ActionID = kActionSetSymbol;
    single.ActionFlags = 0;
    single.Argument1 = button;
    single.Argument2 = state;
    return send(DAS_ACTION_SINGLE, kActionSetSymbol, button, state, serial);
}

DAS_RESULT_T KelvaneDasAction::RequestInfoTextAction(uint16_t symbol, const char* text, uint32_t& serial) {
    beginRequest(serial);
    DasDataNode* node = onlineNode();
    if (node == nullptr) return DAS_RESULT_ERROR_OFFLINE;
    if (node->GetHost().ActionIsQueued(0)) return DAS_RESULT_ERROR_BUSY;
    if (!AcquireHostActionLock(&mData)) return DAS_RESULT_LOCKED;
    if (text == nullptr || symbol != kInfoSystemAsset) {
        // Refused before anything was sent: the lock must not outlive the call, or every other
        // container of the process stays locked out until this one asks again.
        ReleaseHostActionLock(&mData);
        return DAS_RESULT_ERROR_ACTION_DATA;
    }
    // Longer text is cut: 20 characters send the first 16. TextSize carries the length, as the
    // terminator is not copied.
    const uint16_t size = static_cast<uint16_t>(std::min(std::strlen(text), kInfoTextLimit));
    ResetDasActionArgument(&mHostActionArgument, DAS_ACT_DATA_INFORMATION);
    DAS_INFORMATION_T& info = mHostActionArgument.Data.Information;
    info.Symbol = kInfoSystemAsset;
    info.TextSize = size;
    std::memcpy(info.Text, text, size);
    return send(DAS_ACTION_SET_INFORMATION, kInfoSystemAsset, size, 0, serial);
}

// Drops the request on a reset or a closed link, and fetches the result when the host reports an
// action of the same kind.
void KelvaneDasAction::SignalEvent(uint8_t event, uint16_t argument) {
    if (!mData.IsValid()) return;
    if (event == DAS_EVENT_ID_RESET || event == DAS_EVENT_ID_NETWORK_LINK_CLOSE) {
        ReleaseHostActionLock(&mData);
        // The release above clears the record only for the lock's holder; this clears it in the
        // other case too.
        ResetHostActionData(false);
        return;
    }
    if (event != DAS_EVENT_ID_ACTION || mHostActionData.SerialNumber == 0) return;
    // The event names just the kind of action, so it is matched with the recorded one before the
    // serial is looked up at the host.
    const bool single = argument == DAS_ACTION_SINGLE && mHostActionData.Action == DAS_ACTION_SINGLE &&
                        mHostActionData.ActionID >= kActionNone && mHostActionData.ActionID <= kActionLast;
    const bool information =
        argument == DAS_ACTION_SET_INFORMATION && mHostActionData.Action == DAS_ACTION_SET_INFORMATION;
    DasDataNode* node = GetSystemNode(0);
    if ((!single && !information) || node == nullptr) return;
    DasDataHost& host = node->GetHost();
    // A copy is passed, because the host may change it and the recorded serial must stay for
    // GetHostActionResult.
    uint32_t serial = mHostActionData.SerialNumber;
    if (!host.ActionSerialIsActive(serial)) return;
    const DAS_RESULT_T fetched = host.RequestAction(DAS_ACTION_RESULT, nullptr, &serial);
    // A serial that comes back as 0 marks the end of the action. A final result already stored is
    // kept, so a later event cannot replace it.
    if (serial == 0 && pendingOrProcessing(mHostActionData.ResultCode)) mHostActionData.ResultCode = fetched;
}

uint32_t KelvaneDasAction::GetConnectionSettingValue(ConnectionSettingEnum setting) const {
    const DasDataNode* node = GetSystemNode(0);
    // A missing node gives 0, which a caller cannot tell from a setting that is off or a count of
    // zero.
    if (node == nullptr) return 0;
    switch (setting) {
        case KelvaneMachineCommon::eConnectHighPriorityStatus:
            return node->GetHost().PrioritizeStatusRefreshIsEnabled();
        case KelvaneMachineCommon::eConnectDelayRefreshWhileActive:
            return node->GetHost().ActiveTableRefreshHoldIsEnabled();
        case KelvaneMachineCommon::eConnectNetworkMessageLog:
            return DasMessageLogIsEnabled();
        case KelvaneMachineCommon::eConnectBroadcastMessageLog:
            return DasBroadcastLogIsEnabled();
        case KelvaneMachineCommon::eConnectReceiveWaitTime1us:
            return GetSelectWaitTime();
        case KelvaneMachineCommon::eConnectCommandRetryCount:
            return node->GetMainSystemDas()->RetryCount;
        case KelvaneMachineCommon::eConnectResponseTimeoutCount:
            return node->GetMainSystemDas()->TimeoutCount;
        case KelvaneMachineCommon::eConnectStatusRestartCount:
            return mData.mStatusRestartCount;
        default:
            return 0;
    }
}

bool KelvaneDasAction::SetConnectionSettingValue(ConnectionSettingEnum setting, uint32_t value) {
    DasDataNode* node = GetSystemNode(0);
    if (node == nullptr) return false;
    switch (setting) {
        case KelvaneMachineCommon::eConnectHighPriorityStatus:
            node->GetHost().SetPrioritizeStatusRefresh(value != 0);
            return true;
        case KelvaneMachineCommon::eConnectDelayRefreshWhileActive:
            node->GetHost().SetActiveTableRefreshHold(value != 0);
            return true;
        case KelvaneMachineCommon::eConnectNetworkMessageLog:
            EnableDasMessageLog(value != 0);
            return true;
        case KelvaneMachineCommon::eConnectBroadcastMessageLog:
            EnableDasBroadcastLog(value != 0);
            return true;
        case KelvaneMachineCommon::eConnectReceiveWaitTime1us:
            SetSelectWaitTime(value);
            return true;
        default:
            // The retry, timeout and status restart counts end up here: they can be read but not
            // set.
            return false;
    }
}

uint32_t KelvaneDasAction::GetSelectWaitTime() const { return ENetData.SelectWait1us; }

void KelvaneDasAction::SetSelectWaitTime(uint32_t wait1us) {
    // ENetData is not part of this container, so the wait applies to whatever else uses it. A
    // request for 5000 µs stores 1000 and SetConnectionSettingValue still returns true; reading
    // the setting back shows the value in force.
    ENetData.SelectWait1us = std::min(wait1us, kSelectWaitLimit1us);
}

}  // namespace KelvaneDasApi
