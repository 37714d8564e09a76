// The container against the simulated machine on the fake clock: its host actions travel the
// host, the engine, the loop and the router to the simulated power source, which acts on them, and
// the container follows the machine's mode as the power source reports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "KelvaneDasLoopRig.h"
#include "MachineDatagramCodec.h"
#include "MainSystem/MainRun.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachineCommon;

class KelvaneDasLoopTest : public KelvaneDasLoopRig {
  protected:
    using KelvaneDasLoopRig::KelvaneDasLoopRig;

    // Joined and connected, with a 1 ms idle pause beside a 100 us active one; node 0's engine,
    // or null when the machine could not be reached.
    DAS_MAIN_SYSTEM_T* pacedEngine() {
        if (!joined || !connect()) {
            ADD_FAILURE() << "the machine was not reached";
            return nullptr;
        }
        machine.mIdleSleep1us = 1000;
        machine.mActiveSleep1us = 100;
        return GetDasMainSystem(kNode);
    }

    // Passes as the facade runs them, the node's update and then the container's with its pause,
    // until `until` holds (checked after every pass) or `passes` have run. `afterNode` sees the
    // node's state before the pause.
    bool runPaced(int passes, const std::function<bool()>& until, const std::function<void()>& afterNode = {}) {
        for (int i = 0; i < passes; i++) {
            const uint64_t before = rig.clock.elapsed1us();
            UpdateMain();
            if (afterNode) afterNode();
            das.Update(true);
            // A pass that chose no pause still takes time.
            if (rig.clock.elapsed1us() == before) rig.clock.advance1us(10);
            if (until()) return true;
        }
        return false;
    }
    // When the engine's commands to node 0 went on the wire since `from` (index into the
    // network's sent list); other layers of the node ask node 0 things too.
    std::vector<uint64_t> engineCommandTimes(size_t from) const {
        std::vector<uint64_t> out;
        for (size_t i = from; i < rig.network.sent.size(); i++) {
            const MemoryDatagram& sent = rig.network.sent[i];
            const auto d = decodeMachineDatagram(sent.bytes.data(), sent.bytes.size());
            const bool fromEngine = d && std::any_of(commands.begin(), commands.end(), [&](const auto& frame) {
                                        return frame[0] == d->type && frame[2] == d->target && frame[3] == d->command;
                                    });
            if (fromEngine && d->target == 0) out.push_back(sent.at1us);
        }
        return out;
    }
};

// The machine lost for 3 s fails the node, which comes back with the same part number: the
// container follows it again from its first status, with the configuration it holds, not once the
// tables read again beside the status are done (the welds made meanwhile would go unseen).
TEST_F(KelvaneDasLoopTest, AMachineBackAfterAnOutageIsFollowedAgainAtOnce) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(run(15000, [&] { return das.mData.mConfigurationIsValid; }));
    run(3000, [] { return false; });
    const DAS_MAIN_SYSTEM_T* engine = GetDasMainSystem(kNode);
    ASSERT_NE(engine, nullptr);

    for (uint32_t outage1ms : {3000u, 3300u, 3650u}) {
        SCOPED_TRACE(outage1ms);
        rig.drop = [](bool, const std::vector<uint8_t>&) { return true; };
        bool failed = false;
        run(outage1ms, [&] {
            failed = failed || (engine->Flags & DAS_FLAG_ONLINE) == 0 || !das.mData.mConfigurationIsValid;
            return false;
        });
        ASSERT_TRUE(failed) << "the outage did not fail the node";
        rig.drop = nullptr;
        const uint64_t back = rig.clock.elapsed1us();
        ASSERT_TRUE(run(5000, [&] { return das.mData.mConfigurationIsValid; }));
        // At most the time-out of the part-number try in flight when the link came back, then
        // a few exchanges.
        EXPECT_LE((rig.clock.elapsed1us() - back) / 1000, 530u);
        run(3000, [] { return false; });
    }
}

