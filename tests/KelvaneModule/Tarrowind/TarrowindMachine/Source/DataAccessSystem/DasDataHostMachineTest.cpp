// The host with the real engine against the simulated power source, on the in-memory network and
// the fake clock: what a node coming online is asked, in which order, how its status changes
// reach the facade, and what the power source's actions change.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"
#include "MainNetwork/MainNetwork.h"
#include "NodeTestRig.h"
#include "PowerSourceDescription.h"
#include "PowerSourceScript.h"

using DasApi::DasData;
using DasApi::DasDataHost;
using Kelvane::test::MachineSimulator;
using Kelvane::test::NodeRig;
using Kelvane::test::PowerSourceScript;

namespace {

constexpr AN_LS_ID_T kNode = 0x0100;

struct Seen {
    uint8_t event;
    uint16_t value;
};

class MachineHost;
MachineHost* gHost = nullptr;

// The module joined to the simulated machine with node 0 of the loop link open in the model and
// played by the scripted power source. Records the commands the engine sends to it, the actions
// as the engine takes them, and the events the host signals.
class MachineHost {
  public:
    MachineHost() : rig(true, MachineSimulator::poweredMachine()), script(std::make_shared<PowerSourceScript>()) {
        gHost = this;
        Kelvane::test::usePowerSourceScript(rig.machine().powerSource(), script);
        SetDasTextLogFunction([](AN_LS_ID_T id, uint32_t channel, const char* text) {
            DasData::sInstance.LogText(id, channel, text);
        });
        SetDasEventSignalFunction([](AN_LS_ID_T, uint8_t event, uint16_t value) {
            gHost->events.push_back({event, value});
        });
        SetMainSystemDasAutoConnect(1);
        joined = rig.run(5000, [] {
            return DasData::sInstance.ExternalLinkIsOpen(1, 0) && MainNetworkData[1].SystemNodeCount == 2 &&
                   MainNetworkData[1].Status1ms != 0;
        });
        DAS_SERIAL_T serial = 0;
        joined = joined && DasData::sInstance.OpenSystemNode(kNode, serial);
        SetMainSystemDasLogFunction([](uint8_t link, const uint8_t* frame, uint16_t size) {
            const DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(kNode);
            if (frame == nullptr || record == nullptr || link != 1 ||
                frame != reinterpret_cast<const uint8_t*>(&record->ScratchMessage.Frame)) {
                return;
            }
            gHost->commands.emplace_back(frame, frame + 4 + size);
            gHost->commandTimes.push_back(GetDasUpCounter1ms());
        });
    }
    ~MachineHost() {
        SetMainSystemDasLogFunction(nullptr);
        SetDasTextLogFunction(nullptr);
        SetDasEventSignalFunction(nullptr);
        gHost = nullptr;
    }

    DasDataHost& host() { return DasData::sInstance.GetSystemNode(1, 0)->GetHost(); }
    DasApi::DasDataNode& node() { return *DasData::sInstance.GetSystemNode(1, 0); }

    // Runs for `milliseconds` of fake time, or until `until` holds, noting each action as the
    // engine takes it. A node that failed is put online again, as the module's status keeps it.
    bool run(uint32_t milliseconds, const std::function<bool()>& until = {}) {
        return rig.run(milliseconds, [this, &until] {
            const DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(kNode);
            const bool online = record != nullptr && (record->Flags & DAS_FLAG_ONLINE) != 0;
            failures += mWasOnline && !online;
            mWasOnline = online;
            if (keepOnline && record != nullptr && !online) host().SetStatus(DAS_HOST_STATUS_GO_ONLINE);
            const DAS_ACTION_T action = record != nullptr ? record->Action : 0;
            if (action != mLastAction && action != 0) {
                actions.push_back(action);
                actionTimes.push_back(GetDasUpCounter1ms());
            }
            mLastAction = action;
            if (script->statusReads != mLastStatusReads) statusReadTimes.push_back(GetDasUpCounter1ms());
            mLastStatusReads = script->statusReads;
            return until && until();
        });
    }
    // Runs until the power source has been asked for its status once more; the milliseconds
    // that took, or none within `limit1ms`.
    std::optional<uint32_t> untilNextStatusRead(uint32_t limit1ms) {
        const uint32_t reads = script->statusReads;
        const uint32_t start = GetDasUpCounter1ms();
        if (!run(limit1ms, [&] { return script->statusReads != reads; })) return std::nullopt;
        return GetDasUpCounter1ms() - start;
    }
    // The configuration's own table reads (lists, entries, units, layouts, fields) sent since
    // command `from`.
    size_t configurationReadsSince(size_t from) const {
        size_t count = 0;
        for (size_t at = from; at < commands.size(); ++at) {
            count += commands[at][3] == 3 && commands[at][4] >= 2;
        }
        return count;
    }
    std::string takeLog(uint32_t channel) {
        CxString text;
        DasData::sInstance.GetLog(channel, text, true);
        return std::string(text.begin(), text.end());
    }
    std::vector<uint16_t> statusEvents() const {
        std::vector<uint16_t> values;
        for (const Seen& seen : events) {
            if (seen.event == DAS_EVENT_ID_STATUS) values.push_back(seen.value);
        }
        return values;
    }
    // The times the components were told that every table was read.
    int allTablesReads() const {
        int all = 0;
        for (const Seen& seen : events) all += seen.event == DAS_EVENT_ID_TABLE_DATA_ALL;
        return all;
    }

