// The file transfer on the fake clock against the simulated media node: the identity-file fetch
// of the node class, the file client's check and refusals, and the command client's resends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainClass/MainClassFile.h"
#include "MainFile/MainFile.h"
#include "MainFile/MainSystemFile.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

constexpr const char* kName = "operator_id.cfg";

// i * 7 alone repeats after 256 bytes, which would make the 512-byte blocks identical. Adding i /
// 256 makes them differ, so a block stored in the wrong place is noticed.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

uint16_t u16(const std::vector<uint8_t>& p, size_t at) {
    return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}
uint32_t u32(const std::vector<uint8_t>& p, size_t at) {
    return u16(p, at) | (static_cast<uint32_t>(u16(p, at + 2)) << 16);
}

// "OPEN", "READ 512 @0", "CLOSE": what the media node was asked, in order.
std::vector<std::string> commandsOf(const MediaNodeRole& media) {
    // A command starts with its code; for a READ the byte count is at offset 2 and the file
    // position at offset 8.
    std::vector<std::string> out;
    for (const auto& c : media.commands) {
        switch (u16(c, 0)) {
            case 1810:
                out.push_back("OPEN");
                break;
            case 1812:
                out.push_back("READ " + std::to_string(u16(c, 2)) + " @" + std::to_string(u32(c, 8)));
                break;
            case 1809:
                out.push_back("CLOSE");
                break;
            default:
                out.push_back("?");
        }
    }
    return out;
}

// The node class fetching the identity file into a 16 KiB buffer (or `capacity`).
struct Fetch {
    // The buffer is 16384 bytes whatever the capacity, so a small capacity tests the limit the
    // class is told and not the real memory.
    explicit Fetch(MachineSimulator::Options options, uint32_t capacity = 16384)
        : rig(true, std::move(options)), buffer(16384, 0xEE) {
        bindDataAccessLoop();
        SetMainDataClassFileApi(kName, buffer.data(), &size, capacity);
    }
    // The node class keeps pointers to the buffer and the size. They are withdrawn here, before
    // the members are destroyed, or the global state would point into freed memory.
    ~Fetch() { SetMainDataClassFileApi(nullptr, nullptr, nullptr, 0); }
    MediaNodeRole& media() { return rig.machine().media(); }
    // Runs until the master has announced the medium; returns the fake time then.
    uint64_t untilAnnounced() {
        // The high byte holds the medium's flags and is 0 until the master announces it.
        EXPECT_TRUE(rig.run(4000, [] { return (MainNetworkData[0].MediaFlagsNodePair >> 8) != 0; }));
        return rig.clock.elapsed1us();
    }
    // Reached after success and after failure alike, so tests must look at the size to tell them
    // apart.
    bool done() const { return MainDataClassFileData.State == MD_FILE_STATE_MEDIA_PRESENT_IDLE; }

    NodeRig rig;
    std::vector<uint8_t> buffer;
    // Starts at a value no fetch gives, so the size of 0 written on failure is distinguishable
    // from no write at all.
    uint32_t size = 0xFFFFFFFF;
};

MachineSimulator::Options withFile(size_t size) {
    auto options = machineWithMedia();
    options.media.files[kName] = pattern(size);
    return options;
}