// Back after an outage with the same part number, the node is reset: every table is read again
// and the program list asks for its 300 program slots, while the container asks for the time
// table (its weld samples) every 100 ms. With answers of a few milliseconds each, the time table is
// still read at that interval: never more than the interval and a read's first time-out apart (the
// program slots read in one action held it for over a second).
TEST_F(KelvaneDasLoopTest, TheTimeTableKeepsItsIntervalWhileTheTablesAreReadAgain) {
    ASSERT_TRUE(joined);
    rig.machineDelay1us = 500;
    ASSERT_TRUE(run(20000, [&] { return das.mData.mConfigurationIsValid; }));
    run(5000, [] { return false; });
    const DasApi::DasDataNode* fresh = node();
    ASSERT_NE(fresh, nullptr);
    const uint8_t timeTable = fresh->GetNodeConfig().Index.KelvaneVirnTable;
    const uint8_t programSlots = fresh->GetNodeConfig().Index.ProgramSlotTable;
    ASSERT_EQ(fresh->GetConfigTableEntryCount(programSlots), 300u);
    const uint32_t interval1ms = das.mData.mStatusInterval1us / 1000;

    rig.drop = [](bool, const std::vector<uint8_t>&) { return true; };
    run(3300, [] { return false; });
    rig.drop = nullptr;
    const size_t from = commands.size();
    ASSERT_TRUE(run(5000, [&] { return das.mData.mConfigurationIsValid; }));
    // As the module's program list does once a reset machine's status is in.
    ASSERT_TRUE(das.RequestItemRefresh(KelvaneApi::KelvaneMachine::eItemProgramList));
    run(6000, [] { return false; });

    std::vector<uint64_t> reads1us;
    size_t slotReads = 0;
    for (size_t at = from; at < commands.size(); ++at) {
        const std::vector<uint8_t>& frame = commands[at];
        if (frame.size() < 8 || frame[3] != AN_SYS_COMMAND_GET_GROUP16) continue;
        if (frame[4] == timeTable) reads1us.push_back(commandTimes1us[at]);
        slotReads += frame[4] == programSlots;
    }
    EXPECT_GE(slotReads, 2 * 300u) << "the program slots and every table are read again";
    EXPECT_GE(reads1us.size(), 6000u / interval1ms - 10);
    for (size_t at = 1; at < reads1us.size(); ++at) {
        EXPECT_LE((reads1us[at] - reads1us[at - 1]) / 1000, interval1ms + 75u)
            << "after " << (reads1us[at - 1] - reads1us.front()) / 1000 << " ms";
    }
}

// The same return on a link that loses a tenth of its datagrams each way, and the container
// follows a weld: its samples, the time table, keep the link. Every table and the program slots
// to be read again wait for the weld's end (the part in flight when it began aside), and are then
// read to the end.
TEST_F(KelvaneDasLoopTest, AWeldFollowedAfterAReturnKeepsTheLinkForItsSamples) {
    ASSERT_TRUE(joined);
    rig.machineDelay1us = 500;
    ASSERT_TRUE(run(20000, [&] { return das.mData.mConfigurationIsValid; }));
    run(5000, [] { return false; });
    const uint8_t timeTable = node()->GetNodeConfig().Index.KelvaneVirnTable;
    const uint8_t programSlots = node()->GetNodeConfig().Index.ProgramSlotTable;
    const uint8_t statusTable = node()->GetNodeConfig().Index.StatusTable;

    rig.drop = [](bool, const std::vector<uint8_t>&) { return true; };
    run(3300, [] { return false; });
    std::mt19937 random(7);
    rig.drop = [&random](bool, const std::vector<uint8_t>&) { return random() % 10 == 0; };
    ASSERT_TRUE(run(10000, [&] { return das.mData.mConfigurationIsValid; }));
    ASSERT_TRUE(das.RequestItemRefresh(KelvaneApi::KelvaneMachine::eItemProgramList));
    run(300, [] { return false; });

    // As the weld tracker has it from a weld's first sample to its end.
    das.mData.mTrackWeldIsActive = true;
    const uint64_t weldBegan1us = rig.clock.elapsed1us();
    const size_t from = commands.size();
    run(4000, [] { return false; });
    size_t timeTableReads = 0, otherTableReads = 0;
    for (size_t at = from; at < commands.size(); ++at) {
        const std::vector<uint8_t>& frame = commands[at];
        if (frame.size() < 8 || frame[3] != AN_SYS_COMMAND_GET_GROUP16) continue;
        if (frame[4] == timeTable) {
            ++timeTableReads;
        } else if (frame[4] != statusTable && commandTimes1us[at] - weldBegan1us > 1000000) {
            ++otherTableReads;
        }
    }
    EXPECT_EQ(otherTableReads, 0u) << "another table read a second into the weld";
    EXPECT_GE(timeTableReads, 4000u / (das.mData.mStatusInterval1us / 1000) / 2);
    ASSERT_TRUE(node()->GetDataSet().TableRefreshIsRequested(programSlots))
        << "the slots were read: nothing to show";

    das.mData.mTrackWeldIsActive = false;
    EXPECT_TRUE(run(60000, [&] { return !node()->GetDataSet().TableRefreshIsRequested(programSlots); }))
        << "the program slots are read once the weld is over";
}

