// The node's system-message calls without a user in the module yet: a frame sent as it is (seen
// by the machine and by the frame log), the code of an error response, the calls of a node that
// boots nothing, and the node time in the FAT directory form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DataAccessSystem/Das.h"
#include "Hardware/Rtc.h"
#include "MachineDatagramCodec.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainSystem.h"
#include "MainSystem/MainSystemExtras.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

// What the frame log was handed: link and bytes (header + payload).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> gLogged;

// The size counts the payload alone, hence the 4 header bytes on top. The bytes are copied, so an
// entry does not depend on what later happens to the sender's buffer.
void logFrame(uint8_t link, const uint8_t* frame, uint16_t size) {
    gLogged.emplace_back(link, std::vector<uint8_t>(frame, frame + 4 + size));
}

class MainSystemExtrasJoined : public ::testing::Test {
  protected:
    // The log function is set after the join, so the frames of the join itself are not recorded.
    // The one in place before is kept and put back in TearDown, because the setting is global and
    // outlives this fixture.
    void SetUp() override {
        gLogged.clear();
        ASSERT_TRUE(rig.run(5000, [] {
            return GetMainModeIndex() == MAIN_MODE_READY && MainNetworkData[0].SystemNodeCount >= 5;
        }));
        previousLog = GetMainSystemDasLogFunction();
        SetMainSystemDasLogFunction(logFrame);
    }
    void TearDown() override { SetMainSystemDasLogFunction(previousLog); }

    size_t logged(const std::vector<uint8_t>& frame) const {
        size_t count = 0;
        for (const auto& entry : gLogged) {
            count += entry.first == 0 && entry.second == frame ? 1 : 0;
        }
        return count;
    }

    NodeRig rig{true, machineWithServiceTool()};
    MAIN_SYSTEM_DAS_FRAME_FUNCTION_T previousLog = nullptr;
};

TEST_F(MainSystemExtrasJoined, AFrameSentAsItIsReachesTheMachineAndTheLog) {
    const uint8_t own = GetMainSystemLinkNodeID(0);
    // 255 stands for a link without a node ID; the frame needs the real one as its source.
    ASSERT_NE(own, 255);
    // GET_TEXT 4104 to the service tool.
    std::vector<uint8_t> frame = {0x05, own, 4, 27, 0x08, 0x10};
    const size_t from = rig.machine().systemFrames().size();
    // The size is that of the payload, 2 of the 6 bytes. The log is checked before the rig runs
    // again, so the entry has to be made within the call; the machine gets the frame during the
    // run that follows.
    ASSERT_TRUE(MainSystemTx(0, frame.data(), 2));
    EXPECT_EQ(logged(frame), 1u);
    rig.run(5);
    bool seen = false;
    for (size_t i = from; i < rig.machine().systemFrames().size(); i++) {
        seen = seen || rig.machine().systemFrames()[i] == frame;
    }
    EXPECT_TRUE(seen) << "the machine received " << hexText(frame);

    struct Case {
        const char* what;
        uint8_t link;
        std::vector<uint8_t> frame;
        bool null;
    };
    // Each case differs from the accepted frame in one respect. 0x85 is the same tag 0x05 with the
    // top bit set, which marks the router protocol.
    const Case refused[] = {
        {"a link beyond the two", 2, {0x05, own, 4, 27, 0x08, 0x10}, false},
        {"a router-protocol frame", 0, {0x85, own, 4, 27, 0x08, 0x10}, false},
        {"no frame", 0, {}, true},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        gLogged.clear();
        std::vector<uint8_t> bytes = c.frame;
        EXPECT_FALSE(MainSystemTx(c.link, c.null ? nullptr : bytes.data(), 2));
        // Without a frame there is nothing to look for in the log, so that case checks the result
        // alone.
        EXPECT_TRUE(c.null || logged(c.frame) == 0) << "a refused frame is not logged as sent";
    }
}

TEST_F(MainSystemExtrasJoined, ANodeThatBootsNothing) {
    // Shows that the node has an ID before the reset, so the empty values below don't merely come
    // from a node that never joined.
    ASSERT_NE(GetMainSystemLinkNodeID(0), 255) << "a joined node of class 47";
    ResetMainSystemNodeStatus();
    const AN_SYS_NODE_STATUS_T status = GetMainSystemNodeStatus();
    EXPECT_EQ(status.DeviceClass, 0);
    EXPECT_EQ(status.BootState, 0);
    EXPECT_EQ(status.MainRevision, 0);
    EXPECT_EQ(status.MainPart, 0u);
    EXPECT_EQ(GetMainSystemBootNodeID(), 255);
    EXPECT_FALSE(GetMainSystemBootFinalCount());
}

TEST(MainSystemExtras, ErrorCodeOfAResponse) {
    struct Case {
        const char* what;
        const char* frame;
        uint16_t size;
        uint8_t code;
    };
    // An error response has 0x40 set in its first byte, command 0, and a payload of the refused
    // command, the code and a 16-bit parameter. In the first case these are 0x1A (26), 8 and
    // 0x01C8 (456). The size counts these four bytes without the header; with fewer, or when one
    // of the marks is missing, the code is 0.
    const Case cases[] = {
        {"ACCESS refusing SET_TIME", "45 04 01 00 1A 08 C8 01", 4, 8},
        {"END refusing FAULT", "7F 04 01 00 09 04 00 00", 4, 4},
        {"an error response cut short", "45 04 01 00 1A 08 C8", 3, 0},
        {"a response to another command", "45 04 01 1B 08 10 41 42", 4, 0},
        {"a command 0 that is no response", "05 04 01 00 1A 08 C8 01", 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frame = *bytesFromHex(c.frame);
        EXPECT_EQ(GetMainSystemErrorCode(frame.data(), c.size), c.code);
    }
    EXPECT_EQ(GetMainSystemErrorCode(nullptr, 4), 0);
}

TEST(MainSystemExtras, NodeTimeInTheFatDirectoryForm) {
    NodeRig rig(false);
    struct Case {
        int64_t systemSeconds;
        uint32_t fat;
    };
    // The upper half is the date, (year - 1980) << 9 | month << 5 | day: 41, 3 and 4 give 0x5264.
    // The lower half is the time, hour << 11 | minute << 5 | second / 2: 5, 6 and 15 give 0x28CF.
    // Seconds are held in steps of two, so both times here have even ones.
    const Case cases[] = {
        {1614834390, 0x526428CFu},  // 2021-03-04 05:06:30
        {1700000000, 0x576EB1AAu},  // 2023-11-14 22:13:20
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemSeconds);
        rig.clock.setSystemTime1us(c.systemSeconds * 1000000);
        GetRealTime(true);
        EXPECT_EQ(GetMainSystemDosFatTime(), c.fat);
    }
    UpdateMainSystemTime();
    EXPECT_EQ(GetMainSystemDosFatTime(), 0x576EB1AAu) << "updating the time leaves the clock alone";
}

}  // namespace