TEST(MainFile, IdentityFileIsFetchedBlockByBlock) {
    Fetch fetch(withFile(1300));
    const uint64_t announced = fetch.untilAnnounced();
    ASSERT_TRUE(fetch.rig.run(3000, [&] { return fetch.done(); }));
    EXPECT_LE(fetch.rig.clock.elapsed1us() - announced, 3000000u);
    // 1300 = 512 + 512 + 276: the last read asks for just the rest, and the positions advance by
    // what was read.
    EXPECT_EQ(commandsOf(fetch.media()),
              (std::vector<std::string>{"OPEN", "READ 512 @0", "READ 512 @512", "READ 276 @1024", "CLOSE"}));
    ASSERT_EQ(fetch.size, 1300u);
    EXPECT_EQ(std::vector<uint8_t>(fetch.buffer.begin(), fetch.buffer.begin() + 1300), pattern(1300));
    // The byte after the file still has its fill value, so nothing was written past the end.
    EXPECT_EQ(fetch.buffer[1300], 0xEE);

    // The OPEN as the media node received it.
    std::vector<uint8_t> open = {0x12, 0x07, 0x0F, 0x00, 0x01, 0x07, 0, 0, 0, 0, 0, 0};
    open.insert(open.end(), kName, kName + 15);
    EXPECT_EQ(fetch.media().commands[0], open);
    EXPECT_EQ(fetch.media().commands[1],
              (std::vector<uint8_t>{0x14, 0x07, 0x00, 0x02, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}));
}

TEST(MainFile, FailedFetchesEndWithSizeZero) {
    struct Case {
        const char* name;
        size_t fileSize;
        uint32_t capacity;
        uint8_t mediaFlags;
        int failReads;
        std::vector<std::string> commands;
        uint32_t positionSkew = 0;
    };
    // The first case still reads one block: 1300 is compared with the capacity of 1000 after the
    // open and first read, and the file is then closed. In the third case 0x01 lacks the network
    // bit 0x02, so no command is sent. The last reports a position 4096 off, and its data must not
    // be taken as the block asked for.
    const Case cases[] = {
        {"file above the buffer: closed, failed", 1300, 1000, 0x03, 0, {"OPEN", "READ 512 @0", "CLOSE"}},
        {"read error: closed, failed", 1300, 16384, 0x03, 1, {"OPEN", "READ 512 @0", "CLOSE"}},
        {"medium without the network flag: refused at once", 1300, 16384, 0x01, 0, {}},
        {"a block reported at another position: closed, failed",
         1300,
         16384,
         0x03,
         0,
         {"OPEN", "READ 512 @0", "CLOSE"},
         4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = withFile(c.fileSize);
        options.master.mediaFlags = c.mediaFlags;
        options.media.failReads = c.failReads;
        options.media.positionSkew = c.positionSkew;
        Fetch fetch(options, c.capacity);
        fetch.untilAnnounced();
        ASSERT_TRUE(fetch.rig.run(3000, [&] { return fetch.done(); }));
        // The fetch may be done before the CLOSE is answered. Waiting for the client to go idle
        // lets the check below prove that the good close did not overwrite the failure.
        EXPECT_TRUE(fetch.rig.run(1000, [] { return MainFileData.State == MF_STATE_NONE; }));
        EXPECT_EQ(fetch.size, 0u);
        EXPECT_EQ(MainDataClassFileData.FileResult, 0u) << "a good close after a failure keeps it failed";
        EXPECT_EQ(commandsOf(fetch.media()), c.commands);
    }
}

TEST(MainFile, RefusedFetchEndsWithinTwoSeconds) {
    auto options = withFile(10);
    options.master.mediaFlags = 0x01;  // present, but announced without the network flag
    Fetch fetch(options);
    const uint64_t announced = fetch.untilAnnounced();
    ASSERT_TRUE(fetch.rig.run(2100, [&] { return fetch.done(); }));
    EXPECT_LE(fetch.rig.clock.elapsed1us() - announced, 2000000u);
    EXPECT_EQ(fetch.size, 0u);
}

TEST(MainFile, SilentServerIsAskedSixTimesThenTimesOut) {
    auto options = withFile(100);
    options.media.silent = true;
    Fetch fetch(options);
    // Six attempts 10 s apart put the last one at 50 s, and its own wait ends near 60 s, so 70 s
    // is enough.
    ASSERT_TRUE(fetch.rig.run(70000, [&] { return fetch.done(); }));
    const auto& times = fetch.media().commandTimes1us;
    ASSERT_EQ(times.size(), 6u);
    for (size_t i = 1; i < times.size(); i++) {
        EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), 10000000.0, 3000.0);
    }
    EXPECT_EQ(fetch.size, 0u);
    EXPECT_EQ(MainFileData.FileResult.ErrorCode, 29);
}

