// The host with the real engine against the simulated power source, on the in-memory network and
// the fake clock: what a node coming online is asked, in which order, how its status changes
// reach the facade, and what the power source's actions change.

#include <gtest/gtest.h>

#include <memory>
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

MachineSimulator::Options machineOptions() {
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    options.master.enabled = true;
    options.master.idCount = 2;
    options.master.statusPeriod1us = 250000;
    options.powerSource.enabled = true;
    return options;
}

// The module joined to the simulated machine with node 0 of the loop link open in the model and
// played by the scripted power source. Records the commands the engine sends to it, the actions
// as the engine takes them, and the events the host signals.
class MachineHost {
  public:
    MachineHost() : rig(true, machineOptions()), script(std::make_shared<PowerSourceScript>()) {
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

    // Runs for `milliseconds` of fake time, noting each action as the engine takes it.
    void run(uint32_t milliseconds) {
        rig.run(milliseconds, [this] {
            const DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(kNode);
            const DAS_ACTION_T action = record != nullptr ? record->Action : 0;
            if (action != mLastAction && action != 0) {
                actions.push_back(action);
                actionTimes.push_back(GetDasUpCounter1ms());
            }
            mLastAction = action;
            return false;
        });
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

    NodeRig rig;
    std::shared_ptr<PowerSourceScript> script;
    bool joined = false;
    std::vector<std::vector<uint8_t>> commands;
    std::vector<DAS_ACTION_T> actions;
    std::vector<uint32_t> actionTimes;
    std::vector<Seen> events;

  private:
    DAS_ACTION_T mLastAction = 0;
};

TEST(DasDataHostMachine, AFreshNodeIsReadInOrder) {
    MachineHost machine;
    ASSERT_TRUE(machine.joined);
    ASSERT_EQ(machine.host().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_DONE);
    machine.run(3000);

    // The actions: part number, configuration, trace settings, status, every table, status.
    const std::vector<DAS_ACTION_T> first = {DAS_ACTION_COMMAND, DAS_ACTION_CONFIG,  DAS_ACTION_COMMAND,
                                             DAS_ACTION_STATUS,  DAS_ACTION_REFRESH, DAS_ACTION_STATUS};
    ASSERT_GE(machine.actions.size(), first.size());
    EXPECT_EQ(std::vector<DAS_ACTION_T>(machine.actions.begin(), machine.actions.begin() + 6), first);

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
    int all = 0;
    for (const Seen& seen : machine.events) all += seen.event == DAS_EVENT_ID_TABLE_DATA_ALL;
    EXPECT_EQ(all, 1);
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

}  // namespace