// The link as the module follows it, pass by pass on the fake clock: when the node's configuration
// was in, when each status was read (the host's status action done) and each of the weld's samples
// (the time table) came in, and when the update pass's gate opened: configuration, status, life
// and information taken, the part list read and the time base set.
struct LinkWatch {
    uint64_t configured1us = 0;
    uint64_t gate1us = 0;
    std::vector<uint64_t> statusReads1us;
    std::vector<uint64_t> samples1us;
    uint32_t statusCount = 0;
    uint32_t sampleCount = 0;

    void see(uint64_t now1us, const DasApi::DasDataNode* node, const KelvaneDasApi::KelvaneDas& das) {
        if (node == nullptr) return;
        const uint32_t status = node->GetHost().GetStatusRefreshCounter();
        if (status != statusCount && status != 0) statusReads1us.push_back(now1us);
        statusCount = status;
        const uint32_t samples = das.mData.mRefreshVirnCount;
        if (samples != sampleCount && samples != 0) samples1us.push_back(now1us);
        sampleCount = samples;
        const DAS_DATA_VALID_T valid = node->GetNodeValidFlags();
        if (configured1us == 0 && (valid & DAS_VALID_CONFIG) != 0) configured1us = now1us;
        const DAS_DATA_VALID_T taken =
            DAS_VALID_CONFIG | DAS_VALID_DATA | DAS_VALID_STATUS | DAS_VALID_LIFE | DAS_VALID_INFORMATION;
        const bool gate = (valid & taken) == taken && das.mData.mConfigurationIsValid &&
                          das.mPartList.GetFlag(KelvaneDasApi::KelvaneDasPartList::eFlagFieldDataValid) &&
                          das.mData.mRefreshVirnCount != 0 && das.mStatus.GetResetTimeOffset() != 0;
        if (gate && gate1us == 0) gate1us = now1us;
    }
    // The longest time without one of `reads` from `from1us` to `until1us`.
    static uint64_t longestPause1us(const std::vector<uint64_t>& reads, uint64_t from1us, uint64_t until1us) {
        uint64_t last = from1us, longest = 0;
        for (uint64_t at : reads) {
            if (at < from1us || at > until1us) continue;
            longest = std::max(longest, at - last);
            last = at;
        }
        return std::max(longest, until1us - last);
    }
};

// One exchange's resends up to its time-out, and one part of a long read (its time and the
// exchange in flight as it ends).
constexpr uint64_t kResends1us = 2150000;
constexpr uint64_t kPart1us = 250000;

// Start-up on a link that loses a share of its datagrams each way. Once the node is configured its
// status is read at its interval, and the weld's samples at theirs, while every table and the 300
// program slots are read in parts beside them; what the update pass's gate needs follows the first
// status at once (it waited for every table: 10 s at a tenth lost). The components' own state
// machine at work (the module asking for every slot as it connects) holds none of it back.
struct LossyStart {
    const char* name;
    unsigned percent;
    bool slotAction;
};

