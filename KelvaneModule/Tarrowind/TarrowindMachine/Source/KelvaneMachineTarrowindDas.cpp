/*
 * Connects one machine to the application: queries and requests go on to mDasApi and mDasInstance,
 * while repeated Update() calls drive the connection, notice its loss and take over the fetched
 * file. An object constructed while sInstance is empty also installs the runtime's log, event and
 * text hooks, and engine events come back through that pointer. Data items are handed out as
 * snapshots, gated by ItemDataIsValid() and by a change counter that must not be 0. A lost
 * connection clears those counters, so snapshots are refused until an item is counted again. The
 * first Update() raises the init event; before it, Reset() signals nothing.
 */
#include "KelvaneMachineTarrowindDas.h"

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"
#include "KelvaneMachineTarrowindMain.h"
#include "MainClass/MainClassFile.h"
#include "MainInterface/MainTextDisplayHost.h"
#include "MainSystem/MainRun.h"

namespace KelvaneApi {

namespace {

// Also the mode reported while no valid status is held, so GetMachineMode(true) then answers
// eMachineModeNone rather than normal.
constexpr uint16_t kModeNone = 4096;
constexpr uint16_t kModeService = 4104;
constexpr uint16_t kModeSetup = 4110;
constexpr uint32_t kStatusIntervalDefault1us = 100000;
constexpr uint32_t kStatusIntervalMinimum1us = 10000;
// Every link: an event the engine raises for all of them.
constexpr uint16_t kAllLinks = 65535;
// The machine's format of its time table; only format 0 is understood.
constexpr uint32_t kTokenKelvaneVirnFormat = 290;
constexpr size_t kFileCopyMaximum = 65535;
constexpr size_t kTextLengthMaximum = 65535;

// Goes from 0xFFFFFFFF to 1 and skips 0, so a counter that has moved once cannot look untouched
// after a wrap.
void IncrementWrapping(uint32_t& counter) { counter = counter == 0xFFFFFFFFu ? 1 : counter + 1; }

// The engine's text log hook: the logs belong to the data model's root.
void LogDasTextToModel(AN_LS_ID_T linkSystemId, uint32_t channel, const char* text) {
    DasApi::DasData::sInstance.LogText(linkSystemId, channel, text);
}

// Gives the engine a plain function to call; the object that receives the event is looked up
// through sInstance at the time of the call.
void SignalDasEventToFacade(AN_LS_ID_T linkSystemId, uint8_t event, uint16_t argument) {
    KelvaneMachineTarrowindDas::SignalEventCallback(linkSystemId, event, argument);
}

}  // namespace

// The object that owns the installed runtime. Objects constructed while it is set do not replace
// it, and they are not promoted when it is destroyed; the next one constructed after that takes
// the place.
KelvaneMachineTarrowindDas* KelvaneMachineTarrowindDas::sInstance = nullptr;

// mDasInstance is handed *this before the constructor body runs, so its own constructor must not
// rely on the two settings assigned below. An object that finds sInstance taken stops there and
// leaves the installed hooks alone.
KelvaneMachineTarrowindDas::KelvaneMachineTarrowindDas(SystemMonitorEnum monitor, bool offsetByResetTime,
                                                       uint8_t networkLink)
    : mDasInstance(networkLink, *this), mDasApi(mDasInstance) {
    mOffsetByResetTime = offsetByResetTime;
    mSystemMonitor = monitor;
    if (sInstance != nullptr) return;
    sInstance = this;
    installRuntime();
}

// The reset events go out while the hooks are still installed, first through Reset() and then for
// kResetAll. An object that was never updated signals neither, and one that is not sInstance
// leaves the runtime running for its owner.
KelvaneMachineTarrowindDas::~KelvaneMachineTarrowindDas() {
    Reset();
    if (mInitialized) mDasInstance.SignalEvent(DAS_EVENT_ID_RESET, KelvaneDasApi::KelvaneDas::kResetAll);
    if (sInstance == this) {
        uninstallRuntime();
        sInstance = nullptr;
    }
}

void KelvaneMachineTarrowindDas::installRuntime() {
    InitializeMain();
    SetDasTextLogFunction(LogDasTextToModel);
    SetDasEventSignalFunction(SignalDasEventToFacade);
    SetMainSystemDasRawFunction(DasDataHostRawMessageRx);
    SetMainSystemDasAutoConnect(1);
    SetMainTextDisplayHostText16Function(GetKelvaneMachineTarrowindDasText16);
    // The fetch starts without a name or buffer; Update() supplies both once it has picked the
    // file for the current monitor.
    SetMainDataClassFileApi(nullptr, nullptr, nullptr, 0);
}

// Nothing of this object may stay behind in the runtime: its buffer and size word go with it.
void KelvaneMachineTarrowindDas::uninstallRuntime() {
    SetMainDataClassFileApi(nullptr, nullptr, nullptr, 0);
    SetMainTextDisplayHostText16Function(nullptr);
    SetDasTextLogFunction(nullptr);
    SetDasEventSignalFunction(nullptr);
    SetMainSystemDasRawFunction(nullptr);
    SetMainSystemDasAutoConnect(0);
    // Shutdown comes last, after each hook set by installRuntime() has been cleared.
    ShutdownMain();
}

// The notify counters go back to 0 with the counters: a counter that climbs back to the value
// notified before the loss is a change all the same.
void KelvaneMachineTarrowindDas::Reset() {
    std::memset(mChangeCounter, 0, sizeof(mChangeCounter));
    std::memset(mChangeNotifyCounter, 0, sizeof(mChangeNotifyCounter));
    // Clearing the counters is enough before the first Update(), because the engine has not been
    // sent the init event yet.
    if (!mInitialized) return;
    // With the size back at 0, a file fetched again after a reconnect counts as new even when its
    // length is unchanged. Example: after a 1200-byte file, the next comparison in Update() sees 0
    // against 1200 and empties the copy, and a later 1200 is a change again.
    mApiFileSize = 0;
    mDasInstance.SignalEvent(DAS_EVENT_ID_RESET, 0);
}

KelvaneMachineCommon::ProductFamilyEnum KelvaneMachineTarrowindDas::GetProductFamily() const {
    return eProductFamilyTarrowind;
}

// Without actual, this is the stored request, whatever the machine is doing. With it, the mode id
// from the status decides, and an id other than the three listed counts as normal; 4105, for
// example, gives eMachineModeNormal.
KelvaneMachineCommon::MachineModeEnum KelvaneMachineTarrowindDas::GetMachineMode(bool actual) const {
    if (!actual) return mRequestedMachineMode;
    switch (GetActiveSystemMode()) {
        case kModeService:
            return eMachineModeService;
        case kModeSetup:
            return eMachineModeSetup;
        case kModeNone:
            return eMachineModeNone;
        default:
            return eMachineModeNormal;
    }
}

ActionResultEnum KelvaneMachineTarrowindDas::GetActionResult(uint32_t code) const {
    return KelvaneDasApi::KelvaneDasAction::GetActionResult(code);
}

// One pass of the cyclic work, and the order matters: the runtime and the engine run first, so the
// connection test, the file check and the notification below see the state this pass has produced.
void KelvaneMachineTarrowindDas::Update(bool idle_sleep) {
    if (!mInitialized) {
        mInitialized = true;
        mDasInstance.SignalEvent(DAS_EVENT_ID_INIT, 0);
    }
    UpdateMain();
    FlushDasLogs(mLogLevel > eLogLevelNormal);
    mDasInstance.Update(idle_sleep);

    // Acts on the change, not on the state: Reset() runs once when the connection drops, not on
    // each pass while it stays down.
    const bool connected = IsConnected();
    if (connected != mNetworkConnected) {
        mNetworkConnected = connected;
        if (!connected) Reset();
    }

    // A changed monitor setting takes effect here, on the next pass, because the two monitors use
    // different files.
    if (mSystemMonitor != mLastSystemMonitor) {
        const char* name =
            mSystemMonitor == eSystemMonitorQuorvantine ? "quorvantine_id.cfg" : "operator_id.cfg";
        mLastSystemMonitor = mSystemMonitor;
        mFile.mFileName[KelvaneMachineFile::eFileApi].assign(reinterpret_cast<const unsigned char*>(name));
        // Only the singleton's runtime fetches; another object's buffer must not be handed to it.
        if (sInstance == this)
            SetMainDataClassFileApi(name, mApiFileBuffer, &mApiFileSize, kApiFileBufferSize);
    }

    if (mApiFileSize != mLastApiFileSize) {
        // The size word is written by the fetch; the copy never reads past the buffer, whatever
        // size it reports.
        const size_t count = std::min<size_t>({mApiFileSize, kFileCopyMaximum, kApiFileBufferSize});
        mFile.mFileArray[KelvaneMachineFile::eFileApi].assign(mApiFileBuffer, mApiFileBuffer + count);
        IncrementWrapping(mFile.mChangeCounter[KelvaneMachineFile::eFileApi]);
        // Remembers the reported size, not the number of bytes copied. If a size above the limit
        // were compared with the clipped count, the two would differ on each pass, and the file
        // would be copied and counted again every time.
        mLastApiFileSize = mApiFileSize;
    }

    // Runs last, so that counters moved or cleared earlier in this pass are taken into account.
    NotifyItemCounterChanges();
}

bool KelvaneMachineTarrowindDas::IsConnected() const { return mDasApi.mCommon.MachineIsConnected(); }

bool KelvaneMachineTarrowindDas::IsReadingStatus() const { return mDasApi.mCommon.MachineStatusIsRead(); }

bool KelvaneMachineTarrowindDas::IsActive(bool recent) const {
    return mDasApi.mCommon.MachineIsActive(recent);
}

bool KelvaneMachineTarrowindDas::IsProcessing(bool all) const {
    return mDasApi.mCommon.MachineIsProcessing(all);
}

uint32_t KelvaneMachineTarrowindDas::GetConnectionCount() const { return mDasApi.mData.mConnectionCount; }

uint16_t KelvaneMachineTarrowindDas::GetManualFaultCode() const {
    return KelvaneMachineTarrowindMain::GetManualFaultCode();
}

bool KelvaneMachineTarrowindDas::SetManualFaultCode(uint16_t code) {
    return KelvaneMachineTarrowindMain::SetManualFaultCode(code);
}

uint32_t KelvaneMachineTarrowindDas::GetConnectionSettingValue(ConnectionSettingEnum setting) {
    return mDasInstance.mHostAction.GetConnectionSettingValue(setting);
}

bool KelvaneMachineTarrowindDas::SetConnectionSettingValue(ConnectionSettingEnum setting, uint32_t value) {
    return mDasInstance.mHostAction.SetConnectionSettingValue(setting, value);
}

uint16_t KelvaneMachineTarrowindDas::GetSystemControlFlags(SystemControlFlagSetEnum set, bool actual) const {
    return KelvaneMachineTarrowindMain::GetSystemControlFlags(set, actual);
}

bool KelvaneMachineTarrowindDas::SetSystemControlFlags(uint16_t flags, SystemControlFlagSetEnum set) {
    return KelvaneMachineTarrowindMain::SetSystemControlFlags(flags, set);
}

bool KelvaneMachineTarrowindDas::SetIndicatorFlags(uint16_t flags, bool quorvantine) {
    return KelvaneMachineTarrowindMain::SetIndicatorFlags(flags, quorvantine);
}

bool KelvaneMachineTarrowindDas::SetOperatorIdCount(uint16_t count) {
    return KelvaneMachineTarrowindMain::SetOperatorIdCount(count);
}

// A result of 0 is treated as not yet known: timeBaseIsValid() refuses it, as it does for the zero
// time offset.
uint64_t KelvaneMachineTarrowindDas::GetResetTimeOffset() const {
    return mDasApi.mStatus.GetResetTimeOffset();
}

uint64_t KelvaneMachineTarrowindDas::GetZeroTimeOffset() const { return mDasApi.mStatus.GetZeroTimeOffset(); }

bool KelvaneMachineTarrowindDas::GetTokenFieldConfiguration(TokenFieldConfiguration& configuration,
                                                            uint32_t table, uint32_t token,
                                                            uint32_t parent) const {
    return mDasApi.mCommon.GetTokenFieldConfiguration(configuration, table, token, parent);
}

double KelvaneMachineTarrowindDas::GetScaledValue(uint32_t raw, const TokenFieldConfiguration& configuration,
                                                  bool alternate) const {
    return mDasApi.mCommon.GetScaledValue(raw, configuration, alternate);
}

// The status record is read only while it is marked valid; otherwise the answer is 0.
uint16_t KelvaneMachineTarrowindDas::GetActiveVirtualSlot() const {
    return mDasApi.mData.mStatusIsValid ? mDasApi.mData.mStatus.MemoryVirtualSlot : 0;
}

uint16_t KelvaneMachineTarrowindDas::GetActiveSystemMode() const {
    return mDasApi.mData.mStatusIsValid ? mDasApi.mData.mStatus.ModeID : kModeNone;
}

// Common path of the item getters: the item must be valid, must have been counted at least once,
// and fill() must succeed. On failure snapshotCounter keeps its old value, so the caller's record
// does not pass for a newer one.
template <typename Fill>
bool KelvaneMachineTarrowindDas::snapshot(ItemEnum item, uint32_t& snapshotCounter, Fill fill) {
    if (!ItemDataIsValid(item)) return false;
    // Read before fill(), so a change during the copy is not lost. If the counter moves from 7 to
    // 8 meanwhile, the snapshot carries 7 and still compares as outdated.
    const uint32_t counter = mChangeCounter[item];
    if (counter == 0) return false;
    if (!fill()) return false;
    snapshotCounter = counter;
    return true;
}

bool KelvaneMachineTarrowindDas::GetInfo(KelvaneMachineInfo& info, bool substitute) {
    return snapshot(eItemInfo, info.mChangeCounter, [&] { return mDasApi.mInfo.GetInfo(info, substitute); });
}

uint32_t KelvaneMachineTarrowindDas::GetStatusInterval() const { return mDasApi.mData.mStatusInterval1us; }

uint32_t KelvaneMachineTarrowindDas::GetStatusIntervalMinimum() const { return kStatusIntervalMinimum1us; }

// Takes microseconds. 0 selects the default of 100000, and smaller values are raised to the
// minimum: 4000 becomes 10000, while 250000 is kept. There is no upper limit here.
void KelvaneMachineTarrowindDas::SetStatusInterval(uint32_t microseconds) {
    if (microseconds == 0) microseconds = kStatusIntervalDefault1us;
    mDasApi.mData.mStatusInterval1us = std::max(microseconds, kStatusIntervalMinimum1us);
}

bool KelvaneMachineTarrowindDas::GetStatus(KelvaneMachineStatus& status) {
    return snapshot(eItemStatus, status.mChangeCounter, [&] { return mDasApi.mStatus.GetStatus(status); });
}

bool KelvaneMachineTarrowindDas::GetWeld(KelvaneMachineWeld& weld) {
    return snapshot(eItemWeld, weld.mChangeCounter, [&] { return mDasApi.mWeld.GetWeld(weld); });
}

bool KelvaneMachineTarrowindDas::GetLife(KelvaneMachineLife& life) {
    return snapshot(eItemLife, life.mChangeCounter, [&] { return mDasApi.mLife.GetLife(life); });
}

bool KelvaneMachineTarrowindDas::GetInput(KelvaneMachineInput& input, bool latch) {
    return snapshot(eItemInput, input.mChangeCounter, [&] { return mDasApi.mInput.GetInput(input, latch); });
}

bool KelvaneMachineTarrowindDas::GetPartList(KelvaneMachinePartList& list) {
    return snapshot(eItemPartList, list.mChangeCounter, [&] { return mDasApi.mPartList.GetPartList(list); });
}

bool KelvaneMachineTarrowindDas::GetProgramList(KelvaneMachineProgramList& list) {
    return snapshot(eItemProgramList, list.mChangeCounter,
                    [&] { return mDasApi.mProgramList.GetProgramList(list); });
}

// The null test has to come first, since the node may not exist. Each item depends on this check,
// so nothing is handed out before the node is open and its configuration flag is set.
bool KelvaneMachineTarrowindDas::machineNodeIsConfigured() const {
    const DasApi::DasDataNode* node = mDasApi.mCommon.GetSystemNode(0);
    return node != nullptr && node->NodeIsOpen() && (node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0;
}

// Times can be converted only when the configuration is valid, the time table has been refreshed
// at least once, both offsets are known and the table format is 0. The default passed for the
// format token is 0 as well, the accepted value.
bool KelvaneMachineTarrowindDas::timeBaseIsValid() const {
    const KelvaneDasApi::KelvaneDasData& data = mDasApi.mData;
    return data.mConfigurationIsValid && data.mRefreshVirnCount != 0 && GetResetTimeOffset() != 0 &&
           GetZeroTimeOffset() != 0 && GetProductTokenValue(kTokenKelvaneVirnFormat, 0) == 0;
}

// Decides which conditions an item needs beyond a configured node. Info, input and program list
// need no more; status, weld and life also need a valid time base. An item not listed is refused,
// which makes snapshot() fail for it too.
bool KelvaneMachineTarrowindDas::ItemDataIsValid(ItemEnum item) const {
    if (!machineNodeIsConfigured()) return false;
    switch (item) {
        case eItemInfo:
        case eItemInput:
        case eItemProgramList:
            return true;
        case eItemPartList:
            return mDasApi.mPartList.GetFlag(KelvaneDasApi::KelvaneDasPartList::eFlagFieldDataValid);
        case eItemStatus:
            return timeBaseIsValid();
        case eItemWeld:
            // A total of 0 means there is no weld to report yet.
            return timeBaseIsValid() && mDasApi.mWeld.GetTotalWeldCounter() != 0;
        case eItemLife:
            // The node pointer is used without a null test because machineNodeIsConfigured() has
            // already checked it above.
            return timeBaseIsValid() &&
                   (mDasApi.mCommon.GetSystemNode(0)->GetNodeValidFlags() & DAS_VALID_LIFE) != 0;
        default:
            return false;
    }
}

bool KelvaneMachineTarrowindDas::RequestItemRefresh(ItemEnum item) {
    return mDasInstance.RequestItemRefresh(item);
}

uint64_t KelvaneMachineTarrowindDas::GetRealTimeClock() const { return mDasApi.mMain.GetRealTimeClock(); }

uint32_t KelvaneMachineTarrowindDas::GetProductTokenValue(uint32_t token, uint32_t defaultValue) const {
    return mDasApi.mCommon.GetProductTokenValue(token, defaultValue);
}

double KelvaneMachineTarrowindDas::GetProductTokenNumber(uint32_t token, double defaultValue) const {
    return mDasApi.mCommon.GetProductTokenNumber(token, defaultValue);
}

// The three overloads differ only in what they carry: a slot list, two numbers or a text. All go
// to the same slot manager, which GetRequestedActionResult() later asks for the outcome by serial
// number.
uint32_t KelvaneMachineTarrowindDas::RequestAction(ActionEnum action, const KelvaneMachineSlotList& list) {
    return mDasApi.mSlotManager.RequestAction(action, list);
}

uint32_t KelvaneMachineTarrowindDas::RequestAction(ActionEnum action, uint32_t argument1,
                                                   uint32_t argument2) {
    return mDasApi.mSlotManager.RequestAction(action, argument1, argument2);
}

uint32_t KelvaneMachineTarrowindDas::RequestAction(ActionEnum action, const char* text) {
    return mDasApi.mSlotManager.RequestAction(action, text);
}

ActionResultEnum KelvaneMachineTarrowindDas::GetRequestedActionResult(uint32_t serial, uint32_t& code,
                                                                      uint32_t& value, bool release) {
    return mDasApi.mSlotManager.GetRequestedActionResult(serial, code, value, release);
}

// Passes on the slot manager's reference without a copy, so it should not be kept beyond the life
// of this object.
const KelvaneMachineSlot& KelvaneMachineTarrowindDas::GetConstSlot(uint32_t index, bool result) const {
    return mDasApi.mSlotManager.GetConstSlot(index, result);
}

uint32_t KelvaneMachineTarrowindDas::GetSlotCount() const { return mDasApi.mSlotManager.GetSlotCount(); }

void KelvaneMachineTarrowindDas::PrintTime(const char* text) {
    KelvaneDasApi::KelvaneDasMain::PrintTime(text);
}

// A link's system id is its number times 256, so link 2 answers to 512 and ignores 513. The id for
// all links, 65535, cannot be mistaken for a link's own id, whose low byte is 0. Event and
// argument are cut to 8 and 16 bits, the widths the engine's hook delivers.
void KelvaneMachineTarrowindDas::SignalEvent(uint16_t linkSystemId, uint32_t event, uint32_t argument) {
    if (linkSystemId != static_cast<uint16_t>(mDasApi.mData.mNetworkLink * 256) &&
        linkSystemId != kAllLinks) {
        return;
    }
    mDasInstance.SignalEvent(static_cast<uint8_t>(event), static_cast<uint16_t>(argument));
}

// Static entry for the engine's hook. Events go to the runtime's owner alone and are dropped while
// there is none.
void KelvaneMachineTarrowindDas::SignalEventCallback(uint16_t linkSystemId, uint32_t event,
                                                     uint32_t argument) {
    if (sInstance != nullptr) sInstance->SignalEvent(linkSystemId, event, argument);
}

uint32_t KelvaneMachineTarrowindDas::GetKelvaneVirnTableTime() const {
    return mDasApi.mCommon.GetKelvaneVirnTableTime();
}

uint64_t KelvaneMachineTarrowindDas::GetStatusUptime() const { return mDasApi.mCommon.GetStatusUptime(); }

uint64_t KelvaneMachineTarrowindDas::GetStatusTimestamp() const {
    return mDasApi.mCommon.GetStatusTimestamp();
}

uint32_t KelvaneMachineTarrowindDas::GetLifeCounter(uint16_t symbol, bool delta) const {
    return mDasApi.mLife.GetLifeCounter(symbol, delta);
}

void KelvaneMachineTarrowindDas::SetStatisticTestValue(StatisticsTestEnum test, uint32_t value) {
    KelvaneMachineTarrowindMain::SetStatisticTestValue(test, value);
}

}  // namespace KelvaneApi

// Copies a piece of a text and returns the number of 16-bit units written, counting the terminator
// if it fits. For a text of 10 units and offset 0, capacity 16 returns 11, while capacity 4
// returns 4 without a terminator, and the caller can go on at offset 4. An offset at or past the
// end writes just the terminator and returns 1. A return of 0 means no owner, an unknown symbol or
// no room.
uint16_t GetKelvaneMachineTarrowindDasText16(uint32_t symbol, uint32_t offset, uint16_t* destination,
                                             uint32_t capacity) {
    using KelvaneApi::KelvaneMachineTarrowindDas;
    using KelvaneApi::KelvaneMachineText;
    const KelvaneMachineTarrowindDas* machine = KelvaneMachineTarrowindDas::sInstance;
    if (machine == nullptr) return 0;
    const std::u16string* text = nullptr;
    if (symbol == KelvaneMachineTarrowindDas::kTextSymbolInformation) {
        text = &machine->mText.mTextArray[KelvaneMachineText::eTextKelvaneInformation];
    } else if (symbol == KelvaneMachineTarrowindDas::kTextSymbolOperatorId) {
        text = &machine->mText.mTextArray[KelvaneMachineText::eTextOperatorID];
    } else {
        return 0;
    }
    if (capacity == 0 || destination == nullptr) return 0;
    // Limits the text to what the 16-bit return value can count, so the cast at the end cannot
    // truncate.
    const size_t length = std::min(text->size(), KelvaneApi::kTextLengthMaximum);
    const size_t count = offset < length ? std::min<size_t>(length - offset, capacity) : 0;
    // When nothing is to be copied the offset is left out, because an offset beyond the end would
    // form a pointer outside the text.
    std::copy_n(text->data() + (count != 0 ? offset : 0), count, destination);
    if (count < capacity) {
        destination[count] = 0;
        // A whole 65535-character text and its terminator do not fit the 16-bit count.
        return static_cast<uint16_t>(std::min<size_t>(count + 1, 65535));
    }
    return static_cast<uint16_t>(count);
}
