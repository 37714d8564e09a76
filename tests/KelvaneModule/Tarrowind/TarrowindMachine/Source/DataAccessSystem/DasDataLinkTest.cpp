/*
 * Checks the links that DasData keeps: opening and closing them by serial number, opening nodes on
 * them, command tags, stored node information, events, and the discovery that queries the nodes of
 * a joined network. Most tests open link 0 with openOwnLink() and then link 1 with openExternal(),
 * and work on the link object held by the root instance. The discovery tests instead run a
 * simulated machine, drive the link with tick events and feed it answers by hand. The link vector,
 * DasData::sInstance, MainNetworkData and gEvents are shared static state that no test here
 * resets, so the exact serials and event counts need a fresh start for each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataLink.h"
#include "MainNetwork/MainNetwork.h"
#include "NodeTestRig.h"

using DasApi::DasData;
using DasApi::DasDataLink;
using DasApi::DasDataNode;

namespace {

// Link 0 as the root's first auto-connect step leaves it.
DAS_SERIAL_T openOwnLink() {
    // The vector is only sized when empty, so a second call keeps the link; OpenLink then gives 0
    // because the link is already open.
    if (DasData::sLinkVector.empty()) DasData::sLinkVector.resize(1);
    return DasData::sLinkVector[0].OpenLink(0);
}

// Gives a reference to the root's own link 1, not a copy, so what the root does to the link shows
// through it. Callers open link 0 first.
DasDataLink& openExternal() {
    DAS_SERIAL_T serial = 0;
    EXPECT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
    EXPECT_NE(serial, 0u);
    return *DasData::sInstance.GetNetworkLink(1);
}

struct Event {
    AN_LS_ID_T id;
    uint8_t event;
    uint16_t value;
};
// The callbacks below capture nothing, so the events they receive have to go into a variable at
// namespace level.
std::vector<Event> gEvents;

TEST(DasDataLink, SerialsStartAtOneAndOnlyLinksZeroAndOneOpen) {
    EXPECT_EQ(openOwnLink(), 1u);
    EXPECT_EQ(DasData::sLinkVector[0].OpenLink(0), 0u);  // already open
    // The odd start value shows that a refused call writes 0 to the serial and does not just leave
    // it alone.
    DAS_SERIAL_T serial = 99;
    EXPECT_EQ(DasData::sInstance.OpenExternalLink(2, serial), 0);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
    // Links draw their serials from one sequence, and the two refused calls above used none up:
    // link 0 got 1, link 1 gets 2.
    EXPECT_EQ(serial, 2u);
    EXPECT_EQ(DasData::sInstance.GetNetworkLinkCount(), 2);
    // A link object the model does not keep opens nothing.
    DasDataLink stray;
    EXPECT_EQ(stray.OpenLink(1), 0u);
}

TEST(DasDataLink, ChoosingWhileLinkOneIsOpenGivesNothing) {
    openOwnLink();
    DasDataLink& link = openExternal();
    DAS_SERIAL_T serial = 99;
    EXPECT_EQ(DasData::sInstance.OpenExternalLink(0, serial), 0);
    EXPECT_EQ(serial, 0u);
    // Serial 0 asks whether the link is open at all; another value must match the current serial.
    EXPECT_TRUE(DasData::sInstance.ExternalLinkIsOpen(1, 0));
    EXPECT_TRUE(DasData::sInstance.ExternalLinkIsOpen(1, link.GetSerialNumber()));
    EXPECT_FALSE(DasData::sInstance.ExternalLinkIsOpen(1, link.GetSerialNumber() + 1));
    // Link 0 is open here, but it does not count as an external link.
    EXPECT_FALSE(DasData::sInstance.ExternalLinkIsOpen(0, 0));
    EXPECT_FALSE(DasData::sInstance.ExternalLinkIsOpen(2, 0));
}

TEST(DasDataLink, AnotherObjectOpensNoExternalLink) {
    openOwnLink();
    // External links belong to the one static instance; a second DasData object is refused, and
    // the shared link count stays at 1.
    DasData other;
    DAS_SERIAL_T serial = 99;
    EXPECT_EQ(other.OpenExternalLink(1, serial), 0);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(DasData::sInstance.GetNetworkLinkCount(), 1);
}

TEST(DasDataLink, ClosingNeedsTheSerialAndNeverTakesLinkZero) {
    DAS_SERIAL_T own = openOwnLink();
    DasDataLink& link = openExternal();
    DAS_SERIAL_T serial = link.GetSerialNumber();
    DasData::sInstance.CloseExternalLink(1, serial + 1);
    // Serial 0 is no wildcard when closing, unlike in ExternalLinkIsOpen.
    DasData::sInstance.CloseExternalLink(1, 0);
    EXPECT_EQ(DasData::sInstance.GetNetworkLinkCount(), 2);
    EXPECT_EQ(link.GetSerialNumber(), serial);

    // Even the right serial does not close link 0 by this way.
    DasData::sInstance.CloseExternalLink(0, own);
    EXPECT_EQ(DasData::sLinkVector[0].GetSerialNumber(), own);

    // Closed and trimmed back to link 0 only.
    DasData::sInstance.CloseExternalLink(1, serial);
    EXPECT_EQ(DasData::sInstance.GetNetworkLinkCount(), 1);
    EXPECT_EQ(DasData::sInstance.GetNetworkLink(1), nullptr);
}

TEST(DasDataLink, ClosingDestroysTheNodesAndForgetsDiscovery) {
    openOwnLink();
    DasDataLink& link = openExternal();
    DAS_SERIAL_T node = 0;
    ASSERT_EQ(link.OpenLinkNode(3, node), 3);
    link.SetNodeInfo(2, DAS_DATA_NODE_INFO_T{{1, 2, 3, 4, 5, 6}, 50, 0x20, {}});
    // Uses up tag 1, so that the 1 expected after closing proves a restart; without one the next
    // tag would be 2.
    link.GetCommandTag();
    // Closed through the link itself, because CloseExternalLink would also trim the vector and
    // leave no object to look at below.
    ASSERT_TRUE(link.CloseLink(link.GetSerialNumber()));
    EXPECT_EQ(link.GetSerialNumber(), 0u);
    EXPECT_EQ(link.GetNodeCount(), 0u);
    EXPECT_EQ(link.GetNodeInfoCount(), 0u);
    EXPECT_EQ(link.GetCommandTag(), 1);
    EXPECT_EQ(link.GetState(), DAS_DATA_LINK_STATE_NONE);
    // Open again: a new serial.
    EXPECT_NE(link.OpenLink(1), 0u);
}

TEST(DasDataLink, NodesOpenByAddressOrTheFirstFreeOne) {
    openOwnLink();
    DasDataLink& link = openExternal();
    DAS_SERIAL_T serial0 = 0, serial1 = 0, serial2 = 0;
    EXPECT_EQ(link.OpenLinkNode(0, serial0), 0);
    EXPECT_EQ(link.OpenLinkNode(1, serial1), 1);
    // As an argument, 255 asks for the first free address. Nodes 0 and 1 are taken, so the answer
    // is 2.
    EXPECT_EQ(link.OpenLinkNode(255, serial2), 2);
    EXPECT_NE(serial2, 0u);
    EXPECT_NE(serial2, serial1);
    EXPECT_TRUE(link.LinkNodeIsOpen(2, serial2));
    // The system ID holds the link in the high byte and the node in the low byte: link 1, node 2
    // gives 0x0102.
    EXPECT_EQ(link.GetNode(2)->GetNodeLinkSystemID(), 0x0102);

    // A closed node is the first free one again.
    EXPECT_TRUE(link.CloseLinkNode(1, serial1));
    EXPECT_FALSE(link.LinkNodeIsOpen(1, serial1));
    DAS_SERIAL_T again = 0;
    // The search starts from the bottom: address 1 is free again and is taken before 3, although
    // node 2 above it is still open.
    EXPECT_EQ(link.OpenLinkNode(255, again), 1);

    // Opening an open node, or beyond 253, is refused with serial 0.
    DAS_SERIAL_T refused = 7;
    // As a result, 255 means refused, so the caller has to tell it apart from the 255 passed in to
    // ask for a free address.
    EXPECT_EQ(link.OpenLinkNode(0, refused), 255);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(link.OpenLinkNode(254, refused), 255);
    EXPECT_EQ(link.GetNodeCount(), 3u);
    // Node 0 is open, but serial 0 does not match it. Address 9 below lies beyond the three nodes
    // there are.
    EXPECT_FALSE(link.CloseLinkNode(0, 0));
    EXPECT_FALSE(link.CloseLinkNode(9, serial0));
}

TEST(DasDataLink, AClosedLinkOpensNoNode) {
    openOwnLink();
    // Growing the vector gives link 1 an object without opening it, which is the state wanted
    // here.
    DasData::sLinkVector.resize(2);
    DAS_SERIAL_T serial = 5;
    EXPECT_EQ(DasData::sLinkVector[1].OpenLinkNode(0, serial), 255);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(DasData::sLinkVector[1].GetNodeCount(), 0u);
}

// Nodes keep their place in memory while the vector grows: a pointer taken before stays valid.
TEST(DasDataLink, ANodeStaysWhereItIsWhileTheVectorGrows) {
    openOwnLink();
    DasDataLink& link = openExternal();
    DAS_SERIAL_T first = 0, far = 0;
    ASSERT_EQ(link.OpenLinkNode(0, first), 0);
    // Taken before the vector grows from 1 to 201 nodes. Code that holds such pointers depends on
    // nodes not moving.
    DasDataNode* node = DasData::sInstance.GetSystemNode(1, 0);
    ASSERT_EQ(link.OpenLinkNode(200, far), 200);
    // Opening address 200 also creates the entries between, which stay closed: addresses 0 to 200
    // make 201.
    EXPECT_EQ(link.GetNodeCount(), 201u);
    EXPECT_EQ(node->GetNodeSerialNumber(), first);
    EXPECT_EQ(node->GetNodeLinkSystemID(), 0x0100);
    EXPECT_EQ(DasData::sInstance.GetSystemNode(1, 200)->GetNodeSerialNumber(), far);
    EXPECT_EQ(DasData::sInstance.GetSystemNode(1, 201), nullptr);
    EXPECT_EQ(DasData::sInstance.GetSystemNode(2, 0), nullptr);
}

TEST(DasDataLink, CommandTagsRunFromOneTo63) {
    openOwnLink();
    DasDataLink& link = openExternal();
    // A tag has to fit the low six bits of a frame's first byte, hence 63 as the largest; 0 is not
    // handed out.
    for (int tag = 1; tag <= 63; ++tag) ASSERT_EQ(link.GetCommandTag(), tag);
    EXPECT_EQ(link.GetCommandTag(), 1);
}

TEST(DasDataLink, NodeInformationByAddress) {
    openOwnLink();
    DasDataLink& link = openExternal();
    DAS_DATA_NODE_INFO_T info;
    // Filled with a pattern, so that the zeros found after a failed call must have been written by
    // that call.
    memset(&info, 0x5A, sizeof(info));
    EXPECT_FALSE(link.GetNodeInfo(0, info));
    EXPECT_EQ(info.Class, 0);
    EXPECT_EQ(info.Serial[0], 0);

    link.SetNodeInfo(3, DAS_DATA_NODE_INFO_T{{1, 2, 3, 4, 5, 6}, 50, 0x20, {}});
    // Storing at address 3 grows the list to addresses 0 to 3. The count therefore says how far
    // the list reaches, not how many nodes have answered.
    EXPECT_EQ(link.GetNodeInfoCount(), 4u);
    EXPECT_FALSE(link.GetNodeInfo(2, info));  // grown with zeroed entries
    EXPECT_TRUE(link.GetNodeInfo(3, info));
    EXPECT_EQ(info.Class, 50);
    EXPECT_EQ(info.Serial[5], 6);
    memset(&info, 0x5A, sizeof(info));
    // Address 4 is past the end of the list, where 2 above was a zeroed entry inside it; both give
    // false.
    EXPECT_FALSE(link.GetNodeInfo(4, info));
    EXPECT_EQ(info.Flags, 0);

    // A node opened at that address takes what discovery learnt.
    DAS_SERIAL_T serial = 0;
    ASSERT_EQ(link.OpenLinkNode(3, serial), 3);
    EXPECT_EQ(link.GetNode(3)->GetNodeInfo().Class, 50);
}

TEST(DasDataLink, BroadcastReachesTheFacadeForTheWholeLink) {
    openOwnLink();
    DasDataLink& link = openExternal();
    SetDasEventSignalFunction([](AN_LS_ID_T id, uint8_t event, uint16_t value) {
        gEvents.push_back({id, event, value});
    });
    link.Broadcast(DAS_EVENT_ID_NETWORK_RESET, 1);
    SetDasEventSignalFunction(nullptr);
    ASSERT_EQ(gEvents.size(), 1u);
    // The low byte 0xFF addresses the whole link instead of one node; the high byte is still the
    // link.
    EXPECT_EQ(gEvents[0].id, 0x01FF);
    EXPECT_EQ(gEvents[0].event, DAS_EVENT_ID_NETWORK_RESET);
    EXPECT_EQ(gEvents[0].value, 1);
}

TEST(DasDataLink, AReleasedNetworkLinkIsClosedForTheFacade) {
    SetDasEventSignalFunction([](AN_LS_ID_T id, uint8_t event, uint16_t value) {
        gEvents.push_back({id, event, value});
    });
    // No link was opened in this test: the event goes out on the call alone, with the link number
    // as its value.
    ReleaseDasNetworkLink(1);
    SetDasEventSignalFunction(nullptr);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].id, 0x01FF);
    EXPECT_EQ(gEvents[0].event, DAS_EVENT_ID_NETWORK_LINK_CLOSE);
    EXPECT_EQ(gEvents[0].value, 1);
}

TEST(DasDataLink, AggregatesOverOpenNodes) {
    openOwnLink();
    DasDataLink& link = openExternal();
    // With no node open there is nothing online or unsaved, so the answer is true.
    EXPECT_TRUE(link.AllNodesAreOfflineAndSaved());
    DAS_SERIAL_T serial = 0;
    ASSERT_EQ(link.OpenLinkNode(0, serial), 0);
    DasDataNode& node = *link.GetNode(0);
    EXPECT_FALSE(link.AnyLinkNodeIsReceiving());
    EXPECT_FALSE(link.AnyLinkActionIsQueued());
    EXPECT_TRUE(link.AllNodesAreOfflineAndSaved());

    node.GetMainSystemDas()->State = MAIN_SYSTEM_DAS_STATE_RECEIVING;
    // Receiving takes both the state and a running timer: with the timer at 0 the state alone does
    // not count, with 75 it does.
    node.GetMainSystemDas()->Timer1ms = 0;
    EXPECT_FALSE(link.AnyLinkNodeIsReceiving());  // no timer running
    node.GetMainSystemDas()->Timer1ms = 75;
    EXPECT_TRUE(link.AnyLinkNodeIsReceiving());
    // A receiving node also counts as a queued action, even with no host request set.
    EXPECT_TRUE(link.AnyLinkActionIsQueued());
    EXPECT_TRUE(DasData::sInstance.AnyNodeIsReceiving());
    // Stops the receive timer, so that the host checks below do not get their answer from it.
    node.GetMainSystemDas()->Timer1ms = 0;

    node.GetHost().SetRequest(DAS_HOST_STATUS);
    EXPECT_FALSE(link.AnyLinkActionIsQueued());  // beyond the low 16 bits: not waiting
    node.GetHost().SetRequest(DAS_HOST_CONFIGURATION);
    EXPECT_TRUE(link.AnyLinkActionIsQueued());
    node.GetHost().SetDelayed(DAS_HOST_CONFIGURATION);
    EXPECT_FALSE(link.AnyLinkActionIsQueued());  // held back
    // The configuration request is still held back, so the true below comes from the active mark.
    // DAS_HOST_STATUS counts when active, though not as a mere request.
    node.GetHost().SetActive(DAS_HOST_STATUS);
    EXPECT_TRUE(link.AnyLinkActionIsQueued());
    EXPECT_TRUE(DasData::sInstance.AnyNodeActionIsQueued());

    node.GetMainSystemDas()->Flags = DAS_FLAG_ONLINE;
    EXPECT_FALSE(link.AllNodesAreOfflineAndSaved());
    // Offline again, so that the loader's busy mark alone must make the next answer false.
    node.GetMainSystemDas()->Flags = 0;
    node.GetHost().SetStatus(DAS_HOST_STATUS_EXTERNAL_BUSY);
    EXPECT_FALSE(link.AllNodesAreOfflineAndSaved());
}

// While a node's loader works, the link's router time-out is held.
TEST(DasDataLink, UpdateHoldsTheRouterTimeOutWhileALoaderWorks) {
    openOwnLink();
    DasDataLink& link = openExternal();
    DAS_SERIAL_T serial = 0;
    ASSERT_EQ(link.OpenLinkNode(4, serial), 4);
    // The loader's mark is the point here: a host that belongs to no node keeps it.
    link.GetNode(4)->GetHost().Clear(kDasLinkSystemIdNone);
    link.Update();
    // The starting point: with an idle loader the update leaves the suspend flag clear.
    EXPECT_EQ(MainNetworkData[1].Flags & MAIN_NETWORK_LINK_FLAG_SUSPEND, 0);
    link.GetNode(4)->GetHost().SetStatus(DAS_HOST_STATUS_EXTERNAL_BUSY);
    link.Update();
    EXPECT_NE(MainNetworkData[1].Flags & MAIN_NETWORK_LINK_FLAG_SUSPEND, 0);
    link.GetNode(4)->GetHost().ClearStatus(DAS_HOST_STATUS_EXTERNAL_BUSY);
    // This time the root's periodic task is called, which shows that it reaches the link's update
    // and that the flag is taken back once the loader is done.
    DasData::sInstance.PeriodicTask();
    EXPECT_EQ(MainNetworkData[1].Flags & MAIN_NETWORK_LINK_FLAG_SUSPEND, 0);
}

// ---- Discovery, run by TICK on a joined node ----------------------------------------------------

std::string frameLog() {
    // Copies the log's bytes into a std::string, so that the tests can search it with find().
    CxString text;
    DasData::sInstance.GetLog(DAS_LOG_FRAME, text, false);
    return std::string(text.begin(), text.end());
}

// The module joined to the simulated machine, whose master announces four node addresses; link 1
// is open over the loop. Nodes 0 and 2 answer the queries (by hand: answers reach the link through
// the command engine), node 1 is the module itself and node 3 is silent.
TEST(DasDataLinkDiscovery, QueriesEveryAddressAndRecordsTheAnswers) {
    Kelvane::test::MachineSimulator::Options options;
    options.master.enabled = true;
    options.master.idCount = 4;
    options.master.statusPeriod1us = 250000;
    Kelvane::test::NodeRig rig(true, options);
    // Sends the text log back into the root instance, where frameLog() reads it.
    SetDasTextLogFunction(
        [](AN_LS_ID_T id, uint32_t log, const char* text) { DasData::sInstance.LogText(id, log, text); });
    SetDasEventSignalFunction([](AN_LS_ID_T id, uint8_t event, uint16_t value) {
        gEvents.push_back({id, event, value});
    });
    DasData& root = DasData::sInstance;
    // Joining takes many steps, so auto-connect is called until link 1 is open, all four nodes are
    // known and a status time is set. Discovery is started only after that.
    ASSERT_TRUE(rig.run(5000, [&] {
        root.UpdateAutoConnect();
        return root.ExternalLinkIsOpen(1, 0) && MainNetworkData[1].SystemNodeCount == 4 &&
               MainNetworkData[1].Status1ms != 0;
    }));
    DasDataLink& link = *root.GetNetworkLink(1);
    const uint8_t own = MainNetworkData[1].SystemNodeID;
    // The expectations below are written for address 1: it is the sender of the queries and the
    // one node that gives no information.
    ASSERT_EQ(own, 1);

    // Frames from the joining phase are skipped; only those seen after this point are looked at.
    size_t seen = rig.machine().systemFrames().size();
    int queriesTo3 = 0;
    auto linkQueried = [&] {
        for (const Event& e : gEvents) {
            if (e.event == DAS_EVENT_ID_NETWORK_LINK_QUERY) return true;
        }
        return false;
    };
    ASSERT_TRUE(rig.run(10000, [&] {
        // Discovery moves on by ticks alone, so one is sent in each round of the simulation,
        // before the new frames are examined.
        link.SignalEvent(DAS_EVENT_ID_TICK, 0);
        const auto& frames = rig.machine().systemFrames();
        for (; seen < frames.size(); ++seen) {
            const std::vector<uint8_t>& f = frames[seen];
            // A query has five bytes: tag, source, target node, command 2 and the kind of query, 1
            // for the serial number and 2 for the information.
            if (f.size() != 5 || f[1] != own || f[3] != 2) continue;  // not a query of the link
            EXPECT_EQ(f[0] & 0xC0, 0);                                // a tagged command
            uint8_t tag = f[0] & 0x3F, node = f[2], query = f[4];
            // Counted before the filter below, since node 3 gets no answer but its queries have to
            // be added up.
            if (node == 3) ++queriesTo3;
            if (node != 0 && node != 2) continue;
            // The answer carries 0x40 in its top bits, repeats the tag and the kind of query, and
            // swaps source and target.
            std::vector<uint8_t> answer = {static_cast<uint8_t>(0x40 | tag), node, own, 2, query};
            if (query == 1) {
                answer.insert(answer.end(),
                              {0x01, 0x02, 0x03, 0x04, 0x05, static_cast<uint8_t>(0x60 + node)});
            } else {
                // Class 50, and flags that differ by node, so that mixed-up answers would show:
                // 0x20 for node 0 and 0x22 for node 2.
                answer.insert(answer.end(), {50, static_cast<uint8_t>(0x20 + node)});
            }
            // The length leaves out the four header bytes: a serial answer of 11 bytes is passed
            // as 7, an information answer of 7 bytes as 3.
            link.ProcessQueryResponse(1, answer.data(), static_cast<uint16_t>(answer.size() - 4));
        }
        return linkQueried();
    }));
    SetDasEventSignalFunction(nullptr);
    SetDasTextLogFunction(nullptr);

    DAS_DATA_NODE_INFO_T info;
    ASSERT_TRUE(link.GetNodeInfo(0, info));
    EXPECT_EQ(info.Serial[0], 0x01);
    EXPECT_EQ(info.Serial[5], 0x60);
    EXPECT_EQ(info.Class, 50);
    EXPECT_EQ(info.Flags, 0x20);
    ASSERT_TRUE(link.GetNodeInfo(2, info));
    EXPECT_EQ(info.Flags, 0x22);
    EXPECT_FALSE(link.GetNodeInfo(1, info));
    EXPECT_FALSE(link.GetNodeInfo(3, info));
    // The list reaches up to address 3, although only nodes 0 and 2 have answered.
    EXPECT_EQ(link.GetNodeInfoCount(), 4u);
    EXPECT_EQ(link.GetState(), DAS_DATA_LINK_STATE_NONE);

    const std::string log = frameLog();
    // The serial is logged with its last byte first: 01 02 03 04 05 60 appears as 600504030201.
    // Class and flags follow the name.
    EXPECT_NE(log.find("[1.0] Query: 600504030201 \"Primary Control\":50 0x20\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[1.2] Query: 620504030201 \"Primary Control\":50 0x22\r\n"), std::string::npos)
        << log;
    for (int retry = 1; retry <= 5; ++retry) {
        EXPECT_NE(log.find("[1.3] Query Serial #" + std::to_string(retry) + "\r\n"), std::string::npos)
            << retry;
    }
    EXPECT_EQ(log.find("[1.3] Query Serial #6"), std::string::npos);
    // Node 3 gave no serial and so was not asked for information, while nodes 0 and 2 answered
    // that query at once.
    EXPECT_EQ(log.find("Query Information #"), std::string::npos);
    EXPECT_EQ(queriesTo3, 6);  // the first query and five retries, then the address is skipped

    // The end of discovery must be the last event of all, sent for the whole link with the link
    // number as its value.
    const Event& done = gEvents.back();
    EXPECT_EQ(done.id, 0x01FF);
    EXPECT_EQ(done.event, DAS_EVENT_ID_NETWORK_LINK_QUERY);
    EXPECT_EQ(done.value, 1);
    EXPECT_TRUE(link.AllLinkNodesAreQueried());
}

// An answer counts only from the node queried, with the tag sent, to the own address.
TEST(DasDataLinkDiscovery, StrayAnswersAreIgnored) {
    Kelvane::test::MachineSimulator::Options options;
    options.master.enabled = true;
    options.master.idCount = 3;
    Kelvane::test::NodeRig rig(true, options);
    DasData& root = DasData::sInstance;
    ASSERT_TRUE(rig.run(5000, [&] {
        root.UpdateAutoConnect();
        return root.ExternalLinkIsOpen(1, 0) && MainNetworkData[1].SystemNodeCount == 3 &&
               MainNetworkData[1].Status1ms != 0;
    }));
    DasDataLink& link = *root.GetNetworkLink(1);
    size_t seen = rig.machine().systemFrames().size();
    std::vector<uint8_t> query;
    ASSERT_TRUE(rig.run(2000, [&] {
        link.SignalEvent(DAS_EVENT_ID_TICK, 0);
        const auto& frames = rig.machine().systemFrames();
        // Stops at the first query to node 0 and leaves it unanswered, so that the link is still
        // waiting when the stray frames arrive.
        for (; seen < frames.size() && query.empty(); ++seen) {
            if (frames[seen].size() == 5 && frames[seen][3] == 2 && frames[seen][2] == 0)
                query = frames[seen];
        }
        return !query.empty();
    }));
    ASSERT_EQ(link.GetState(), DAS_DATA_LINK_STATE_WAIT_SERIAL);
    const uint8_t tag = query[0] & 0x3F;
    // Apart from the information answer, which suits a different query, the frames differ from the
    // right answer in one point each. The other tag stays within 1 to 63 and is sure to differ: 5
    // gives 6, and 63 gives 1.
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"other tag", {static_cast<uint8_t>(0x40 | (tag % 63 + 1)), 0, 1, 2, 1, 1, 2, 3, 4, 5, 6}},
        {"other source", {static_cast<uint8_t>(0x40 | tag), 2, 1, 2, 1, 1, 2, 3, 4, 5, 6}},
        {"other target", {static_cast<uint8_t>(0x40 | tag), 0, 7, 2, 1, 1, 2, 3, 4, 5, 6}},
        {"not a response", {tag, 0, 1, 2, 1, 1, 2, 3, 4, 5, 6}},
        {"router protocol", {static_cast<uint8_t>(0xC0 | tag), 0, 1, 2, 1, 1, 2, 3, 4, 5, 6}},
        {"other command", {static_cast<uint8_t>(0x40 | tag), 0, 1, 3, 1, 1, 2, 3, 4, 5, 6}},
        {"short serial", {static_cast<uint8_t>(0x40 | tag), 0, 1, 2, 1, 1, 2, 3, 4, 5}},
        {"information", {static_cast<uint8_t>(0x40 | tag), 0, 1, 2, 2, 50, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No tick is sent between the cases, so a change of state could only come from the frame
        // just handed over.
        link.ProcessQueryResponse(1, c.frame.data(), static_cast<uint16_t>(c.frame.size() - 4));
        EXPECT_EQ(link.GetState(), DAS_DATA_LINK_STATE_WAIT_SERIAL);
    }
    // The same frame with nothing wrong in it. It moves the link on, which proves that the cases
    // above failed for their one difference and not for their common form.
    std::vector<uint8_t> right = {static_cast<uint8_t>(0x40 | tag), 0, 1, 2, 1, 1, 2, 3, 4, 5, 6};
    link.ProcessQueryResponse(1, right.data(), 7);
    EXPECT_EQ(link.GetState(), DAS_DATA_LINK_STATE_QUERY_INFO);
}

}  // namespace