class KelvaneDasLossyStartTest : public KelvaneDasLoopTest,
                                 public ::testing::WithParamInterface<LossyStart> {};

TEST_P(KelvaneDasLossyStartTest, TheStatusIsReadBesideEveryTableFromTheStart) {
    ASSERT_TRUE(joined);
    const unsigned percent = GetParam().percent;
    rig.machineDelay1us = 500;
    std::mt19937 random(11 + percent);
    rig.drop = [&random, percent](bool, const std::vector<uint8_t>&) { return random() % 100 < percent; };
    const uint64_t online1us = rig.clock.elapsed1us();
    LinkWatch watch;
    bool programsAsked = false, allTablesAsked = false;
    const bool read = run(150000, [&] {
        watch.see(rig.clock.elapsed1us(), node(), das);
        // As the slot manager has it while it runs an action.
        if (GetParam().slotAction) das.mData.mSlotActionIsActive = true;
        const DasApi::DasDataHost& host = node()->GetHost();
        allTablesAsked = allTablesAsked || host.IsRequested(DAS_HOST_ALL_TABLES);
        if (!das.mData.mConfigurationIsValid) return false;
        // As the module's program list does once the machine's status is in.
        if (!programsAsked)
            programsAsked = das.RequestItemRefresh(KelvaneApi::KelvaneMachine::eItemProgramList);
        const uint8_t programSlots = node()->GetNodeConfig().Index.ProgramSlotTable;
        return programsAsked && allTablesAsked && watch.gate1us != 0 &&
               !host.IsRequested(DAS_HOST_ALL_TABLES) && !host.IsActive(DAS_HOST_ALL_TABLES) &&
               !node()->GetDataSet().TableRefreshIsRequested(programSlots);
    });
    const uint64_t done1us = rig.clock.elapsed1us();
    ASSERT_TRUE(read) << "every table and the program slots read, and the gate open: "
                      << watch.statusReads1us.size() << " statuses, " << watch.samples1us.size()
                      << " samples";
    ASSERT_FALSE(watch.statusReads1us.empty());
    ASSERT_FALSE(watch.samples1us.empty());
    const uint64_t firstStatus1us = watch.statusReads1us.front();
    const uint64_t statusPause1us = LinkWatch::longestPause1us(watch.statusReads1us, firstStatus1us, done1us);
    const uint64_t samplePause1us =
        LinkWatch::longestPause1us(watch.samples1us, watch.samples1us.front(), done1us);
    std::printf(
        "%s: configured %.2f s after the node came online; then the first status %.2f s, the gate "
        "%.2f s, every table %.2f s later; the longest pause %.2f s between statuses, %.2f s between "
        "samples\n",
        GetParam().name, (watch.configured1us - online1us) / 1e6,
        (firstStatus1us - watch.configured1us) / 1e6, (watch.gate1us - watch.configured1us) / 1e6,
        (done1us - watch.configured1us) / 1e6, statusPause1us / 1e6, samplePause1us / 1e6);
    // The information the first status made stale, the part list and the life counters, then one
    // sample of the weld's for the time base (a weld made while the time base waited for eleven went
    // unseen). On a lossy link the status action's own exchanges may be resent.
    const uint64_t timeBase1us = das.mData.mStatusInterval1us + kPart1us;
    EXPECT_LE(watch.gate1us - firstStatus1us, percent == 0 ? timeBase1us : timeBase1us + kResends1us);
    // At a fifth lost, now and then an exchange is lost six times over and the node fails for a while.
    if (percent > 10) return;
    EXPECT_LE(firstStatus1us - watch.configured1us, kResends1us + kPart1us);
    EXPECT_LE(statusPause1us, node()->GetHost().GetStatusInterval() * 1000ull + kResends1us + kPart1us);
    EXPECT_LE(samplePause1us, das.mData.mStatusInterval1us + kResends1us + kPart1us);
}