TEST(MainFile, AnswersFromAnotherNodeOrTagAreIgnored) {
    // A reply must match both the node asked and the tag sent. Either mismatch ends just like
    // silence, with six attempts and error 29.
    for (const bool otherNode : {true, false}) {
        SCOPED_TRACE(otherNode ? "answer from node 3" : "answer with the next tag");
        auto options = withFile(100);
        if (otherNode) {
            options.media.replySource = 3;
        } else {
            options.media.tagOffset = 1;
        }
        Fetch fetch(options);
        ASSERT_TRUE(fetch.rig.run(70000, [&] { return fetch.done(); }));
        EXPECT_EQ(fetch.media().commands.size(), 6u);
        EXPECT_EQ(fetch.size, 0u);
        EXPECT_EQ(MainFileData.FileResult.ErrorCode, 29);
    }
}

TEST(MainFile, BusyOpenWaitsForTheMediumToBeAnnouncedFree) {
    auto options = withFile(100);
    options.media.busyOpens = 1;
    Fetch fetch(options);
    fetch.untilAnnounced();
    ASSERT_TRUE(fetch.rig.run(3000, [&] { return fetch.media().commands.size() == 1; }));
    // The refused OPEN parks the client in its retry state instead of failing the fetch. It opens
    // again once the medium is announced free, which is why the two OPENs are at least a second
    // apart.
    ASSERT_TRUE(fetch.rig.run(50, [] { return MainFileData.State == MF_STATE_LOAD_OPEN_RETRY; }));
    EXPECT_NE(MainNetworkData[0].MediaFlagsNodePair >> 8 & 0x10, 0) << "the medium is marked in use";
    ASSERT_TRUE(fetch.rig.run(4000, [&] { return fetch.done(); }));
    EXPECT_EQ(commandsOf(fetch.media()), (std::vector<std::string>{"OPEN", "OPEN", "READ 100 @0", "CLOSE"}));
    const auto& times = fetch.media().commandTimes1us;
    EXPECT_GE(times[1] - times[0], 1000000u);
    EXPECT_EQ(fetch.size, 100u);
}

TEST(MainFile, BusyReadIsAskedAgainAfterTenSeconds) {
    auto options = withFile(100);
    options.media.busyReads = 1;
    Fetch fetch(options);
    ASSERT_TRUE(fetch.rig.run(17000, [&] { return fetch.done(); }));
    EXPECT_EQ(commandsOf(fetch.media()),
              (std::vector<std::string>{"OPEN", "READ 100 @0", "READ 100 @0", "CLOSE"}));
    const auto& times = fetch.media().commandTimes1us;
    // Entries 1 and 2 are the two READs. Unlike a busy open, a busy read has no announcement to
    // wait for and is repeated for the same position after the resend time of 10 s.
    EXPECT_GE(times[2] - times[1], 10000000u);
    EXPECT_LT(times[2] - times[1], 10100000u);
    EXPECT_EQ(fetch.size, 100u);
}

TEST(MainFile, FileIsFetchedAgainAfterTheRouterReturns) {
    Fetch fetch(withFile(1300));
    fetch.untilAnnounced();
    ASSERT_TRUE(fetch.rig.run(3000, [&] { return fetch.done(); }));
    ASSERT_EQ(fetch.size, 1300u);
    fetch.rig.machine().router().silent = true;
    fetch.rig.machine().master().silent = true;
    // Losing the router sets the size back to 0, so a reader does not take the old contents for
    // present ones.
    ASSERT_TRUE(fetch.rig.run(7000, [&] { return fetch.size == 0; }));
    fetch.rig.machine().router().silent = false;
    fetch.rig.machine().master().silent = false;
    ASSERT_TRUE(fetch.rig.run(6000, [&] { return fetch.done(); }));
    EXPECT_EQ(fetch.size, 1300u);
    // Five commands per fetch, so ten show that the whole file was read a second time.
    EXPECT_EQ(commandsOf(fetch.media()).size(), 10u);
}

