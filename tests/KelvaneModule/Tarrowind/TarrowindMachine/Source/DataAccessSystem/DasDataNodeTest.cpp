/*
 * Drives a data node through opening, closing, clearing, flag changes, copying and logging, and
 * checks what each step resets and what it keeps. The helpers open link 1, then open and close the
 * wanted address once, so a test receives a closed node that the model already holds and opens it
 * itself. The ID given to an open has the link in its high byte and the address in its low byte:
 * 0x0102 is address 2 on link 1. The link vector, serial counter and serial lock are static, so
 * changes to them outlast a single test.
 */
#include <gtest/gtest.h>

#include <deque>

#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataNode.h"

using DasApi::DasData;
using DasApi::DasDataLink;
using DasApi::DasDataNode;

namespace {

// The vector counts from 0 and network links from 1, so element 0 is fetched as link 1. The checks
// are EXPECT because an ASSERT returns without a value, which does not compile in a function
// returning a reference.
DasDataLink& openLinkOne() {
    DasData::sLinkVector.resize(1);
    EXPECT_NE(DasData::sLinkVector[0].OpenLink(0), 0u);
    DAS_SERIAL_T serial = 0;
    EXPECT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
    return *DasData::sInstance.GetNetworkLink(1);
}

// Opening the address makes the link hold a node for it, and closing with the same serial lets the
// test's own OpenNode succeed, since a node that is already open answers 0.
DasDataNode& modelNode(AD_ADDRESS_T address) {
    DasDataLink& link = openLinkOne();
    DAS_SERIAL_T serial = 0;
    link.OpenLinkNode(address, serial);
    EXPECT_TRUE(link.CloseLinkNode(address, serial));
    return *link.GetNode(address);
}

TEST(DasDataNode, OpenTwiceGivesASerialThenNothing) {
    DasDataNode& node = modelNode(0);
    DAS_SERIAL_T first = node.OpenNode(0x0100);
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(node.NodeIsOpen());
    EXPECT_EQ(node.OpenNode(0x0100), 0u);
    EXPECT_EQ(node.GetNodeSerialNumber(), first);
}

TEST(DasDataNode, SerialsAreNeverZero) {
    DasDataNode& node = modelNode(0);
    // Puts the shared counter at its last value so the next open uses it up. The counter then
    // wraps, and 0 is skipped because 0 is the answer for a refused open: the serials run
    // 0xFFFFFFFF, 1, 2.
    DasDataNode::mNextSerial = 0xFFFFFFFF;
    EXPECT_EQ(node.OpenNode(0x0100), 0xFFFFFFFFu);
    ASSERT_TRUE(node.CloseNode(0xFFFFFFFF));
    EXPECT_EQ(node.OpenNode(0x0100), 1u);
    ASSERT_TRUE(node.CloseNode(1));
    EXPECT_EQ(node.OpenNode(0x0100), 2u);
}

TEST(DasDataNode, OnlyTheModelsNodeForTheIdOpens) {
    DasDataNode& node = modelNode(1);
    DasDataNode stray;
    // The ID is valid and free, yet the open is refused because this object is not the one the
    // model holds for 0x0101.
    EXPECT_EQ(stray.OpenNode(0x0101), 0u);
    EXPECT_EQ(node.OpenNode(0xFFFF), 0u);
    EXPECT_EQ(node.OpenNode(0x0100), 0u);  // another address's node
    EXPECT_EQ(node.OpenNode(0x0201), 0u);  // no link 2
    // Refused while the serial lock is held (the same thread: the error-checking lock fails).
    ASSERT_TRUE(DasDataNode::sMutex.Lock());
    EXPECT_EQ(node.OpenNode(0x0101), 0u);
    ASSERT_TRUE(DasDataNode::sMutex.Unlock());
    // The same call succeeds once the lock is released, so the held lock caused the refusal above
    // and the refused attempts left the node closed.
    EXPECT_NE(node.OpenNode(0x0101), 0u);
}

TEST(DasDataNode, CloseNeedsTheOwnSerial) {
    DasDataNode& node = modelNode(0);
    DAS_SERIAL_T serial = node.OpenNode(0x0100);
    EXPECT_FALSE(node.CloseNode(0));
    EXPECT_FALSE(node.CloseNode(serial + 1));
    EXPECT_TRUE(node.NodeIsOpen());
    EXPECT_TRUE(node.CloseNode(serial));
    EXPECT_FALSE(node.NodeIsOpen());
}

TEST(DasDataNode, BuiltAndOpenedStates) {
    DasDataNode& node = modelNode(2);
    // Built: a reset requested of the host, the engine record set up, nothing valid.
    DasDataNode built;
    EXPECT_TRUE(built.GetHost().StatusIsSet(DAS_HOST_STATUS_RESET_REQUEST));
    EXPECT_TRUE(built.GetHost().StatusIsSet(DAS_HOST_STATUS_INIT));
    EXPECT_EQ(built.GetHost().GetStatusInterval(), 1000);
    EXPECT_EQ(built.GetNodeLinkSystemID(), 0xFFFF);
    EXPECT_EQ(built.GetNodeValidFlags(), 0u);
    EXPECT_EQ(built.GetMainSystemDas()->Timeout, 1000);
    EXPECT_EQ(built.GetMainSystemDas()->Step.AccessID, ADS_ACCESS_NONE);

    // Marks the node before the open to separate what is reset from what survives: the request and
    // the 9 responses go, while the interval of 250 and the tag 17 stay. The interval also becomes
    // the engine's first timer value.
    node.GetHost().SetRequest(DAS_HOST_STATUS);
    node.GetHost().SetStatusInterval(250);
    node.GetMainSystemDas()->ResponseCount = 9;
    node.GetMainSystemDas()->ActionTag = 17;
    ASSERT_NE(node.OpenNode(0x0102), 0u);
    // Opened: the host cleared for the ID (its interval kept), the engine fully reset for it.
    const DasApi::DasDataHost& host = node.GetHost();
    EXPECT_EQ(host.GetLinkSystemID(), 0x0102);
    EXPECT_FALSE(host.IsRequested(DAS_HOST_STATUS));
    EXPECT_FALSE(host.StatusIsSet(DAS_HOST_STATUS_RESET_REQUEST));
    EXPECT_TRUE(host.StatusIsSet(DAS_HOST_STATUS_INIT));
    EXPECT_EQ(host.GetStatusInterval(), 250);
    EXPECT_EQ(host.GetActiveStatus().ResetCount, 0xFFFF);
    EXPECT_EQ(host.GetActiveStatus().ProgramGroupID, ADS_GROUP_NONE);
    EXPECT_EQ(node.GetNodeLinkSystemID(), 0x0102);
    // Reset, then stepped once: idle, its first command 250 ms away.
    EXPECT_EQ(node.GetMainSystemDas()->State, MAIN_SYSTEM_DAS_STATE_IDLE);
    EXPECT_EQ(node.GetMainSystemDas()->Timer1ms, 250);
    EXPECT_EQ(node.GetMainSystemDas()->ResponseCount, 0u);
    EXPECT_EQ(node.GetMainSystemDas()->ActionTag, 17);  // tags go on across opens
}

TEST(DasDataNode, ClearResetsTheNamedPartsOnly) {
    DasDataNode& node = modelNode(0);
    node.OpenNode(0x0100);
    node.SetNodeValidFlags(DAS_VALID_STATUS | DAS_VALID_TIME | DAS_VALID_CONFIG);
    // Refresh flags are set after the valid flags, because marking a part valid withdraws the
    // refresh request for it.
    node.SetNodeRefreshFlags(DAS_VALID_STATUS | DAS_VALID_LIFE);

    node.Clear(DAS_VALID_STATUS);
    const DAS_DATA_STATUS_T& status = node.GetNodeStatusRecord();
    // The defaults are not zeros: counters and the entry index become 65535, and the ID fields
    // take non-zero values of their own, so filling the record with zeros would fail here.
    EXPECT_EQ(status.ResetCount, 65535);
    EXPECT_EQ(status.EventCount, 65535);
    EXPECT_EQ(status.FaultCount, 65535);
    EXPECT_EQ(status.ModeID, 4096);
    EXPECT_EQ(status.ActiveFaultID, 2560);
    EXPECT_EQ(status.ModelEntryIndex, 65535);
    EXPECT_EQ(status.PresetGroupID, 4352);
    EXPECT_EQ(status.PresetProcessID, 4608);
    EXPECT_EQ(status.PresetSequenceID, 4864);
    EXPECT_EQ(status.ProgramGroupID, 4352);
    EXPECT_EQ(status.ProgramPageMode, DAS_PAGE_MODE_OFFLINE);
    // A valid configuration defaults the values (none here) and so makes the data valid too.
    EXPECT_EQ(node.GetNodeValidFlags(), DAS_VALID_TIME | DAS_VALID_CONFIG | DAS_VALID_DATA);
    EXPECT_EQ(node.GetNodeRefreshFlags(), DAS_VALID_LIFE);

    // Positions and table numbers go to the highest value of their width because 0 is a usable
    // index, while counts go to 0. The data flag survives this call, unlike ClearNodeValidFlags
    // with the same flag, which drops both.
    node.Clear(DAS_VALID_CONFIG);
    const DAS_DATA_INDEX_T& index = node.GetNodeConfig().Index;
    EXPECT_EQ(index.Status1FlagStandby, 65535);
    EXPECT_EQ(index.Status2FlagUnsaved, 65535);
    EXPECT_EQ(index.NameList, 255);
    EXPECT_EQ(index.PushConfigList, 255);
    EXPECT_EQ(index.StatusTable, 255);
    EXPECT_EQ(index.ProgramPageTable, 255);
    EXPECT_EQ(index.UnitCount, 0);
    EXPECT_EQ(index.TraceCount, 0);
    EXPECT_EQ(node.GetNodeValidFlags(), DAS_VALID_TIME | DAS_VALID_DATA);
}

TEST(DasDataNode, ClearingEverythingRestartsABusyEngine) {
    DasDataNode& node = modelNode(0);
    node.OpenNode(0x0100);
    DAS_MAIN_SYSTEM_T& engine = *node.GetMainSystemDas();
    engine.State = MAIN_SYSTEM_DAS_STATE_RESTART;
    engine.Action = 7;
    // A partial clear leaves the engine alone. Clearing everything resets it, except in the
    // restart state, where the action 7 is kept. The reset drops state, action and flags but keeps
    // the link system ID, so the engine still belongs to the same node.
    node.Clear(DAS_VALID_STATUS | DAS_VALID_CONFIG);
    EXPECT_EQ(engine.Action, 7);
    node.Clear(DAS_VALID_ALL);
    EXPECT_EQ(engine.Action, 7);  // state 1: left alone
    engine.State = MAIN_SYSTEM_DAS_STATE_RECEIVING;
    engine.Flags = DAS_FLAG_ONLINE;
    node.Clear(DAS_VALID_ALL);
    EXPECT_EQ(engine.State, MAIN_SYSTEM_DAS_STATE_RESET);
    EXPECT_EQ(engine.Action, 0);
    EXPECT_EQ(engine.Flags, 0);
    EXPECT_EQ(engine.LinkSystemID, 0x0100);
}

TEST(DasDataNode, ValidAndRefreshFlags) {
    DasDataNode& node = modelNode(0);
    node.OpenNode(0x0100);
    node.SetNodeRefreshFlags(DAS_VALID_STATUS | DAS_VALID_TIME);
    // Status arrives, so its refresh request is withdrawn and only the one for time remains.
    node.SetNodeValidFlags(DAS_VALID_STATUS | DAS_VALID_CONFIG | DAS_VALID_DATA | DAS_VALID_INFORMATION);
    EXPECT_EQ(node.GetNodeRefreshFlags(), DAS_VALID_TIME);

    // Configuration takes the data set with it.
    node.ClearNodeValidFlags(DAS_VALID_CONFIG);
    EXPECT_EQ(node.GetNodeValidFlags(), DAS_VALID_STATUS | DAS_VALID_INFORMATION);

    // Asking for the information again drops the texts held.
    node.SetNodeRefreshFlags(DAS_VALID_INFORMATION);
    EXPECT_EQ(node.GetNodeValidFlags(), DAS_VALID_STATUS);
    EXPECT_EQ(node.GetNodeRefreshFlags(), DAS_VALID_TIME | DAS_VALID_INFORMATION);
    node.ClearNodeRefreshFlags(DAS_VALID_TIME);
    EXPECT_EQ(node.GetNodeRefreshFlags(), DAS_VALID_INFORMATION);
}

// The link's vector copies nodes: a copy keeps every member.
TEST(DasDataNode, ACopyKeepsEveryMember) {
    DasDataNode& node = modelNode(0);
    DAS_SERIAL_T serial = node.OpenNode(0x0100);
    node.SetNodeValidFlags(DAS_VALID_STATUS);
    node.GetHost().SetRequest(DAS_HOST_ALL_TABLES);
    node.GetMainSystemDas()->ActionTag = 33;
    std::deque<DasDataNode> copies;
    // The push copy-constructs the node, so the open serial and the engine's tag must come along
    // with the flags and the host's requests.
    copies.push_back(node);
    const DasDataNode& copy = copies.back();
    EXPECT_EQ(copy.GetNodeSerialNumber(), serial);
    EXPECT_EQ(copy.GetNodeValidFlags(), DAS_VALID_STATUS);
    EXPECT_TRUE(copy.GetHost().IsRequested(DAS_HOST_ALL_TABLES));
    EXPECT_EQ(copy.GetNodeLinkSystemID(), 0x0100);
    EXPECT_EQ(copy.GetMainSystemDas()->ActionTag, 33);
}

TEST(DasDataNode, LinesGoToTheModelsLogs) {
    DasDataNode& node = modelNode(0);
    node.LogText(DAS_LOG_FRAME, "node line");
    CxString text;
    // The line end is added by the logging. The exact match also means that nothing else may stand
    // in this log, so a frame line written while the helper opens the node would fail the test.
    DasData::sInstance.GetLog(DAS_LOG_FRAME, text, false);
    EXPECT_EQ(std::string(text.begin(), text.end()), "node line\r\n");
}

}  // namespace