INSTANTIATE_TEST_SUITE_P(Loss, KelvaneDasLossyStartTest,
                         ::testing::Values(LossyStart{"NoneLost", 0, false},
                                           LossyStart{"ATenthLost", 10, false},
                                           LossyStart{"AFifthLost", 20, false},
                                           LossyStart{"ATenthLostBesideASlotAction", 10, true}),
                         [](const ::testing::TestParamInfo<LossyStart>& info) { return info.param.name; });

// The machine lost for 6 s on a link that loses a tenth of its datagrams: the module leaves the
// network at its master's time-out, and the node with it. Held again with the same part number, the
// machine resumes as a node back after a failure does: its configuration kept (no description read
// again), its status read first, and every table read again beside it (the descriptions and every
// table were read again before a status counted, and welds made meanwhile went unseen).
TEST_F(KelvaneDasLoopTest, AMachineHeldAgainWithTheSamePartNumberResumesAtOnce) {
    ASSERT_TRUE(joined);
    rig.machineDelay1us = 500;
    ASSERT_TRUE(run(20000, [&] { return das.mData.mConfigurationIsValid; }));
    run(5000, [] { return false; });
    std::mt19937 random(5);
    rig.drop = [](bool, const std::vector<uint8_t>&) { return true; };
    bool left = false;
    run(6000, [&] {
        left = left || MainNetworkData[1].SystemNodeID == 255;
        return false;
    });
    ASSERT_TRUE(left) << "the outage did not outlast the master's time-out";
    rig.drop = [&random](bool, const std::vector<uint8_t>&) { return random() % 10 == 0; };
    const size_t from = commands.size();
    uint64_t held1us = 0;
    LinkWatch watch;
    bool allTablesAsked = false;
    const bool read = run(60000, [&] {
        const DasApi::DasDataNode* machineNode = node();
        if (machineNode == nullptr || !machineNode->NodeIsOpen()) return false;
        const uint16_t onlinePresent = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT;
        if (held1us == 0 && (machineNode->GetMainSystemDas()->Flags & onlinePresent) == onlinePresent)
            held1us = rig.clock.elapsed1us();
        if (held1us == 0) return false;
        watch.see(rig.clock.elapsed1us(), machineNode, das);
        const DasApi::DasDataHost& host = machineNode->GetHost();
        allTablesAsked = allTablesAsked || host.IsRequested(DAS_HOST_ALL_TABLES);
        return allTablesAsked && !host.IsRequested(DAS_HOST_ALL_TABLES) &&
               !host.IsActive(DAS_HOST_ALL_TABLES) && das.mData.mConfigurationIsValid;
    });
    const uint64_t done1us = rig.clock.elapsed1us();
    ASSERT_TRUE(read) << "held again " << (held1us != 0) << ", " << watch.statusReads1us.size()
                      << " statuses";
    ASSERT_FALSE(watch.statusReads1us.empty());
    size_t descriptionReads = 0;
    for (size_t at = from; at < commands.size(); ++at) {
        const std::vector<uint8_t>& frame = commands[at];
        descriptionReads +=
            frame.size() >= 5 && frame[3] == AN_SYS_COMMAND_TABLE && frame[4] >= AN_SYS_TABLE_LIST;
    }
    // The status table's first read, and the status action it begins (with the counters and texts
    // read again beside it) done.
    const uint8_t statusTable = node()->GetNodeConfig().Index.StatusTable;
    uint64_t statusTableRead1us = 0;
    for (size_t at = from; at < commands.size() && statusTableRead1us == 0; ++at) {
        const std::vector<uint8_t>& frame = commands[at];
        if (frame.size() >= 5 && frame[3] == AN_SYS_COMMAND_GET_GROUP16 && frame[4] == statusTable &&
            commandTimes1us[at] >= held1us)
            statusTableRead1us = commandTimes1us[at];
    }
    const uint64_t firstStatus1us = watch.statusReads1us.front();
    const uint64_t statusPause1us = LinkWatch::longestPause1us(watch.statusReads1us, firstStatus1us, done1us);
    std::printf(
        "held again: the status table read %.2f s, the first status %.2f s, followed again %.2f s, every "
        "table %.2f s later; the longest pause %.2f s between statuses; %zu descriptions read\n",
        (statusTableRead1us - held1us) / 1e6, (firstStatus1us - held1us) / 1e6,
        (watch.gate1us - held1us) / 1e6, (done1us - held1us) / 1e6, statusPause1us / 1e6, descriptionReads);
    EXPECT_EQ(descriptionReads, 0u);
    ASSERT_NE(statusTableRead1us, 0u);
    EXPECT_LE(statusTableRead1us - held1us, 500000u);
    EXPECT_LE(statusPause1us, node()->GetHost().GetStatusInterval() * 1000ull + kResends1us + kPart1us);
    EXPECT_LE(watch.gate1us - firstStatus1us, kResends1us + das.mData.mStatusInterval1us + kPart1us);
}