    NodeRig rig;
    std::shared_ptr<PowerSourceScript> script;
    bool joined = false;
    bool keepOnline = false;
    int failures = 0;  // times the node went offline
    std::vector<std::vector<uint8_t>> commands;
    std::vector<uint32_t> commandTimes;
    std::vector<uint32_t> statusReadTimes;
    std::vector<DAS_ACTION_T> actions;
    std::vector<uint32_t> actionTimes;
    std::vector<Seen> events;

  private:
    DAS_ACTION_T mLastAction = 0;
    bool mWasOnline = false;
    uint32_t mLastStatusReads = 0;
};

// Joins, keeps the node online through failures and reads it for 3 s: its configuration is held.
void keepOnlineAndRead(MachineHost& machine) {
    ASSERT_TRUE(machine.joined);
    machine.keepOnline = true;
    ASSERT_EQ(machine.host().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_DONE);
    machine.run(3000);
}

// Joins with the machine's answers `delay1us` late, keeps the node online until every table has
// been read, and 1.5 s more.
void readEveryTableOnce(MachineHost& machine, uint32_t delay1us) {
    ASSERT_TRUE(machine.joined);
    machine.keepOnline = true;
    machine.rig.machineDelay1us = delay1us;
    ASSERT_EQ(machine.host().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_DONE);
    ASSERT_TRUE(machine.run(30000, [&] { return machine.allTablesReads() == 1; }));
    machine.run(1500);
}

TEST(DasDataHostMachine, AFreshNodeIsReadInOrder) {
    MachineHost machine;
    ASSERT_TRUE(machine.joined);
    ASSERT_EQ(machine.host().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_DONE);
    machine.run(3000);

    // The actions: part number, configuration, trace settings, status (again at once, with the
    // information the first one made stale), every table (in parts), status.
    const std::vector<DAS_ACTION_T> first = {DAS_ACTION_COMMAND, DAS_ACTION_CONFIG, DAS_ACTION_COMMAND,
                                             DAS_ACTION_STATUS,  DAS_ACTION_STATUS, DAS_ACTION_REFRESH};
    ASSERT_GE(machine.actions.size(), first.size() + 1);
    const auto firstEnd = machine.actions.begin() + static_cast<std::ptrdiff_t>(first.size());
    EXPECT_EQ(std::vector<DAS_ACTION_T>(machine.actions.begin(), firstEnd), first);
    size_t next = first.size();
    while (next < machine.actions.size() && machine.actions[next] == DAS_ACTION_REFRESH) ++next;
    ASSERT_LT(next, machine.actions.size());
    EXPECT_EQ(machine.actions[next], DAS_ACTION_STATUS);

    // The frames: the constant table, then the configuration (its trace settings, then the table
    // commands of types 1 to 6), then the host's trace settings, then the status.
    const auto& commands = machine.commands;
    ASSERT_GE(commands.size(), 10u);
    EXPECT_EQ(commands[0][3], 3);
    EXPECT_EQ(std::vector<uint8_t>(commands[0].begin() + 4, commands[0].end()),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(commands[1][3], 33);
    size_t at = 2;
    uint8_t lastType = 1;
    for (; at < commands.size() && commands[at][3] == 3; ++at) {
        EXPECT_GE(commands[at][4], lastType);
        lastType = commands[at][4];
    }
    EXPECT_EQ(lastType, 6);
    ASSERT_LT(at + 1, commands.size());
    EXPECT_EQ(commands[at][3], 33);      // the host's trace set
    EXPECT_EQ(commands[at + 1][3], 17);  // the status table
    EXPECT_EQ(commands[at + 1][4], 0);

    // Then the status once an interval.
    const size_t last = machine.actions.size() - 1;
    ASSERT_EQ(machine.actions[last], DAS_ACTION_STATUS);
    EXPECT_GE(machine.actionTimes[last] - machine.actionTimes[last - 1], 990u);
    EXPECT_EQ(machine.node().GetNodeValidFlags() & 0x97, 0x97u);
    EXPECT_EQ(machine.allTablesReads(), 1);
}

// With the active-state hold on (as the module connects), leaving the active state is held back
// once and read again at once; the status after it is taken, and later changes are seen.
TEST(DasDataHostMachine, LeavingTheActiveStateIsSeen) {
    MachineHost machine;
    ASSERT_TRUE(machine.joined);
    machine.host().SetActiveTableRefreshHold(true);
    ASSERT_EQ(machine.host().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_DONE);
    machine.run(3000);
    machine.script->status.status1 = 0x0003;  // active
    machine.events.clear();
    machine.run(1500);
    EXPECT_EQ(machine.statusEvents(), std::vector<uint16_t>{0x0002});

    machine.script->status.status1 = 0x0001;
    machine.events.clear();
    machine.actions.clear();
    machine.actionTimes.clear();
    machine.run(1500);
    EXPECT_EQ(machine.statusEvents(), std::vector<uint16_t>{0x0002});
    EXPECT_EQ(machine.host().GetActiveStatus().Status1Flags, 0x0001);
    ASSERT_GE(machine.actionTimes.size(), 2u);
    EXPECT_LE(machine.actionTimes[1] - machine.actionTimes[0], 100u);  // the dropped one, read again

    machine.script->status.status2 = 0x0001;  // remote
    machine.events.clear();
    const uint32_t reads = machine.script->statusReads;
    machine.run(5000);
    EXPECT_EQ(machine.statusEvents(), std::vector<uint16_t>{0x0002});
    EXPECT_LE(machine.script->statusReads - reads, 7u);
}

// A new reset count: every change bit, the clocks on the trace log, the identity and the
// configuration read again (unchanged: two exchanges).
TEST(DasDataHostMachine, AResetIsSeen) {
    MachineHost machine;
    ASSERT_TRUE(machine.joined);
    ASSERT_EQ(machine.host().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_DONE);
    machine.run(3000);
    machine.takeLog(DAS_LOG_TRACE);
    machine.events.clear();
    machine.commands.clear();
    machine.script->status.resetCount = 2;
    machine.run(4000);
    ASSERT_FALSE(machine.statusEvents().empty());
    EXPECT_EQ(machine.statusEvents()[0], 0xFFFF);
    const std::string trace = machine.takeLog(DAS_LOG_TRACE);
    EXPECT_NE(trace.find("Time: PC is 2020/09/13 "), std::string::npos) << trace;
    EXPECT_NE(trace.find("Time: RTC is 2020/09/13 "), std::string::npos) << trace;
    EXPECT_NE(trace.find(" UTC/GMT ("), std::string::npos) << trace;
    int tableCommands = 0;
    for (const auto& command : machine.commands) tableCommands += command[3] == 3;
    EXPECT_EQ(tableCommands, 2);  // the part number, and the configuration's unchanged constants
}

// A component selects memory slot 3: the power source takes it, the host reads the status again at
// once and asks for the preset tables.
TEST(DasDataHostMachine, SelectingAMemorySlot) {
    MachineHost machine;
    ASSERT_TRUE(machine.joined);
    ASSERT_EQ(machine.host().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_DONE);
    machine.run(3000);
    DAS_ACTION_ARG_T select;
    ResetDasActionArgument(&select, DAS_ACT_DATA_SINGLE_ACTION);
    select.Data.Single.ActionID = 5385;
    select.Data.Single.Argument1 = 3;
    uint32_t serial = 0;
    machine.events.clear();
    machine.takeLog(DAS_LOG_TRACE);
    ASSERT_EQ(machine.host().RequestAction(DAS_ACTION_SINGLE, &select, &serial), DAS_RESULT_PENDING);
    machine.run(300);
    EXPECT_EQ(machine.script->status.memorySlot, 3);
    EXPECT_EQ(machine.host().GetActiveMemorySlot(), 3);
    const std::vector<uint16_t> values = machine.statusEvents();
    ASSERT_FALSE(values.empty());
    EXPECT_NE(values[0] & 0x0040, 0);
    const std::string trace = machine.takeLog(DAS_LOG_TRACE);
    EXPECT_NE(trace.find("Action: \"Select Memory\" ID=5385"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Refresh: \"Preset Tables\""), std::string::npos) << trace;
}

// The link to the machine goes down for three seconds: the status read in flight fails and
// takes the node offline. Back on the link, the node with the same part number keeps its
// configuration: the status is read again at once, and nothing of the configuration beyond its
// constants is read again.
TEST(DasDataHostMachine, ASameNodeIsReadAgainAtOnceAfterAnOutage) {
    MachineHost machine;
    ASSERT_NO_FATAL_FAILURE(keepOnlineAndRead(machine));
    ASSERT_TRUE(machine.untilNextStatusRead(1500));

    for (uint32_t outage1ms : {3300u, 3650u, 4100u, 4420u}) {
        SCOPED_TRACE(outage1ms);
        machine.rig.drop = [](bool, const std::vector<uint8_t>&) { return true; };
        const int failures = machine.failures;
        machine.run(outage1ms);
        EXPECT_GT(machine.failures, failures);
        machine.rig.drop = nullptr;
        const size_t from = machine.commands.size();
        const std::optional<uint32_t> first = machine.untilNextStatusRead(5000);
        ASSERT_TRUE(first);
        // At most the time-out of the try in flight when the link came back (500 ms for the
        // part number), then a few exchanges.
        EXPECT_LE(*first, 500u + 30u);
        EXPECT_EQ(machine.configurationReadsSince(from), 0u);
        EXPECT_NE(machine.node().GetNodeValidFlags() & DAS_VALID_CONFIG, 0u);
        // The status goes on being read once a second beside the tables read again.
        machine.events.clear();
        const uint32_t reads = machine.script->statusReads;
        machine.run(3000);
        EXPECT_GE(machine.script->statusReads - reads, 3u);
    }
}

// Back on the link with another part number, the node's configuration is read before its status.
TEST(DasDataHostMachine, AnotherNodeIsConfiguredBeforeItsStatusIsRead) {
    MachineHost machine;
    ASSERT_NO_FATAL_FAILURE(keepOnlineAndRead(machine));
    ASSERT_NE(machine.node().GetNodeConfig().Constant.PartNumber, 654322u);

    machine.rig.drop = [](bool, const std::vector<uint8_t>&) { return true; };
    machine.run(3000);
    Kelvane::test::setDasNodeConstant(*machine.rig.machine().powerSource().node, 257, 654322 & 0xFFFF);
    Kelvane::test::setDasNodeConstant(*machine.rig.machine().powerSource().node, 258, 654322 >> 16);
    machine.rig.drop = nullptr;
    const size_t from = machine.commands.size();
    ASSERT_TRUE(machine.untilNextStatusRead(5000));
    EXPECT_GT(machine.configurationReadsSince(from), 20u);
    EXPECT_NE(machine.node().GetNodeValidFlags() & DAS_VALID_CONFIG, 0u);
    EXPECT_EQ(machine.node().GetNodeConfig().Constant.PartNumber, 654322u);
}

// A fifth of the datagrams lost each way: a command now and then goes unanswered six times and
// takes the node offline. The configuration read goes on where it stopped each time (no list,
// unit, table or field is asked for again once answered) and ends in bounded time.
TEST(DasDataHostMachine, AConfigurationReadEndsUnderLoss) {
    MachineHost machine;
    ASSERT_TRUE(machine.joined);
    machine.keepOnline = true;
    // This draw cuts the read short more than once: read over from the start it never ends.
    std::mt19937 random(1);
    machine.rig.drop = [&random](bool, const std::vector<uint8_t>&) { return random() % 5 == 0; };
    ASSERT_EQ(machine.host().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_DONE);
    const bool configured =
        machine.run(240000, [&] { return (machine.node().GetNodeValidFlags() & DAS_VALID_CONFIG) != 0; });
    const int failures = machine.failures;
    const uint32_t took = GetDasUpCounter1ms() - machine.commandTimes.front();
    ASSERT_TRUE(configured);
    EXPECT_GE(failures, 1);
    EXPECT_LE(took, 120000u);
    std::vector<std::vector<uint8_t>> asked;
    for (const auto& command : machine.commands) {
        if (command[3] != 3 || command[4] < 2) continue;
        const std::vector<uint8_t> payload(command.begin() + 4, command.end());
        if (!asked.empty() && asked.back() == payload) continue;  // sent again
        asked.push_back(payload);
    }
    for (size_t at = 1; at < asked.size(); ++at) {
        SCOPED_TRACE(at);
        // type, then the index, then the entry or field: each read past the one before it.
        const std::vector<uint8_t>& a = asked[at - 1];
        const std::vector<uint8_t>& b = asked[at];
        auto key = [](const std::vector<uint8_t>& p) {
            return std::make_tuple(p[0], p[2] | p[3] << 8, p[4] | p[5] << 8 | p[6] << 16 | p[7] << 24);
        };
        EXPECT_LT(key(a), key(b));
    }
}

// With answers as slow as the machine's own (a few milliseconds each), reading every table again
// after an outage takes seconds. It goes in parts, and the status is read between them at its
// interval; the components hear of the tables once, when all are read.
TEST(DasDataHostMachine, TheTablesAreReadAgainBesideTheStatus) {
    MachineHost machine;
    ASSERT_NO_FATAL_FAILURE(readEveryTableOnce(machine, 4000));

    machine.rig.drop = [](bool, const std::vector<uint8_t>&) { return true; };
    machine.run(3300);
    ASSERT_GE(machine.failures, 1);
    machine.rig.drop = nullptr;
    machine.events.clear();
    machine.actions.clear();
    machine.statusReadTimes.clear();
    const uint32_t back = GetDasUpCounter1ms();
    ASSERT_TRUE(machine.run(20000, [&] { return machine.allTablesReads() == 1; }));
    const uint32_t done = GetDasUpCounter1ms();
    EXPECT_GT(done - back, 2000u) << "the tables are read in a moment: nothing to show";
    machine.run(1500);
    EXPECT_EQ(machine.allTablesReads(), 1);

    ASSERT_FALSE(machine.statusReadTimes.empty());
    EXPECT_LE(machine.statusReadTimes.front() - back, 530u);
    uint32_t previous = machine.statusReadTimes.front();
    for (uint32_t at : machine.statusReadTimes) {
        if (at > done) break;
        // The interval, a part of the tables in flight when it ran out, and the status read.
        EXPECT_LE(at - previous, 1000u + 400u) << "at " << at - back << " ms";
        previous = at;
    }
    EXPECT_LE(done - previous, 1000u + 400u);
    int parts = 0;
    for (DAS_ACTION_T action : machine.actions) parts += action == DAS_ACTION_REFRESH;
    EXPECT_GT(parts, 2);
}

// The program slots' count comes with the information the first status makes stale: their read
// may begin with a few entries marked, and the rest be marked while it runs. It still goes in
// parts, with the status read between them at its interval (one read took all 300 slots, and a
// lossy link seconds without a status).
TEST(DasDataHostMachine, EntriesMarkedWhileTheirReadRunsAreReadInParts) {
    MachineHost machine;
    ASSERT_NO_FATAL_FAILURE(readEveryTableOnce(machine, 8000));

    DasDataHost& host = machine.host();
    const uint8_t slots = Kelvane::test::kPowerSourceProgramSlotTable;
    ASSERT_EQ(machine.node().GetConfigTableEntryCount(slots), 300u);
    for (uint16_t entry = 0; entry < 10; ++entry) ASSERT_TRUE(host.RequestTableEntryRefresh(slots, entry, true));
    ASSERT_TRUE(machine.run(2000, [&] { return host.IsActive(DAS_HOST_TABLE_ENTRIES_BG); }));
    ASSERT_TRUE(host.RequestTableRefresh(slots, true));
    machine.statusReadTimes.clear();
    const uint32_t marked = GetDasUpCounter1ms();
    ASSERT_TRUE(machine.run(30000, [&] { return !machine.node().GetDataSet().TableRefreshIsRequested(slots); }));
    const uint32_t done = GetDasUpCounter1ms();
    EXPECT_GT(done - marked, 2500u) << "the slots are read in a moment: nothing to show";

    uint32_t previous = marked;
    for (uint32_t at : machine.statusReadTimes) {
        if (at > done) break;
        // The interval, a part in flight when it ran out, and the status read.
        EXPECT_LE(at - previous, 1000u + 400u) << "at " << at - marked << " ms";
        previous = at;
    }
    EXPECT_LE(done - previous, 1000u + 400u);
}

}  // namespace
