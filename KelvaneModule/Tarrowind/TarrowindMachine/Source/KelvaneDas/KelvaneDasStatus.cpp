/*
 * Follows one machine on the system network: keeps its link node open and online, copies its
 * configuration and status into the shared mData, and turns its uptime counter into wall clock
 * time. Update first takes what the node has delivered and then drives the connection and asks for
 * the next time table. Between updates SignalEvent counts new configurations, which UpdateStatus
 * compares with the last one taken, and passes each arriving time table to
 * ProcessKelvaneVirnTable. GetStatus builds a snapshot from the tokens, the time offsets and the
 * weld tracking state, and remembers the last operating state and error class to stamp their
 * changes.
 */
#include "KelvaneDas/KelvaneDasStatus.h"

#include <cstdio>

#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataLink.h"
#include "DataAccessSystem/DasDataNode.h"
#include "Hardware/Hardware.h"
#include "KelvaneMachineTarrowindMain.h"

namespace KelvaneDasApi {

using DasApi::DasDataHost;
using DasApi::DasDataLink;
using DasApi::DasDataNode;
using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineStatus;
using KelvaneApi::KelvaneMachineTarrowindMain;

namespace {

// Masks for the value of token 1024. GetStatus reports the arc and weld bits only while a weld is
// tracked, so a set bit alone does not show up as a weld.
enum : uint32_t {
    kS1Active = 1u << 1,
    kS1Process = 1u << 2,
    kS1Arc = 1u << 3,
    kS1Weld = 1u << 4,
    kS1Synergic = 1u << 5,
    kS1Dual = 1u << 6,
    kS1Secondary = 1u << 7,
    kS1VoltageSense = 1u << 11,
    kS1WeldStopping = 1u << 12,
    kS1WeldEnding = 1u << 13,
    kS1Sequence = 1u << 15,
};

// Token numbers as the product lookup functions take them. The uptime is split over two tokens of
// 16 bits each, which ProcessKelvaneVirnTable joins again.
enum : uint16_t {
    kTokenStatus1 = 1024,
    kTokenStatus2 = 1025,
    kTokenModeId = 1044,
    kTokenMemorySlot = 1045,
    kTokenProgramSlot = 1047,
    kTokenCommandSpeed = 1056,
    kTokenFeatureFlags = 1071,
    kTokenMemoryButton = 1072,
    kTokenProcessVoltage = 1074,
    kTokenProcessSpeed = 1075,
    kTokenRefreshTime = 1084,
    kTokenPresetArcLengthBias = 1096,
    kTokenVirtualSlot = 1122,
    kTokenActualCurrent = 1280,
    kTokenActualVoltage = 1281,
    kTokenActualSpeed = 1282,
    kTokenActualSenseVoltage = 1284,
    kTokenTemperature1 = 1288,
    kTokenTemperature2 = 1289,
    kTokenTemperature3 = 1290,
    kTokenFaultCode = 1308,
    kTokenActualVoltage2 = 1332,
    kTokenHeatInput = 1360,
    kTokenPresetProcess = 1537,
    kTokenPresetSequence = 1538,
    kTokenPresetCurrent = 1539,
    kTokenPresetVoltage = 1542,
    kTokenPresetSpeed = 1566,
    kTokenPresetArcLength = 1575,
    kTokenPresetArcControl = 1649,
    kTokenProgramGroup = 1792,
    kTokenFillerMetal = 1794,
    kTokenShieldingGas = 1795,
    kTokenSizeEnglish = 1800,
    kTokenProgramSubType = 1923,
    kTokenUptimeLow = 1082,
    kTokenUptimeHigh = 1083,
};

// Parts the node must hold before UpdateStatus copies a status in the ordinary case or takes a new
// configuration.
constexpr DAS_DATA_VALID_T kFullRefresh =
    DAS_VALID_CONFIG | DAS_VALID_DATA | DAS_VALID_STATUS | DAS_VALID_LIFE | DAS_VALID_INFORMATION;
// The smaller set for resuming a known machine: life counters and information may still be
// outstanding.
constexpr DAS_DATA_VALID_T kHeldRefresh = DAS_VALID_CONFIG | DAS_VALID_DATA | DAS_VALID_STATUS;
constexpr uint8_t kEngineStatusRestart = 0x40;
constexpr uint16_t kNodeRefreshLife = 16;
// Marks numbers for which GetStatus reads no token, so that a reader can tell them from a measured
// 0.
constexpr double kNotProvided = -1000000.0;

// Bit 0x01 gates the others, and 0x10 wins over 0x08: 0x19 gives advanced, 0x09 basic, 0x01
// standard, while 0x18 without the gate bit gives generic.
uint32_t featureLevel(uint32_t flags) {
    if ((flags & 0x01) == 0) return KelvaneMachineStatus::eFeatureLevelGeneric;
    if ((flags & 0x10) != 0) return KelvaneMachineStatus::eFeatureLevelAdvanced;
    if ((flags & 0x08) != 0) return KelvaneMachineStatus::eFeatureLevelBasic;
    return KelvaneMachineStatus::eFeatureLevelStandard;
}

// Adds without wrapping: 65000 + 1000 stays at 65535, where a plain 16-bit sum would give 464 and
// make an overdue refresh look recent.
uint16_t grown(uint16_t timer, uint16_t elapsed) {
    const uint32_t sum = static_cast<uint32_t>(timer) + elapsed;
    return static_cast<uint16_t>(sum > 65535 ? 65535 : sum);
}

}  // namespace

KelvaneDasStatus::KelvaneDasStatus(const KelvaneDasContext& context) : KelvaneDasCommon(context) {}

void KelvaneDasStatus::Update() {
    const uint32_t ticks = GetInstantTimerTicks1us();
    // The unsigned difference stays right when the 32-bit microsecond count wraps, provided less
    // than one full wrap (about 71 minutes) lies between two updates.
    const uint16_t elapsed1ms = GetElapsedMilliseconds(&mTallyTicks1us, ticks - mLastTimerTicks1us);
    mLastTimerTicks1us = ticks;
    UpdateStatus();
    UpdateSystemNetwork(elapsed1ms);
}

// Every read from the node depends on `open`, so a missing or closed node yields a null status and
// a refresh count of 0, and nothing is copied.
void KelvaneDasStatus::UpdateStatus() {
    DasDataNode* node = GetSystemNode(0);
    const bool open = node != nullptr && node->NodeIsOpen();
    const bool configured = open && (node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0;
    const DAS_DATA_STATUS_T* status = open ? node->GetNodeStatus() : nullptr;
    const uint32_t refreshCount = open ? node->GetHost().GetStatusRefreshCounter() : 0;
    // Validity and table time are sampled before this pass copies anything, so the tests further
    // down judge the state as the pass found it.
    const bool statusItemValid = mMachine.ItemDataIsValid(KelvaneMachine::eItemStatus);
    const uint32_t time1ms = GetKelvaneVirnTableTime();
    const uint8_t ownNode = mMain.GetNetworkNodeID(0);
    mData.mLogLevel = mMachine.mLogLevel;

    if (ownNode != mLastNode) {
        KelvaneDasMain::PrintTime("KMT: ");
        if (ownNode == 255) {
            std::printf("Disconnected from system network.\n");
        } else {
            std::printf("Connected to system network as node %u.\n", static_cast<unsigned>(ownNode));
        }
        std::fflush(stdout);
        // Argument 0 leaves the timer base alone, so the elapsed time measured by Update is not
        // disturbed. The connection count taken before also survives, which is what lets a
        // rejoining machine count as held below.
        if (ownNode != 255) Reset(0);
        mLastNode = ownNode;
    }

    // Stays true over several updates if need be, because the remembered count is brought up to
    // date only where the configuration is really copied.
    const bool newConfiguration = mData.mConnectionCount != mLastConnectionCount;
    // A node back with the configuration taken before (the same part number) is followed again
    // from the status it holds, as soon as its views are reset: waiting for the next status read,
    // or for the counters and texts read again beside it, would leave the welds made meanwhile
    // unseen.
    const bool held = !newConfiguration && mLastConnectionCount != 0 && !mData.mConfigurationIsValid;
    const DAS_DATA_VALID_T needed = held ? kHeldRefresh : kFullRefresh;
    if (refreshCount != mLastStatusRefreshCount || held) {
        // Remembered even if the node still lacks a needed part; outside the held case the copy is
        // then tried again when the counter next moves, while a held node is tried at every
        // update.
        mLastStatusRefreshCount = refreshCount;
        // A count of 0 also covers the closed node, so `node` is known to be non-null once this
        // test has passed.
        if (refreshCount != 0 && configured && status != nullptr &&
            (node->GetNodeValidFlags() & needed) == needed) {
            if (newConfiguration || held) {
                mLastConnectionCount = mData.mConnectionCount;
                mData.mConfiguration.Assign(node->GetNodeConfig());
                mData.mConfigurationIsValid = true;
            }
            mData.mStatus.Assign(*status);
            mData.mStatusIsValid = true;
            if (mData.mConfigurationIsValid) {
                const uint16_t model = FindProductModelIndex();
                const bool modelChanged = model != mData.mProductModelIndex;
                if (modelChanged) mData.mProductModelIndex = model;
                // A resumed machine with the same model does not signal new info, since its
                // configuration is the one already told.
                if (modelChanged || newConfiguration)
                    mMachine.IncrementItemChangeCounter(KelvaneMachine::eItemInfo);
            }
            // The time table still holds its last reading from before the loss: only a new one
            // is a sample.
            if (held) mLastStatusTime1ms = GetKelvaneVirnTableTime();
        }
    }

    // Life counters read before the time base was set were told of while their item was not
    // valid, and so not at all: the module, which follows the machine's welds only once every item
    // has been told, waited for the next read of them (a second or more) and lost the weld made
    // meanwhile.
    if (statusItemValid && !mStatusItemWasValid) mMachine.IncrementItemChangeCounter(KelvaneMachine::eItemLife);
    // Stored at every pass, before the early return, so that the life counters are signalled once
    // for each change from invalid to valid.
    mStatusItemWasValid = statusItemValid;

    // The held pass ends here even if the node was not ready; the item counters and the weld
    // tracking wait for a pass with a valid configuration.
    if (held) return;
    // The table time serves as the sample number: a status counts as new only when that time has
    // changed, so reading the same table twice does not produce a second sample.
    if (statusItemValid && time1ms != mLastStatusTime1ms) {
        mMachine.IncrementItemChangeCounter(KelvaneMachine::eItemStatus);
        mData.mStatusDelta1ms = time1ms - mLastStatusTime1ms;
        mLastStatusTime1ms = time1ms;
        // Sets back the priority that UpdateSystemNetwork set to 1 when it asked for this table.
        // The index is checked against the table count because it comes from the machine's
        // configuration.
        if (open) {
            const uint8_t table = node->GetNodeConfig().Index.KelvaneVirnTable;
            if (table < node->GetConfigTableCount()) node->SetConfigTableRefreshPriority(table, 0);
        }
        const uint32_t flags = GetProductTokenValue(kTokenFeatureFlags, 0);
        bool changed = false;
        if ((flags & 0x01) != 0) {
            const uint32_t level = featureLevel(flags);
            if (level != mLastWireFeederLevel) {
                // 255 is what Reset leaves, meaning no level seen yet. The first level found
                // therefore requests only the program list, and a later change requests the part
                // list as well.
                const bool first = mLastWireFeederLevel == 255;
                mLastWireFeederLevel = level;
                if (!first) mMachine.RequestItemRefresh(KelvaneMachine::eItemPartList);
                changed = true;
            }
        } else if (mLastWireFeederLevel != 0) {
            mLastWireFeederLevel = 0;
            changed = true;
        }
        if (changed) mMachine.RequestItemRefresh(KelvaneMachine::eItemProgramList);
        // Raised once for each new time sample, after the status change is counted.
        mData.mSignalFlagArray.set(KelvaneDasData::eSignalUpdateWeldTracking);
    }
}

// Climbs one condition after another: joined to the network, link present, node open, node online,
// configuration valid. A condition that is not met starts its remedy, where there is one, and
// returns, and the next update tries again from the top.
void KelvaneDasStatus::UpdateSystemNetwork(uint16_t elapsed1ms) {
    // Both timers run before the early returns, so they keep growing while the machine is away and
    // a refresh is due as soon as it is back.
    mRefreshVirnTimer1ms = grown(mRefreshVirnTimer1ms, elapsed1ms);
    mRefreshLifeTimer1ms = grown(mRefreshLifeTimer1ms, elapsed1ms);

    DasDataLink* link = GetSystemLink();
    const bool joined = mData.mNetworkLink <= 1 && mMain.GetNetworkNodeID(mData.mNetworkLink) != 255;
    if (!joined) {
        mData.mConfigurationIsValid = false;
        // The node is looked up only behind a link with a serial number. The online test that
        // follows keeps the shutdown from being repeated at every update once the node has gone
        // offline.
        DasDataNode* node = link != nullptr && link->GetSerialNumber() != 0 ? GetSystemNode(0) : nullptr;
        if (node != nullptr && node->NodeIsOpen() &&
            (node->GetMainSystemDas()->Flags & DAS_FLAG_ONLINE) != 0) {
            // Held again, the machine resumes as a node back after a failure does: its
            // configuration is kept until its part number, read first, tells another machine.
            node->ClearKeepingConfiguration();
            node->GetHost().SetStatus(DAS_HOST_STATUS_GO_OFFLINE);
        }
        return;
    }
    if (link == nullptr || link->GetSerialNumber() == 0) {
        // Clearing the flag while the connection count stays as it was is what makes UpdateStatus
        // treat the machine as held afterwards.
        mData.mConfigurationIsValid = false;
        return;
    }
    DasDataNode* node = GetSystemNode(0);
    if (node == nullptr || !node->NodeIsOpen()) {
        DAS_SERIAL_T serial = 0;
        link->OpenLinkNode(0, serial);
        // Looked up again because the pointer from before the open may be null. If the node opened
        // at once, the same pass goes on to bring it online.
        node = GetSystemNode(0);
        if (node == nullptr || !node->NodeIsOpen()) return;
    }
    if ((node->GetMainSystemDas()->Flags & DAS_FLAG_ONLINE) == 0) {
        node->GetHost().SetStatus(DAS_HOST_STATUS_GO_ONLINE);
        return;
    }
    const uint8_t table = mData.mConfiguration.KelvaneVirnTable;
    // Uses the copied configuration, whose table index may be trusted as an index only while it is
    // below the table count.
    if (!mData.mConfigurationIsValid || table >= mData.mConfiguration.TableCount) return;

    const uint32_t interval1ms = mData.mStatusInterval1us / 1000;
    if (mRefreshVirnTimer1ms < interval1ms) return;
    // A refused request returns with the timer untouched, so the next update asks again without
    // waiting another interval.
    if (!RequestTableRefresh(table, true)) return;
    node->SetConfigTableRefreshPriority(table, 1);
    // Takes off one interval instead of clearing the timer, which keeps the average rate: with an
    // interval of 100 ms, a timer at 107 goes to 7 and the next request is due 93 ms later. After
    // a long gap the surplus allows requests in successive updates until it is used up.
    mRefreshVirnTimer1ms = static_cast<uint16_t>(mRefreshVirnTimer1ms - interval1ms);

    // A status action still queued when the next table is asked for gets the restart flag, set
    // before the new request, and is counted.
    if (node->GetHost().ActionIsQueued(DAS_ACTION_STATUS)) {
        node->GetMainSystemDas()->Flags |= kEngineStatusRestart;
        node->RequestStatusUpdate();
        ++mData.mStatusRestartCount;
    }
}

bool KelvaneDasStatus::isTimeTable(const DasDataNode& node, uint16_t table) const {
    return table == node.GetNodeConfig().Index.KelvaneVirnTable;
}

// INIT and RESET are handled before the node is checked, so they work without a connection. The
// other events need an open node with a valid configuration.
void KelvaneDasStatus::SignalEvent(uint8_t event, uint16_t argument) {
    DasDataNode* node = GetSystemNode(0);
    if (event == DAS_EVENT_ID_INIT) {
        Reset(65535);
        return;
    }
    if (event == DAS_EVENT_ID_RESET) {
        Reset(argument);
        return;
    }
    if (node == nullptr || !node->NodeIsOpen() || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return;
    if (event == DAS_EVENT_ID_CONFIGURATION) {
        const uint16_t flags = node->GetMainSystemDas()->Flags;
        if ((flags & DAS_FLAG_ONLINE) != 0 && (flags & DAS_FLAG_PRESENT) != 0) {
            // Wraps to 1 and skips 0, because UpdateStatus reads a remembered count of 0 as no
            // configuration taken yet.
            mData.mConnectionCount = mData.mConnectionCount == 0xFFFFFFFF ? 1 : mData.mConnectionCount + 1;
        }
        return;
    }
    // Single table events count only for the time table, whether read in the foreground or
    // background; the event for all tables includes it whatever its argument is.
    const bool tableEvent = ((event == DAS_EVENT_ID_TABLE_DATA || event == DAS_EVENT_ID_TABLE_DATA_BG) &&
                             isTimeTable(*node, argument)) ||
                            event == DAS_EVENT_ID_TABLE_DATA_ALL;
    if (tableEvent && mData.mConfigurationIsValid &&
        node->GetNodeConfig().Index.KelvaneVirnTable < node->GetConfigTableCount()) {
        mData.mRefreshVirnCount = mData.mRefreshVirnCount == 0xFFFFFFFF ? 1 : mData.mRefreshVirnCount + 1;
        ProcessKelvaneVirnTable();
    }
}

// Forgets the change stamps and the last seen status, but keeps the time offsets and the
// connection count, so a rejoin does not lose the time base. The value 65535, which INIT passes,
// also restarts the tick measurement.
void KelvaneDasStatus::Reset(uint16_t argument) {
    if (argument == 65535) mLastTimerTicks1us = GetInstantTimerTicks1us();
    mLastStateChange1us = 0;
    mLastErrorStart1us = 0;
    mLastErrorClear1us = 0;
    // Makes the next GetStatus record a state change for any other state. The error class starts
    // at 0 instead, so a machine without an error gets no clear time.
    mLastOperatingState = 0xFFFFFFFF;
    mLastErrorClass = 0;
    mLastStatusRefreshCount = 0;
    mLastStatusTime1ms = 0xFFFFFFFF;
    mLastWireFeederLevel = 255;
}

// Called when the count is lower than the last one. From 0xFFFFFF00 to 0x00000100 the unsigned
// difference is 0x200, a rollover; from 5000000 to 2000 it is 4289969296, above half the range, a
// restart.
void KelvaneDasStatus::takeUptimeFall(uint32_t count) {
    // A counter that wrapped has moved forward modulo 2^32; anything else is a machine that
    // started again, and its uptimes no longer follow the old time base.
    if (count - mLastTimeCount1ms < 0x80000000u) {
        ++mData.mStatusRolloverCounter;
        return;
    }
    // With the offsets cleared here, the same table reading can already supply a provisional time
    // base once the caller goes on.
    mData.mStatusRolloverCounter = 0;
    mNextZeroTimeCounter = kZeroTimeSamples;
    mNextTimeOffset1us = 0;
    mZeroTimeOffset1us = 0;
    mResetTimeOffset1us = 0;
    mZeroTimeIsProvisional = false;
    // The start of a weld being tracked is an uptime of the old count: taken against an end of
    // the new count, it would stretch the machine's next weld or leave it unrecorded.
    mData.mTrackWeldIsActive = false;
    mData.mTrackNextStart1us = 0;
}

// Estimates the wall clock time at which the machine's uptime was zero, as clock minus uptime. A
// delayed reading can only make that difference larger, so the smallest one is kept as the
// closest.
void KelvaneDasStatus::ProcessKelvaneVirnTable() {
    const DasDataNode* node = GetSystemNode(0);
    if (node == nullptr || !node->NodeIsOpen() || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0 ||
        !mData.mConfigurationIsValid) {
        return;
    }
    // Joins the two halves to a count in milliseconds: low 0x5678 and high 0x0001 give 0x00015678,
    // which is 87672 ms.
    const uint32_t count = (GetProductTokenValue(kTokenUptimeLow, 0) & 0xFFFF) |
                           (GetProductTokenValue(kTokenUptimeHigh, 0) & 0xFFFF) << 16;
    // Must come before the last count is overwritten and before the uptime is computed, because it
    // sets the rollover counter used there.
    if (mLastTimeCount1ms > count) takeUptimeFall(count);
    mLastTimeCount1ms = count;

    // Sampling goes on past the end of the countdown while there is no usable offset, so the zero
    // time is never set from an empty value.
    if (mNextZeroTimeCounter != 0 || mNextTimeOffset1us == 0) {
        const uint64_t now = mMain.GetRealTimeClock();
        // Widened to 64 bits before the shift, then turned into microseconds. Each rollover adds
        // 2^32 ms, about 49.7 days.
        const uint64_t uptime = ((static_cast<uint64_t>(mData.mStatusRolloverCounter) << 32) + count) * 1000;
        if (uptime >= now) {
            // An uptime not below the clock would make the unsigned subtraction wrap to a huge
            // offset, so the sample gives none. It still uses up one step of the countdown.
            mNextTimeOffset1us = 0;
        } else if (mNextTimeOffset1us == 0 || mNextTimeOffset1us > now - uptime) {
            mNextTimeOffset1us = now - uptime;
        }
        if (mNextZeroTimeCounter > 0) --mNextZeroTimeCounter;
        // Until the first full round of samples the machine's statuses would have no time base,
        // and a weld made meanwhile would go unfollowed: its first sample stands in for it. A
        // sample is late only by the link's delay, a few milliseconds at most.
        if (mZeroTimeOffset1us == 0 && mNextTimeOffset1us != 0) {
            mZeroTimeOffset1us = mNextTimeOffset1us;
            mResetTimeOffset1us = mNextTimeOffset1us;
            mZeroTimeIsProvisional = true;
        }
    } else {
        uint64_t& z = mZeroTimeOffset1us;
        const uint64_t n = mNextTimeOffset1us;
        if (z == 0 || mZeroTimeIsProvisional) {
            // The first settled value replaces the provisional one in both offsets. From then on
            // the corrections below move only the zero time.
            z = n;
            mResetTimeOffset1us = n;
            mZeroTimeIsProvisional = false;
        } else if (z + kZeroTimeJump1us < n || n + kZeroTimeJump1us < z) {
            KelvaneDasMain::PrintTime("KMT: ");
            std::printf("Zero time updated by %c%llu microseconds.\n", n > z ? '+' : '-',
                        static_cast<unsigned long long>(n > z ? n - z : z - n));
            std::fflush(stdout);
            // Beyond the jump limit the new offset is taken at once. The comparisons add the limit
            // to the smaller side instead of subtracting, so they cannot underflow.
            z = n;
        } else if (z + kZeroTimeSlewLimit1us < n) {
            // Smaller differences are followed by one fixed step at a time, which keeps timestamps
            // from leaping; within the slew limit nothing moves.
            z += kZeroTimeSlew1us;
        } else if (n + kZeroTimeSlewLimit1us < z) {
            z -= kZeroTimeSlew1us;
        }
        if (mResetTimeOffset1us == 0) mResetTimeOffset1us = z;
        mNextZeroTimeCounter = kZeroTimeSamples;
    }

    // The life counters are requested from here, so only a machine that delivers its time table is
    // asked. The timer itself is advanced by UpdateSystemNetwork.
    if (mRefreshLifeTimer1ms >= kLifeRefresh1ms) {
        GetSystemNode(0)->SetNodeRefreshFlags(kNodeRefreshLife);
        mRefreshLifeTimer1ms = static_cast<uint16_t>(mRefreshLifeTimer1ms - kLifeRefresh1ms);
    }
}

// Not a pure read: it compares state and error class with those of the previous call and stamps
// the differences, so a state that came and went between two calls leaves no trace.
bool KelvaneDasStatus::GetStatus(KelvaneMachineStatus& status) {
    using S = KelvaneMachineStatus;
    const uint64_t ts = GetStatusTimestamp();
    const uint32_t err = GetProductTokenValue(kTokenFaultCode, 0);
    const uint32_t s1 = GetProductTokenValue(kTokenStatus1, 0);
    const uint32_t s2 = GetProductTokenValue(kTokenStatus2, 0);
    const uint32_t mode = GetProductTokenValue(kTokenModeId, 4096);
    const bool moving =
        GetProductTokenValue(kTokenActualSpeed, 0) != 0 || GetProductTokenValue(kTokenCommandSpeed, 0) != 0;
    const uint32_t state = KelvaneMachineTarrowindMain::GetOperatingState(mode, s1, moving);
    const uint32_t errorClass = KelvaneMachineTarrowindMain::GetErrorClass(err);
    const uint32_t button = GetProductTokenValue(kTokenMemoryButton, 0);
    const uint32_t process = GetProductTokenValue(kTokenPresetProcess, 4608);
    const uint32_t sequence = GetProductTokenValue(kTokenPresetSequence, 4864);
    const uint32_t f = GetProductTokenValue(kTokenFeatureFlags, 0);
    // Dual needs feature bit 0x01 together with either feature bit 0x02 or the status bit.
    // Secondary is reported only for a dual feeder, and it also selects which gas flow is read.
    const bool dual = (f & 0x01) != 0 && ((f & 0x02) != 0 || (s1 & kS1Dual) != 0);
    const bool secondary = dual && (s1 & kS1Secondary) != 0;
    const uint16_t gas = KelvaneMachineTarrowindMain::GetGasFlow(secondary);
    // Comes from the weld tracking, not from the status bits, and gates the current, arc and
    // welding flags below, which all stay false while no weld is tracked.
    const bool tracking = mData.mTrackWeldIsActive;

    status = S{};
    if (state != mLastOperatingState) {
        mLastStateChange1us = ts;
        mLastOperatingState = state;
    }
    // A change to another nonzero class moves the start time again: for classes 0, 2, 3, 0 the
    // start is stamped twice and the clear time once.
    if (errorClass != mLastErrorClass) {
        (errorClass != 0 ? mLastErrorStart1us : mLastErrorClear1us) = ts;
        mLastErrorClass = errorClass;
    }

    // All three bits 0x40, 0x10 and 0x01 must be set: 0x71 passes, 0x41 does not. Such a feeder
    // therefore also has the advanced level in featureLevel.
    const bool pushPull = (f & 0x51) == 0x51;
    auto& flag = status.mFlagArray;
    flag[S::eFlagValid] = true;
    flag[S::eFlagTimestampIsResetTime] = mData.mOffsetByResetTime;
    flag[S::eFlagErrorActive] = err != 0;
    flag[S::eFlagSynergic] = (s1 & kS1Synergic) != 0;
    flag[S::eFlagWireFeederDual] = dual;
    flag[S::eFlagWireFeederSecondary] = secondary;
    flag[S::eFlagUserOperationActive] = (s1 & kS1Active) != 0;
    flag[S::eFlagWeldingOperationActive] = (s1 & kS1Sequence) != 0;
    flag[S::eFlagWeldingOutputPowerEnabled] = (s1 & kS1Process) != 0;
    flag[S::eFlagWeldingCurrentDetected] = tracking;
    // The masks widen from arc to arc detected to active, so a tracked weld that reports the arc
    // flag reports the other two as well.
    flag[S::eFlagWeldingArcDetected] = tracking && (s1 & (kS1Arc | kS1Weld)) != 0;
    flag[S::eFlagWeldingArc] = tracking && (s1 & kS1Weld) != 0;
    flag[S::eFlagWeldingActive] =
        tracking && (s1 & (kS1Arc | kS1Weld | kS1WeldStopping | kS1WeldEnding)) != 0;
    flag[S::eFlagVoltSenseActive] = (s1 & kS1VoltageSense) != 0;
    flag[S::eFlagPushPullGunConnected] = pushPull;
    flag[S::eFlagPushPullGunActive] = pushPull && (s1 & kS1Secondary) == 0;
    flag[S::eFlagPushPullGunWireSpeed] = pushPull && button == 1 && (s1 & kS1Secondary) == 0;

    uint32_t* count = status.mCountArray;
    count[S::eCountOperatingState] = state;
    count[S::eCountErrorClass] = errorClass;
    count[S::eCountWireFeederLevel] = featureLevel(f);
    count[S::eCountActiveSlot] = GetProductTokenValue(kTokenVirtualSlot, 0);
    count[S::eCountActiveMemory] = button;
    count[S::eCountActiveProcess] = KelvaneMachineTarrowindMain::GetProcess(process);
    count[S::eCountActiveSequence] = KelvaneMachineTarrowindMain::GetSequence(sequence);
    count[S::eCountWireType] = GetProductTokenValue(kTokenFillerMetal, 0);
    count[S::eCountGasType] = GetProductTokenValue(kTokenShieldingGas, 0);
    count[S::eCountStoragePresent] = KelvaneMachineTarrowindMain::GetStoragePresentCount();
    count[S::eCountProductFeatureFlags] = f;
    count[S::eCountProductOperatingMode] = mode;
    count[S::eCountProductErrorCode] = err;
    count[S::eCountProductStatus1Flags] = s1;
    count[S::eCountProductStatus2Flags] = s2;
    count[S::eCountProductRefreshTime] = GetProductTokenValue(kTokenRefreshTime, 0);
    count[S::eCountProductMemorySlot] = GetProductTokenValue(kTokenMemorySlot, 0);
    count[S::eCountProductProgramSlot] = GetProductTokenValue(kTokenProgramSlot, 0);
    count[S::eCountProductProgramGroupID] = GetProductTokenValue(kTokenProgramGroup, 4352);
    count[S::eCountProductProgramSubTypeID] = GetProductTokenValue(kTokenProgramSubType, 0);
    count[S::eCountProductProcessID] = process;
    count[S::eCountProductSequenceID] = sequence;

    // Numbers copied straight from one token each. A value that needs scaling or has no token is
    // set after the loop instead.
    static constexpr struct {
        S::NumberEnum number;
        uint16_t token;
    } kNumbers[] = {
        {S::eNumberActualWeldVoltage, kTokenActualVoltage},
        {S::eNumberActualSenseVoltage, kTokenActualSenseVoltage},
        {S::eNumberActualWeldCurrent, kTokenActualCurrent},
        {S::eNumberActualHeatInput, kTokenHeatInput},
        {S::eNumberActualWireSpeed, kTokenActualSpeed},
        {S::eNumberPresetWireSize, kTokenSizeEnglish},
        {S::eNumberPresetCurrent, kTokenPresetCurrent},
        {S::eNumberPresetVoltage, kTokenPresetVoltage},
        {S::eNumberPresetArcLength, kTokenPresetArcLength},
        {S::eNumberPresetArcLengthBias, kTokenPresetArcLengthBias},
        {S::eNumberPresetWireSpeed, kTokenPresetSpeed},
        {S::eNumberPresetArcControl, kTokenPresetArcControl},
        {S::eNumberCommandedWireSpeed, kTokenCommandSpeed},
        {S::eNumberProcessVoltage, kTokenProcessVoltage},
        {S::eNumberProcessWireSpeed, kTokenProcessSpeed},
        {S::eNumberTemperature1, kTokenTemperature1},
        {S::eNumberTemperature2, kTokenTemperature2},
        {S::eNumberTemperature3, kTokenTemperature3},
        {S::eNumberLineVoltage, kTokenActualVoltage2},
    };
    for (const auto& row : kNumbers) status.mNumberArray[row.number] = GetProductTokenNumber(row.token, 0.0);
    // Scales the 16-bit flow to the range 0 to 1: 65535 gives 1.0 and 13107 gives 0.2.
    status.mNumberArray[S::eNumberActualGasFlow] = gas / 65535.0;
    status.mNumberArray[S::eNumberActualWireFeedCurrent] = kNotProvided;
    status.mNumberArray[S::eNumberPresetStickDig] = kNotProvided;
    status.mNumberArray[S::eNumberPresetInductance] = kNotProvided;

    status.mTimeArray[S::eTimeStatus] = ts;
    status.mTimeArray[S::eTimeUptime] = GetStatusUptime();
    // These stamps were taken from the same timestamp as the status itself, so a change found in
    // this call carries exactly the status time.
    status.mTimeArray[S::eTimeStateChange] = mLastStateChange1us;
    status.mTimeArray[S::eTimeErrorStart] = mLastErrorStart1us;
    status.mTimeArray[S::eTimeErrorClear] = mLastErrorClear1us;
    // The tracked start is an uptime, so the zero time is added to place it on the clock; 0 stands
    // for no weld.
    status.mTimeArray[S::eTimeWeldStart] = tracking ? mData.mZeroTime1us + mData.mTrackNextStart1us : 0;
    // From the machine's own uptime, which travels with the status however late it is taken:
    // by the zero time, which follows the wall clock, as the reset time does not once it is set.
    status.mTimeArray[S::eTimeStatusRead] =
        mZeroTimeOffset1us != 0 ? mZeroTimeOffset1us + GetStatusUptime() : 0;
    return true;
}

}  // namespace KelvaneDasApi
