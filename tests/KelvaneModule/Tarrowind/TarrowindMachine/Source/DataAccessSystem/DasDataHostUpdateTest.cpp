// The host's pass with the engine played by the test: what it asks of a node that comes online,
// how it schedules table refreshes, and its own reset, display and presence handling.

#include <gtest/gtest.h>

#include <set>

#include <string>
#include <vector>

#include "DasHostRig.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "PowerSourceDescription.h"

using DasApi::DasDataHost;
using Kelvane::test::DasHostRig;
using Kelvane::test::HandedAction;

namespace {

int count(const std::vector<Kelvane::test::DasEventSeen>& events, uint8_t event) {
    int n = 0;
    for (const auto& seen : events) n += seen.event == event;
    return n;
}

// A node that comes online and present: its identity, configuration, trace settings, status (again
// at once, with the information the first one made stale) and every table (in parts) are read in
// that order; the status is read again an interval later.
TEST(DasDataHostUpdate, ANodeComingOnlineIsReadInOrder) {
    DasHostRig rig;
    std::vector<uint32_t> statusTimes;
    std::set<uint8_t> refreshed;
    rig.answer = [&](const HandedAction& action) {
        if (action.action == DAS_ACTION_STATUS) statusTimes.push_back(GetDasUpCounter1ms());
        const DAS_TABLE_LIST_T& list = rig.engine().ActionArg.Data.TableList;
        for (size_t t = 0; action.action == DAS_ACTION_REFRESH && t < list.TableCount; ++t)
            refreshed.insert(list.Table[t].TableIndex);
        rig.defaultAnswer(action);
    };
    rig.passes(1500);
    ASSERT_GE(rig.handed.size(), 7u);
    struct Expected {
        DAS_ACTION_T action;
        uint8_t command;
    } expected[] = {{DAS_ACTION_COMMAND, 3}, {DAS_ACTION_CONFIG, 0}, {DAS_ACTION_COMMAND, 33},
                    {DAS_ACTION_STATUS, 0}, {DAS_ACTION_STATUS, 0}, {DAS_ACTION_REFRESH, 0}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rig.handed[i].action, expected[i].action);
        EXPECT_EQ(rig.handed[i].command, expected[i].command);
    }
    size_t next = 6;
    while (next < rig.handed.size() && rig.handed[next].action == DAS_ACTION_REFRESH) ++next;
    ASSERT_LT(next, rig.handed.size());
    EXPECT_EQ(rig.handed[next].action, DAS_ACTION_STATUS);
    // Every table, in parts; the views are then reset, which has the status read again.
    EXPECT_EQ(refreshed.size(), Kelvane::test::powerSourceDescription().tables.size());
    // From then on the status is read once an interval.
    ASSERT_GE(statusTimes.size(), 3u);
    EXPECT_GE(statusTimes.back() - statusTimes[statusTimes.size() - 2], 1000u);
    EXPECT_LE(statusTimes.back() - statusTimes[statusTimes.size() - 2], 1010u);
    EXPECT_EQ(count(rig.events, DAS_EVENT_ID_TABLE_DATA_ALL), 1);
    EXPECT_EQ(count(rig.events, DAS_EVENT_ID_CONFIGURATION), 1);
    // The first status of a node counts as a reset: every change bit.
    bool allChanged = false;
    for (const auto& seen : rig.events)
        allChanged |= seen.event == DAS_EVENT_ID_STATUS && seen.value == 0xFFFF;
    EXPECT_TRUE(allChanged);
    EXPECT_EQ(rig.host().GetPresetProcessID(), 4609);
    EXPECT_EQ(rig.host().GetActiveMemorySlot(), 1);
    const std::string trace = rig.takeLog(DAS_LOG_TRACE);
    EXPECT_NE(trace.find("Refresh: \"All Tables\""), std::string::npos) << trace;
    EXPECT_NE(trace.find(" UTC/GMT"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Time: RTC is not set"), std::string::npos) << trace;
}

TEST(DasDataHostUpdate, APresenceLossKeepsThePresetProcess) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    rig.passes(20);
    ASSERT_EQ(rig.host().GetPresetProcessID(), 4609);
    rig.engine().Flags &= static_cast<uint16_t>(~DAS_FLAG_PRESENT);
    rig.events.clear();
    rig.pass();
    EXPECT_EQ(rig.host().GetPresetProcessID(), 4609);
    EXPECT_EQ(rig.host().GetActiveMemorySlot(), 0);  // the rest starts over
    EXPECT_EQ(count(rig.events, DAS_EVENT_ID_RESET), 1);
    // Present again: identity and configuration are read anew.
    rig.engine().Flags |= DAS_FLAG_PRESENT;
    rig.handed.clear();
    rig.passes(3);
    ASSERT_FALSE(rig.handed.empty());
    EXPECT_EQ(rig.handed[0].command, 3);
}

// Marked entries go out by priority: the highest first, in one list; the rest follow.
TEST(DasDataHostUpdate, EntryRefreshesGoOutByPriority) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    rig.host().SetStatusInterval(60000);
    std::vector<std::vector<uint8_t>> lists;
    rig.answer = [&](const HandedAction& action) {
        if (action.action == DAS_ACTION_REFRESH) {
            const DAS_TABLE_LIST_T& list = rig.engine().ActionArg.Data.TableList;
            std::vector<uint8_t> tables;
            for (size_t i = 0; i < list.TableCount; ++i) tables.push_back(list.Table[i].TableIndex);
            lists.push_back(tables);
            EXPECT_EQ(list.DataMask, 0x20);
            EXPECT_EQ(list.DataFlags, 0x20);
        }
        rig.defaultAnswer(action);
    };
    rig.node().SetConfigTableRefreshPriority(2, 2);
    rig.node().SetConfigTableRefreshPriority(3, 1);
    rig.node().SetConfigTableRefreshPriority(4, 2);
    for (uint8_t table : {2, 3, 4}) ASSERT_TRUE(rig.host().RequestTableEntryRefresh(table, 0, true));
    // The status table's own entries are left to the status read.
    ASSERT_TRUE(rig.host().RequestTableEntryRefresh(0, 0, true));
    EXPECT_FALSE(rig.host().RequestTableEntryRefresh(2, 1, true));  // one entry only
    rig.passes(10);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (std::vector<uint8_t>{2, 4}));
    EXPECT_EQ(lists[1], (std::vector<uint8_t>{3}));
    EXPECT_EQ(count(rig.events, DAS_EVENT_ID_TABLE_DATA_BG), 3);
}

