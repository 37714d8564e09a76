// The system layer: the master's status through the in-process simulated master, the node table
// and the network query.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DataAccessSystem/Das.h"
#include "MachineDatagramCodec.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetClientUNet.h"
#include "MainNetwork/NetSystem.h"
#include "MainSystem/MainStatus.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

// Node ID 255 means that no ID has been assigned, so both the ID and the client state must be
// right.
bool joined() {
    return MainNetworkData[0].SystemNodeID != 255 && GetNetClientUNetState() >= NC_UNET_STATE_ACTIVE;
}

// The master sends its status once a second, which is why waits of 1100 ms in these tests cover
// one status. Its six IDs are the node count that the tests expect later.
MachineSimulator::Options withMaster() {
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    options.master.enabled = true;
    options.master.idCount = 6;
    options.master.statusPeriod1us = 1000000;
    return options;
}

// Each test starts just after the master's first status has been taken, so status counts and the
// silence time are measured from a known point.
class NetSystemMaster : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(rig.run(3000, joined));
        ASSERT_TRUE(rig.run(1100, [] { return MainNetworkData[0].StatusCounter >= 1; }));
    }
    NodeRig rig{true, withMaster()};
};

TEST_F(NetSystemMaster, FirstStatusStoresTheMasterSecondTheNodeCount) {
    EXPECT_EQ(MainNetworkData[0].StatusCounter, 1u);
    EXPECT_EQ(MainNetworkData[0].SystemClass, 24);
    const uint8_t serial[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    EXPECT_EQ(std::vector<uint8_t>(MainNetworkData[0].SystemSerial, MainNetworkData[0].SystemSerial + 6),
              std::vector<uint8_t>(serial, serial + 6));
    // Just after a status nearly the whole 5250 ms of permitted silence is left; the lower bound
    // allows for a few milliseconds already run off.
    EXPECT_GE(MainNetworkData[0].Status1ms, 5240);
    // The first status leaves the count at 2; the master's own count of 6 is taken only with the
    // second.
    EXPECT_EQ(MainNetworkData[0].SystemNodeCount, 2);
    ASSERT_TRUE(rig.run(1100, [] { return MainNetworkData[0].StatusCounter >= 2; }));
    EXPECT_EQ(MainNetworkData[0].SystemNodeCount, 6);
}

TEST_F(NetSystemMaster, AHigherClassIsIgnoredAnotherSerialEmptiesTheTable) {
    rig.machine().master().masterClass = 50;
    // Three seconds cover about three statuses of class 50, yet stay below the 5250 ms silence
    // limit, so the table is not emptied for that reason and the counter must stand at 1.
    rig.run(3000);
    EXPECT_EQ(MainNetworkData[0].StatusCounter, 1u);
    rig.machine().master().masterClass = 24;
    ASSERT_TRUE(rig.run(1100, [] { return MainNetworkData[0].StatusCounter >= 2; }));
    // The class is still 24, so the changed last serial byte alone makes this a different master.
    // Its status resets the counter and the class to 0 instead of replacing the stored serial at
    // once.
    rig.machine().master().serial[5] = 0x61;
    ASSERT_TRUE(rig.run(1100, [] { return MainNetworkData[0].StatusCounter == 0; }));
    EXPECT_EQ(MainNetworkData[0].SystemClass, 0);
}

TEST_F(NetSystemMaster, MediaFlagsSetAndClearSystemUpdating) {
    auto& master = rig.machine().master();
    master.extended = true;
    master.mediaFlags = 0x81;
    master.mediaNode = 1;
    ASSERT_TRUE(rig.run(1100, [] { return MainStatusFlagIsSet(MAIN_STATUS_FLAG_SYSTEM_UPDATING); }));
    EXPECT_EQ(MainNetworkData[0].MediaFlagsNodePair, 0x81FF) << "bit 1 clear: no media node";
    master.mediaFlags = 0x83;
    // The flags are the high byte and the node the low byte: 0x83 with node 1 gives 0x8301. With
    // bit 1 clear the low byte was 0xFF.
    ASSERT_TRUE(rig.run(1100, [] { return MainNetworkData[0].MediaFlagsNodePair == 0x8301; }));
    master.mediaFlags = 0x80;
    ASSERT_TRUE(rig.run(1100, [] { return !MainStatusFlagIsSet(MAIN_STATUS_FLAG_SYSTEM_UPDATING); }));
}

TEST_F(NetSystemMaster, SilenceOf5250MsEmptiesTheTableUnlessHeld) {
    rig.machine().master().silent = true;
    // Silence counts from the status that ended SetUp: after 4000 ms the master is still kept, and
    // the further 1300 ms reach 5300, past the limit of 5250.
    rig.run(4000);
    EXPECT_NE(MainNetworkData[0].SystemClass, 0);
    ASSERT_TRUE(rig.run(1300, [] { return MainNetworkData[0].SystemClass == 0; }));

    // The first rig has lost its master by now, so the hold case needs a newly joined node. The
    // flag is set before the master goes silent.
    NodeRig held(true, withMaster());
    ASSERT_TRUE(held.run(4000, [] { return MainNetworkData[0].StatusCounter >= 1; }));
    SetMainStatusFlag(MAIN_STATUS_FLAG_NETWORK_HOLD);
    held.machine().master().silent = true;
    // 8000 ms is well past the limit, so only the hold flag can keep class 24.
    held.run(8000);
    EXPECT_EQ(MainNetworkData[0].SystemClass, 24);
}

TEST_F(NetSystemMaster, QueriesAreAnsweredThroughTheRouter) {
    // The query responses among what reached the machine since `from` (the node's own
    // broadcasts travel there too).
    auto responses = [&](size_t from) {
        std::vector<std::string> out;
        const auto& frames = rig.machine().systemFrames();
        for (size_t i = from; i < frames.size(); i++) {
            // Byte 3 is the command, and 2 marks a query response.
            if (frames[i][3] == 2) {
                out.push_back(hexText(frames[i]));
            }
        }
        return out;
    };
    struct Case {
        uint8_t query;
        const char* expected;
    };
    // The header is type, source, destination and command, and the low bits of 0x45 return the
    // query's tag 5. The payload repeats the query number before the answer; query 1 gives the
    // serial number with its lowest byte first.
    const Case cases[] = {
        {0, "45 01 03 02 00"},
        {1, "45 01 03 02 01 55 44 33 22 11 00"},
        {2, "45 01 03 02 02 2F 20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The position is taken before the query is sent, so answers to earlier cases are not
        // counted again.
        const size_t from = rig.machine().systemFrames().size();
        NetSystemTxQuery(0, 3, c.query, 5);
        rig.run(5);
        EXPECT_EQ(responses(from), std::vector<std::string>{c.expected});
    }
    // One position serves all three queries, since none of them may produce a response.
    const size_t from = rig.machine().systemFrames().size();
    NetSystemTxQuery(0, 3, 3, 5);  // unknown query
    NetSystemTxQuery(0, 3, 0, 0);  // no tag
    NetSystemTxQuery(0, 255, 0, 5);
    rig.run(5);
    EXPECT_TRUE(responses(from).empty());
}

// The frames the system messages of link 1 were handed, as the data-access frame log sees them
// (header + payload).
std::vector<std::vector<uint8_t>> gLinkOneFrames;

// The size excludes the header, so the header length is added. The bytes are copied so that they
// can be compared after the call has returned.
void recordLinkOneFrame(uint8_t link, const uint8_t* frame, uint16_t size) {
    if (link == 1) {
        gLinkOneFrames.emplace_back(frame, frame + AN_SYS_FRAME_HEADER + size);
    }
}

// Only a match of every byte counts, so frames sent together must differ somewhere to be counted
// apart.
size_t handledOnLinkOne(const std::vector<uint8_t>& frame) {
    return static_cast<size_t>(std::count(gLinkOneFrames.begin(), gLinkOneFrames.end(), frame));
}

// The local host (link 1, bound to the loop) sees the machine's frames over the loop; a frame
// that link 0 also handed to it directly would be handled twice (Control16 applied twice, a
// display client counting each message twice).
class NetSystemLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        bindDataAccessLoop();
        // Both links must have settled, with the master's six nodes known on link 1, before the
        // log is attached; otherwise start-up traffic would be recorded too.
        ASSERT_TRUE(rig.run(4000, [] {
            return joined() && MainNetworkData[1].SystemNodeID == 1 &&
                   MainNetworkData[1].StatusCounter >= 1 && MainNetworkData[1].SystemNodeCount == 6;
        }));
        // The log function is global, so the previous one is kept for TearDown to put back.
        mPrevious = GetMainSystemDasLogFunction();
        SetMainSystemDasLogFunction(recordLinkOneFrame);
        gLinkOneFrames.clear();
    }
    void TearDown() override { SetMainSystemDasLogFunction(mPrevious); }

    NodeRig rig{true, withMaster()};

  private:
    MAIN_SYSTEM_DAS_FRAME_FUNCTION_T mPrevious = nullptr;
};