TEST_F(KelvaneDasLoopTest, SelectMemoryReachesThePowerSource) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    uint32_t serial = 0;
    ASSERT_EQ(das.mHostAction.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    ASSERT_TRUE(run(3000, [&] { return !das.mHostAction.HostActionIsActive(serial); }));
    EXPECT_EQ(das.mHostAction.GetHostActionResult(serial), DAS_RESULT_DONE);
    const auto sent = actionCommands(5385);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][6] | sent[0][7] << 8, 3);
    EXPECT_EQ(script->status.memorySlot, 3);
    EXPECT_TRUE(run(5000, [&] { return node()->GetNodeStatus()->ActiveMemorySlot == 3; }));

    // A virtual slot, once the host has nothing queued.
    ASSERT_TRUE(run(2000, [&] { return !node()->GetHost().ActionIsQueued(0); }));
    ASSERT_EQ(das.mHostAction.RequestSelectMemoryAction(64513, serial), DAS_RESULT_PENDING);
    ASSERT_TRUE(run(3000, [&] { return !das.mHostAction.HostActionIsActive(serial); }));
    EXPECT_EQ(das.mHostAction.GetHostActionResult(serial), DAS_RESULT_DONE);
    EXPECT_EQ(script->status.virtualSlot, 64513);
    ASSERT_TRUE(run(5000, [&] { return node()->GetNodeStatus()->MemoryVirtualSlot == 64513; }));
    das.mData.mStatus.Assign(*node()->GetNodeStatus());
    EXPECT_TRUE(das.mHostAction.RequestedVirtualSlotIsActive(0));
}

TEST_F(KelvaneDasLoopTest, RequestedSetupFromServiceLeavesServiceThenEntersSetup) {
    script->status.mode = 4104;
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    ASSERT_EQ(machine.GetMachineMode(true), KelvaneMachineCommon::eMachineModeService);
    machine.mRequestedMachineMode = KelvaneMachineCommon::eMachineModeSetup;
    ASSERT_TRUE(
        run(10000, [&] { return machine.mRequestedMachineMode == KelvaneMachineCommon::eMachineModeNone; }));
    EXPECT_EQ(machine.GetMachineMode(true), KelvaneMachineCommon::eMachineModeSetup);
    const auto symbols = actionCommands(5382);
    ASSERT_EQ(symbols.size(), 2u);
    // Service left (7332 cleared), then setup entered (7298 set).
    EXPECT_EQ(symbols[0][6] | symbols[0][7] << 8, 7332);
    EXPECT_EQ(symbols[0][8] | symbols[0][9] << 8, 6923);
    EXPECT_EQ(symbols[1][6] | symbols[1][7] << 8, 7298);
    EXPECT_EQ(symbols[1][8] | symbols[1][9] << 8, 6933);
}

