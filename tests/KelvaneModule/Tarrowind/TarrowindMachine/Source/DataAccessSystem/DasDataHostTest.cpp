#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"

using DasApi::DasDataHost;

namespace {

TEST(DasDataHost, AForegroundEntryRefreshAbsorbsABackgroundOne) {
    DasDataHost host;
    host.SetRequest(DAS_HOST_TABLE_ENTRIES_BG);
    EXPECT_TRUE(host.IsRequested(DAS_HOST_TABLE_ENTRIES_BG));
    host.SetRequest(DAS_HOST_TABLE_ENTRIES | DAS_HOST_STATUS);
    EXPECT_TRUE(host.IsRequested(DAS_HOST_TABLE_ENTRIES));
    EXPECT_FALSE(host.IsRequested(DAS_HOST_TABLE_ENTRIES_BG));
    // A background request while a foreground one waits is absorbed at once.
    host.SetRequest(DAS_HOST_TABLE_ENTRIES_BG);
    EXPECT_FALSE(host.IsRequested(DAS_HOST_TABLE_ENTRIES_BG));
    host.ClearRequest(DAS_HOST_TABLE_ENTRIES);
    EXPECT_TRUE(host.IsRequested(DAS_HOST_STATUS));
    EXPECT_FALSE(host.IsRequested(DAS_HOST_TABLE_ENTRIES));
}

TEST(DasDataHost, FlagChangesAreSkippedWhileTheLockIsHeld) {
    DasDataHost host;
    ASSERT_TRUE(DasDataHost::sMutex.Lock());
    host.SetStatus(DAS_HOST_STATUS_EXTERNAL_BUSY);
    host.SetActive(DAS_HOST_STATUS);
    ASSERT_TRUE(DasDataHost::sMutex.Unlock());
    EXPECT_FALSE(host.AnyLoaderIsBusy());
    EXPECT_FALSE(host.IsActive(DAS_HOST_STATUS));
}

TEST(DasDataHost, BusyTests) {
    DasDataHost host;
    EXPECT_FALSE(host.AnyHostActionIsBusy());
    host.SetRequest(DAS_HOST_SCOPE_DATA);  // beyond the low 16 bits: not a waiting request
    EXPECT_FALSE(host.AnyHostActionIsBusy());
    host.SetRequest(DAS_HOST_MENU_DISPLAY);
    EXPECT_TRUE(host.AnyHostActionIsBusy());
    host.SetDelayed(DAS_HOST_ALL_TABLES);  // any held bit holds them all
    EXPECT_FALSE(host.AnyHostActionIsBusy());
    host.SetActive(DAS_HOST_SCOPE_DATA);
    EXPECT_FALSE(host.AnyHostActionIsBusy());  // scope data is not a host action here
    host.SetActive(DAS_HOST_STATUS);
    EXPECT_TRUE(host.AnyHostActionIsBusy());

    EXPECT_FALSE(host.IsBusy());
    host.SetStatus(DAS_HOST_STATUS_BUSY);
    EXPECT_TRUE(host.IsBusy());
    EXPECT_FALSE(host.AnyLoaderIsBusy());
    host.SetStatus(DAS_HOST_STATUS_FIRMWARE_BUSY);
    EXPECT_TRUE(host.AnyLoaderIsBusy());
}

// Clearing for a node resets its work but keeps the status interval.
TEST(DasDataHost, ClearKeepsTheInterval) {
    DasDataHost host;
    host.SetStatusInterval(250);
    host.SetRequest(DAS_HOST_CONFIGURATION);
    host.SetStatus(DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_FORCE_STATUS);
    host.Clear(0x0103);
    EXPECT_EQ(host.GetLinkSystemID(), 0x0103);
    EXPECT_EQ(host.GetStatusInterval(), 250);
    EXPECT_FALSE(host.IsRequested(0x3FFFF));
    EXPECT_TRUE(host.StatusIsSet(DAS_HOST_STATUS_INIT));
    EXPECT_FALSE(host.StatusIsSet(DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_FORCE_STATUS));
    EXPECT_EQ(host.GetActionQueueSize(), 0u);
    EXPECT_EQ(host.GetActiveStatus().ModeID, ADS_MODE_NONE);
    EXPECT_EQ(host.GetActiveStatus().PresetSequenceID, ADS_SEQUENCE_NONE);

    // A confirmed reset request clears the host on the next event.
    host.SetRequest(DAS_HOST_CONFIGURATION);
    host.SetStatus(DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_RESET_CONFIRM);
    host.SignalEvent(DAS_EVENT_ID_TICK, 0);
    EXPECT_FALSE(host.IsRequested(DAS_HOST_CONFIGURATION));
    EXPECT_FALSE(host.StatusIsSet(DAS_HOST_STATUS_RESET_REQUEST));
    EXPECT_EQ(host.GetLinkSystemID(), 0x0103);
}

std::vector<std::pair<AN_LS_ID_T, uint8_t>> gSignals;

void recordSignal(AN_LS_ID_T id, uint8_t event, uint16_t) { gSignals.emplace_back(id, event); }

TEST(DasDataHost, BroadcastSignalsEveryEventAndLogsSome) {
    DasDataHost host;
    host.Clear(0x0103);
    SetDasEventSignalFunction(recordSignal);
    struct Case {
        const char* name;
        uint8_t event;
        uint16_t value;
        const char* line;  // null: none
    } cases[] = {
        {"tick", DAS_EVENT_ID_TICK, 1, nullptr},
        {"life counters", DAS_EVENT_ID_LIFE_COUNTER, 1, nullptr},
        {"status change", DAS_EVENT_ID_STATUS, 0x0105, "Status: 0x105"},
        {"status without bit 0", DAS_EVENT_ID_STATUS, 0x0104, nullptr},
        {"configuration", DAS_EVENT_ID_CONFIGURATION, 3, "Event: \"Configuration\" 8, 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gSignals.clear();
        CxString log;
        DasApi::DasData::sInstance.GetLog(DAS_LOG_TRACE, log, true);
        host.Broadcast(c.event, c.value);
        ASSERT_EQ(gSignals.size(), 1u);
        EXPECT_EQ(gSignals[0], std::make_pair(AN_LS_ID_T{0x0103}, c.event));
        DasApi::DasData::sInstance.GetLog(DAS_LOG_TRACE, log, true);
        std::string text(log.begin(), log.end());
        if (c.line == nullptr) {
            EXPECT_TRUE(text.empty()) << text;
        } else {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
    }
    SetDasEventSignalFunction(nullptr);
}

}  // namespace