TEST_F(NetSystemLoop, EachFrameForTheLocalHostIsHandledOnce) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> frames;  // sent together
        bool arriveOnLinkOne;                      // else the machine's router sends them to link 0
    };
    // Node 2's Status16 (command 81): its 12-byte step and one pair; a burst repeats the header.
    const std::vector<uint8_t> status16 = {0x00, 2, 24, 81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Only the last payload byte differs. A path that kept one waiting frame per header would lose
    // the first of the pair, and the exact comparison would show it.
    std::vector<uint8_t> nextInBurst = status16;
    nextInBurst.back() = 1;
    std::vector<uint8_t> fromLoop = status16;
    fromLoop[AN_SYS_FRAME_SOURCE] = 3;
    const std::vector<uint8_t> slot = {0x40, 3, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> otherSlot = slot;
    otherSlot[AN_SYS_FRAME_SOURCE] = 4;
    std::vector<uint8_t> thirdSlot = slot;
    thirdSlot[AN_SYS_FRAME_SOURCE] = 5;
    const Case cases[] = {
        {"a broadcast from the router", {status16}, false},
        {"a burst of broadcasts with one header", {status16, nextInBurst}, false},
        {"a slot frame from the router", {slot}, false},
        {"slot frames of three nodes at once", {slot, otherSlot, thirdSlot}, false},
        {"a command for the node from the router", {{0x05, 4, 1, 4}}, false},
        {"a broadcast arriving on link 1", {fromLoop}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLinkOneFrames.clear();
        for (const auto& frame : c.frames) {
            if (c.arriveOnLinkOne) {
                // The receive call works on a copy, so the frame in the case stays intact for the
                // comparison below.
                std::vector<uint8_t> bytes = frame;
                NetSystemRx(1, bytes.data(), static_cast<uint16_t>(bytes.size() - AN_SYS_FRAME_HEADER),
                            AN_ROUTE_CLIENT_LOOP);
            } else {
                rig.machine().sendSystemFrame(frame);
            }
        }
        rig.run(10);
        for (const auto& frame : c.frames) {
            // A count of 0 means the frame was lost on the way; 2 means it came both directly and
            // over the loop.
            EXPECT_EQ(handledOnLinkOne(frame), 1u) << hexText(frame);
        }
    }
}

TEST_F(NetSystemLoop, TheMastersStatusIsFollowedOnBothLinksAndHandledOnceOnLinkOne) {
    const uint32_t linkZero = MainNetworkData[0].StatusCounter;
    const uint32_t linkOne = MainNetworkData[1].StatusCounter;
    ASSERT_TRUE(rig.run(2100, [&] { return MainNetworkData[0].StatusCounter == linkZero + 2; }));
    // Link 1 gets the status over the loop, so it needs a few more milliseconds after link 0 has
    // counted it.
    rig.run(5);
    EXPECT_EQ(MainNetworkData[1].StatusCounter, linkOne + 2);
    size_t handled = 0;
    for (const auto& frame : gLinkOneFrames) {
        // The comparison adds 0 or 1, so this counts the master's status broadcasts (type 0 from
        // node 0) among all recorded frames.
        handled += frame[AN_SYS_FRAME_TYPE] == 0x00 && frame[AN_SYS_FRAME_SOURCE] == 0 &&
                   frame[AN_SYS_FRAME_COMMAND] == AN_SYS_COMMAND_SYSTEM;
    }
    EXPECT_EQ(handled, 2u);
}

TEST(NetSystem, NodeTableEntries) {
    InitializeNetSystem();
    // The count starts from 0 so that storing node 4 visibly raises it to 5, the ID plus one.
    MainNetworkData[0].SystemNodeCount = 0;
    AN_SYS_ID_REQUEST_T a{0x22334455, 0x0011, 0x0100, 2, 0};
    ASSERT_TRUE(SetNetSystemID(4, &a));
    EXPECT_EQ(MainNetworkData[0].SystemNodeCount, 5);
    AN_SYS_ID_REQUEST_T read{};
    ASSERT_TRUE(GetNetSystemID(4, &read));
    EXPECT_EQ(read.SerialLow, 0x22334455u);
    EXPECT_EQ(read.ParentNodeID, 2);
    EXPECT_EQ(GetNetSystemRouteNodePair(0, 4), 0x0100);

    // The call still returns true for an occupied entry with another serial, so success does not
    // prove that anything was stored.
    AN_SYS_ID_REQUEST_T b{0x99999999, 0x0011, 0x0200, 1, 0};
    ASSERT_TRUE(SetNetSystemID(4, &b));
    ASSERT_TRUE(GetNetSystemID(4, &read));
    EXPECT_EQ(read.SerialLow, 0x22334455u) << "another serial changes nothing";

    // With the matching serial the route and the parent are replaced.
    AN_SYS_ID_REQUEST_T update{0x22334455, 0x0011, 0x0200, 1, 0};
    ASSERT_TRUE(SetNetSystemID(4, &update));
    ASSERT_TRUE(GetNetSystemID(4, &read));
    EXPECT_EQ(read.RouteNodePair, 0x0200);
    EXPECT_EQ(read.ParentNodeID, 1);

    // A request of zeros frees the entry, after which reading it fails.
    AN_SYS_ID_REQUEST_T empty{0, 0, 0, 0, 0};
    ASSERT_TRUE(SetNetSystemID(4, &empty));
    EXPECT_FALSE(GetNetSystemID(4, &read));

    EXPECT_FALSE(SetNetSystemID(32, &a));
    AN_SYS_ID_REQUEST_T otherLink = a;
    otherLink.Link = 1;
    EXPECT_FALSE(SetNetSystemID(4, &otherLink));
    EXPECT_FALSE(SetNetSystemID(4, nullptr));
}

// Tag 0 stands for no tag, so the counter skips it when it wraps; route 3 and link 2 get 0 because
// they have no counter.
TEST(NetSystem, TagsWrapFrom63To1) {
    InitializeNetSystem();
    for (int i = 1; i <= 63; i++) {
        ASSERT_EQ(GetNetSystemRouteTag(1), i);
    }
    EXPECT_EQ(GetNetSystemRouteTag(1), 1);
    EXPECT_EQ(GetNetSystemRouteTag(3), 0);
    EXPECT_EQ(GetNetSystemLinkTag(0, false), 1);
    EXPECT_EQ(GetNetSystemLinkTag(0, false), 1) << "not advanced";
    // The tag is returned before the counter advances, so this call still gives 1 and the next
    // gives 2.
    EXPECT_EQ(GetNetSystemLinkTag(0, true), 1);
    EXPECT_EQ(GetNetSystemLinkTag(0, true), 2);
    EXPECT_EQ(GetNetSystemLinkTag(2, true), 0);
}

}  // namespace