TEST_F(KelvaneDasLoopTest, ModeAndAssetTextRequests) {
    script->status.mode = 4104;
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    uint32_t serial = 0;
    EXPECT_EQ(das.mHostAction.RequestSetupModeAction(true, serial), 89);
    script->status.mode = 4097;
    ASSERT_TRUE(run(5000, [&] { return node()->GetNodeStatus()->ModeID == 4097; }));
    EXPECT_EQ(das.mHostAction.RequestSetupModeAction(false, serial), DAS_RESULT_DONE);
    EXPECT_TRUE(actionCommands(5382).empty());
    ASSERT_TRUE(run(2000, [&] { return !node()->GetHost().ActionIsQueued(0); }));

    ASSERT_EQ(das.mHostAction.RequestInfoTextAction(1545, "ABCDEFGHIJKLMNOPQRST", serial),
              DAS_RESULT_PENDING);
    ASSERT_TRUE(run(3000, [&] { return !das.mHostAction.HostActionIsActive(serial); }));
    EXPECT_EQ(das.mHostAction.GetHostActionResult(serial), DAS_RESULT_DONE);
    EXPECT_EQ(rig.machine().powerSource().node->information.back().second, "ABCDEFGHIJKLMNOP");
}

TEST_F(KelvaneDasLoopTest, ThePartListAsksEveryNodeForItsConstants) {
    ASSERT_TRUE(joined);
    // The part list is read beside the tables once the machine is followed, before they are done.
    machine.valid[KelvaneApi::KelvaneMachine::eItemPartList] = true;
    ASSERT_TRUE(connect());
    KelvaneDasApi::KelvaneDasPartList& parts = das.mPartList;
    ASSERT_TRUE(run(
        5000, [&] { return parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountValidRefreshes) != 0; }));
    KelvaneApi::KelvaneMachinePartList list;
    ASSERT_TRUE(parts.GetPartList(list));
    ASSERT_EQ(list.mFieldEntryCount, 2u);
    // Node 0, the power source, answers with its description's constants.
    EXPECT_EQ(list.mInformationArray[0].PartNumber, 123456u);
    EXPECT_EQ(list.mInformationArray[0].PartRevision, 1091u);
    EXPECT_EQ(list.mFieldArray[0][KelvaneApi::KelvaneMachinePartList::eFieldPayloadSize].Field.ui16, 544);
    EXPECT_GE(machine.mChangeCounter[KelvaneApi::KelvaneMachine::eItemPartList], 1u);
    EXPECT_GE(parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountReceivedMessages), 1u);

    // A refresh asked for runs once more, and is one change more.
    const uint32_t refreshes = parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountValidRefreshes);
    const uint32_t changes = machine.mChangeCounter[KelvaneApi::KelvaneMachine::eItemPartList];
    EXPECT_TRUE(das.RequestItemRefresh(KelvaneApi::KelvaneMachine::eItemPartList));
    ASSERT_TRUE(run(5000, [&] {
        return parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountValidRefreshes) == refreshes + 1;
    }));
    EXPECT_EQ(machine.mChangeCounter[KelvaneApi::KelvaneMachine::eItemPartList], changes + 1);
}

// The pause after a pass waits on the link: an answer ends it the moment it arrives and the next
// pass takes it in, however long the pause chosen. While the host action waits on the machine
// the pass takes the idle pause, not the short active one.
TEST_F(KelvaneDasLoopTest, AnAnswerEndsThePauseThatWaitsForIt) {
    DAS_MAIN_SYSTEM_T* engine = pacedEngine();
    ASSERT_NE(engine, nullptr);
    struct Case {
        const char* name;
        uint32_t delay1us;
        uint16_t slot;
    };
    for (const Case& c : {Case{"answer within the pause", 300, 3}, Case{"answer after two pauses", 2500, 4},
                          Case{"answer as the pause ends", 1000, 2}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(2000, [&] { return !node()->GetHost().ActionIsQueued(0) && engine->Timer1ms == 0; }));
        rig.machineDelay1us = c.delay1us;
        rig.network.pauses.clear();
        uint32_t serial = 0;
        ASSERT_EQ(das.mHostAction.RequestSelectMemoryAction(c.slot, serial), DAS_RESULT_PENDING);
        const size_t from = rig.network.sent.size();
        // When each answer was taken in.
        std::vector<uint64_t> answeredAt;
        uint32_t responses = engine->ResponseCount;
        ASSERT_TRUE(runPaced(
            200, [&] { return !das.mHostAction.HostActionIsActive(serial); },
            [&] {
                if (engine->ResponseCount != responses) answeredAt.push_back(rig.clock.elapsed1us());
                responses = engine->ResponseCount;
            }));
        EXPECT_EQ(das.mHostAction.GetHostActionResult(serial), DAS_RESULT_DONE);
        EXPECT_EQ(script->status.memorySlot, c.slot);
        const auto sentAt = engineCommandTimes(from);
        ASSERT_FALSE(sentAt.empty());
        ASSERT_EQ(answeredAt.size(), sentAt.size());
        for (size_t i = 0; i < sentAt.size(); i++) {
            EXPECT_EQ(answeredAt[i] - sentAt[i], c.delay1us) << "command " << i;
        }
        for (uint32_t pause : rig.network.pauses) EXPECT_EQ(pause, machine.mIdleSleep1us);
        rig.machineDelay1us = 0;
    }
}