TEST(DasDataHostUpdate, OwnRequests) {
    struct Case {
        const char* name;
        DAS_HOST_FLAGS_T request;
        DAS_ACTION_T action;
        uint16_t access;
        uint16_t symbol;
        uint16_t argument1;
        uint32_t argument2;
        const char* line;  // on the trace log
    } cases[] = {
        {"life reset", DAS_HOST_LIFE_RESET, DAS_ACTION_SINGLE, 457, 5379, 0, 0, "Request: \"Life Reset\""},
        {"fault reset", DAS_HOST_FAULT_RESET, DAS_ACTION_SINGLE, 458, 5380, 0, 0, "Request: \"Fault Reset\""},
        {"factory reset", DAS_HOST_FACTORY_RESET, DAS_ACTION_SINGLE, 460, 5629, 68, 83,
         "Request: \"Factory Reset\""},
        {"sync", DAS_HOST_SYNC_STORAGE, DAS_ACTION_SINGLE, 448, 5377, 0, 0, "Request: \"Sync Storage\""},
    };
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    rig.host().SetStatusInterval(60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.node().SetNodeValidFlags(DAS_VALID_FAULT_EVENTS);
        rig.takeLog(DAS_LOG_TRACE);
        DAS_SINGLE_DATA_T sent{};
        rig.answer = [&](const HandedAction& action) {
            if (action.action == DAS_ACTION_SINGLE) sent = rig.engine().ActionArg.Data.Single;
            rig.defaultAnswer(action);
        };
        rig.handed.clear();
        rig.host().SetRequest(c.request);
        rig.passes(4);
        ASSERT_FALSE(rig.handed.empty());
        EXPECT_EQ(rig.handed[0].action, c.action);
        EXPECT_EQ(sent.AccessID, c.access);
        EXPECT_EQ(sent.ActionID, c.symbol);
        EXPECT_EQ(sent.ActionFlags, 1);
        EXPECT_EQ(sent.Argument1, c.argument1);
        EXPECT_EQ(sent.Argument2, c.argument2);
        EXPECT_FALSE(rig.host().IsRequested(c.request) || rig.host().IsActive(c.request));
        EXPECT_NE(rig.takeLog(DAS_LOG_TRACE).find(c.line), std::string::npos);
        // A done fault reset has the stored faults read again.
        EXPECT_EQ((rig.node().GetNodeValidFlags() & DAS_VALID_FAULT_EVENTS) == 0,
                  c.request == DAS_HOST_FAULT_RESET);
    }

    // A refused reset is logged and dropped.
    rig.engine().Flags &= static_cast<uint16_t>(~DAS_FLAG_ONLINE);
    rig.host().SetRequest(DAS_HOST_LIFE_RESET);
    rig.pass();
    rig.engine().Flags |= DAS_FLAG_ONLINE;
}

TEST(DasDataHostUpdate, MenuDisplayText) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    rig.host().SetStatusInterval(60000);
    std::vector<uint8_t> sent;
    rig.answer = [&](const HandedAction& action) {
        const DAS_SYSTEM_MESSAGE_T& message = rig.engine().ActionArg.Data.Message;
        sent.assign(message.CommandFrame.Payload, message.CommandFrame.Payload + message.CommandPaySize);
        rig.defaultAnswer(action);
    };
    rig.menuText = {0, 7, 0, 0, 'W', 'I', 'R', 'E'};
    rig.host().SetRequest(DAS_HOST_MENU_DISPLAY);
    rig.passes(4);
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x43, 0x1B, 20, 4, 0, 0, 0, 0}));
    EXPECT_EQ(rig.host().GetDisplayChangeCounter(), 7);
    EXPECT_EQ(std::string(rig.host().GetDisplayText().begin(), rig.host().GetDisplayText().end()), "WIRE");

    // An answer shorter than its head changes nothing; an error is logged.
    rig.menuText = {0, 9, 0};
    rig.host().SetRequest(DAS_HOST_MENU_DISPLAY);
    rig.passes(4);
    EXPECT_EQ(rig.host().GetDisplayChangeCounter(), 7);
    rig.answer = [&](const HandedAction&) { rig.finishNodeError(29, 1); };
    rig.host().SetRequest(DAS_HOST_MENU_DISPLAY);
    rig.passes(4);
    const std::string frames = rig.takeLog(DAS_LOG_FRAME);
    EXPECT_NE(frames.find("** Display Text Error: System Error - Unknown command S="), std::string::npos)
        << frames;
    EXPECT_FALSE(rig.host().IsRequested(DAS_HOST_MENU_DISPLAY));
}

}  // namespace