TEST(MainFile, RouterLostDuringATransferEndsItWithoutAClose) {
    auto options = withFile(1300);
    options.media.busyReads = 1;  // the transfer stays open, waiting to read again
    Fetch fetch(options);
    fetch.untilAnnounced();
    // Waits until the OPEN and the refused READ are both out, so the router is lost with a file
    // open at the media node.
    ASSERT_TRUE(fetch.rig.run(3000, [&] {
        return fetch.media().commands.size() == 2 && MainFileData.State == MF_STATE_LOAD_READ;
    }));
    fetch.rig.machine().router().silent = true;
    fetch.rig.machine().master().silent = true;
    // The client gives up well within the 10 s resend time, so it reacts to the lost router and
    // not to a timeout.
    ASSERT_TRUE(fetch.rig.run(7000, [] { return MainFileData.State == MF_STATE_NONE; }));
    EXPECT_EQ(fetch.size, 0u);
    fetch.rig.machine().router().silent = false;
    fetch.rig.machine().master().silent = false;
    ASSERT_TRUE(fetch.rig.run(6000, [&] { return fetch.size == 1300; }));
    // No CLOSE stands between the first READ and the second OPEN: the transfer is dropped locally
    // and restarted from position 0.
    EXPECT_EQ(commandsOf(fetch.media()),
              (std::vector<std::string>{"OPEN", "READ 512 @0", "OPEN", "READ 512 @0", "READ 512 @512",
                                        "READ 276 @1024", "CLOSE"}));
}

TEST(MainFile, ClientRefusesBadPathsAndChecksFiles) {
    auto options = machineWithMedia();
    options.media.files["empty.cfg"] = {};
    options.media.files["full.cfg"] = pattern(3);
    NodeRig rig(true, options);
    bindDataAccessLoop();
    ASSERT_TRUE(rig.run(4000, [] { return GetMainModeIndex() == MAIN_MODE_READY && MainFileIsReady(); }));
    // Stops the node class from fetching its own file, which would compete for the client that
    // serves one request at a time.
    SetMainDataClassFileApi(nullptr, nullptr, nullptr, 0);

    uint32_t result = 99;
    // A leading space makes the path invalid. Refusals return 0 and also set the result to 0, so a
    // caller that polls just the result sees a failure.
    EXPECT_EQ(QueueMainFile(&result, MF_STATE_LOAD_FILE, " x"), 0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(QueueMainFile(&result, MF_STATE_LOAD_FILE, nullptr), 0);
    EXPECT_EQ(QueueMainFile(&result, MF_STATE_LOAD_READ, "full.cfg"), 0) << "not an action a caller queues";
    EXPECT_EQ(result, 0u);

    struct Case {
        const char* path;
        uint32_t result;
    };
    // An existing file of zero bytes fails the check just like one that is not there.
    for (const Case& c : {Case{"empty.cfg", 0}, Case{"full.cfg", 1}, Case{"missing.cfg", 0}}) {
        SCOPED_TRACE(c.path);
        // The client may still be finishing the previous case when its result is in, and queueing
        // too early would be refused.
        ASSERT_TRUE(rig.run(100, [] { return MainFileIsReady(); }));
        ASSERT_EQ(QueueMainFile(&result, MF_STATE_CHECK_FILE, c.path), 1);
        // While pending, the result holds the requested action; 0 and 1 are the final values,
        // which is what the wait below relies on.
        EXPECT_EQ(result, MF_STATE_CHECK_FILE);
        EXPECT_EQ(QueueMainFile(&result, MF_STATE_CHECK_FILE, c.path), 0) << "one request at a time";
        ASSERT_TRUE(rig.run(1000, [&] { return result < 2; }));
        EXPECT_EQ(result, c.result);
    }
}

}  // namespace