// Paced passes keep the engine's resends to a silent node 0 at their times, and its time-out:
// the timers count time, not passes.
TEST_F(KelvaneDasLoopTest, PausesKeepTheResendTimesToASilentMachine) {
    DAS_MAIN_SYSTEM_T* engine = pacedEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(run(2000, [&] { return !node()->GetHost().AnyActionIsBusy() && engine->Timer1ms == 0; }));
    rig.machine().powerSource().silent = true;
    // The status table, read as the status component asks for it.
    ASSERT_TRUE(das.RequestItemRefresh(KelvaneApi::KelvaneMachine::eItemStatus));
    // Every send has a tag of its own; the node is taken offline when the last one times out.
    std::vector<uint64_t> sentAt;
    uint64_t offlineAt = 0;
    uint8_t tag = engine->Header.Type;
    ASSERT_TRUE(runPaced(
        5000, [&] { return offlineAt != 0; },
        [&] {
            if (engine->State == MAIN_SYSTEM_DAS_STATE_RECEIVING && engine->Header.Type != tag) {
                sentAt.push_back(rig.clock.elapsed1us());
                tag = engine->Header.Type;
            }
            if ((engine->Flags & DAS_FLAG_ONLINE) == 0) offlineAt = rig.clock.elapsed1us();
        }));
    ASSERT_EQ(sentAt.size(), 6u);
    const double expected[] = {0, 75, 150, 650, 1150, 1650};
    for (size_t i = 0; i < sentAt.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(static_cast<double>(sentAt[i] - sentAt[0]) / 1000, expected[i], 1.0);
    }
    EXPECT_NEAR(static_cast<double>(offlineAt - sentAt[0]) / 1000, 2150, 1.0);
    // Waiting, the passes took the idle pause: about one per millisecond, not one per 100 µs.
    EXPECT_LT(rig.network.pauses.size(), 2300u);
}

MachineSimulator::Options crowdedMachine() {
    MachineSimulator::Options options = machineOptions();
    options.master.idCount = 40;
    return options;
}

class KelvaneDasCrowdedLoopTest : public KelvaneDasLoopTest {
  protected:
    KelvaneDasCrowdedLoopTest() : KelvaneDasLoopTest(crowdedMachine()) {}
};

TEST_F(KelvaneDasCrowdedLoopTest, ThePartListHoldsAtMost32NodesAndSilentOnesTimeOut) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    KelvaneDasApi::KelvaneDasPartList& parts = das.mPartList;
    ASSERT_TRUE(run(
        30000, [&] { return parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountValidRefreshes) != 0; }));
    KelvaneApi::KelvaneMachinePartList list;
    ASSERT_TRUE(parts.GetPartList(list));
    EXPECT_EQ(list.mFieldEntryCount, 32u);
    EXPECT_EQ(list.mInformationArray[0].PartNumber, 123456u);
    // The nodes the simulated machine does not play stay silent: their fields are the defaults.
    EXPECT_GE(parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountCommandMessageTimeouts), 29u);
    EXPECT_EQ(list.mInformationArray[31].PartNumber, 0u);
    EXPECT_EQ(list.mFieldArray[31][KelvaneApi::KelvaneMachinePartList::eFieldPayloadSize].Field.ui16, 0);
}

}  // namespace
}  // namespace Kelvane::test
