// The command server as a service tool (node 4) sees it: commands relayed by the in-process
// simulated router to the joined node (ID 1), answers read back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MachineDatagramCodec.h"
#include "MainData/MainData.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetClientUNet.h"
#include "MainNetwork/NetSystemRouter.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

class MainSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The data-access host binds the loop link; without it nothing reaches the node's messages.
        ASSERT_TRUE(SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0));
        ASSERT_TRUE(rig.run(5000, [] {
            return GetMainModeIndex() == MAIN_MODE_READY && MainNetworkData[1].SystemNodeCount >= 5;
        }));
    }

    // A command from node 4 with the next tag (header + payload).
    std::vector<uint8_t> command(uint8_t command, const std::string& payloadHex) {
        // Runs through 1 to 63 and leaves the response bit 0x40 clear. The tag is kept in the
        // fixture because answerSince recognises the answer by it.
        tag = static_cast<uint8_t>(tag % 63 + 1);
        std::vector<uint8_t> frame = {tag, 4, 1, command};
        const auto payload = bytesFromHex(payloadHex);
        frame.insert(frame.end(), payload->begin(), payload->end());
        return frame;
    }

    // The answer to the last command among the frames the machine got since `from`: its bytes
    // from the command on, or "none".
    std::string answerSince(size_t from) {
        for (size_t i = from; i < rig.machine().systemFrames().size(); i++) {
            const auto& answer = rig.machine().systemFrames()[i];
            // The command is not compared, unlike the tag and the swapped IDs, so error responses
            // are found too. Their text starts with 00, followed by the refused command, the code
            // and a 16-bit parameter.
            if (answer[0] == (tag | 0x40) && answer[1] == 1 && answer[2] == 4) {
                return hexText(std::vector<uint8_t>(answer.begin() + 3, answer.end()));
            }
        }
        return "none";
    }

    // Sends a command from node 4 and returns the answer's bytes (header + payload), or "none".
    std::string ask(uint8_t code, const std::string& payloadHex = "", uint32_t wait1ms = 5) {
        // command() has to come first, as it sets the tag that answerSince looks for. The frame
        // count is taken before sending, so an older answer with the same tag is not picked up.
        const std::vector<uint8_t> frame = command(code, payloadHex);
        const size_t from = rig.machine().systemFrames().size();
        rig.machine().sendSystemFrame(frame);
        rig.run(wait1ms);
        return answerSince(from);
    }

    NodeRig rig{true, machineWithServiceTool()};
    uint8_t tag = 0;
};

TEST_F(MainSystemTest, TableReads) {
    const std::string constants = ask(3, "01 00 00 00 00 00 00 00");
    // The command takes two characters and each of the 60 payload bytes three, with its leading
    // space: 15 constants of four bytes.
    EXPECT_EQ(constants.size(), 3 + 60 * 3 - 1u);
    EXPECT_EQ(
        constants.rfind("03 00 01 45 00 01 01 DB 18 02 01 04 00 03 01 C0 01 24 01 2F 00 25 01 20 00", 0), 0u);
    EXPECT_NE(constants.find(" 05 01 82 5F "), std::string::npos) << "constant 261 is the magic value 0x5F82";
    // Error code 2 reports a wrong payload size and carries the size expected, 8.
    EXPECT_EQ(ask(3, "01 00 00 00 00 00 00"), "00 03 02 08 00") << "7 bytes";
    // The request holds the table, the item and, for list entries, the entry as little-endian
    // numbers. The next three requests show an item that doesn't exist (code 4) and entry 6 of
    // list 13.
    EXPECT_EQ(ask(3, "02 00 0D 00 00 00 00 00"), "03 11 04 0E 00 00 10 FF 10");
    EXPECT_EQ(ask(3, "02 00 0E 00 00 00 00 00"), "00 03 04 00 00");
    EXPECT_EQ(ask(3, "03 00 0D 00 06 00 00 00"),
              "03 06 10 00 00 00 00 00 00 41 63 74 69 " +
                  hexText({'A', 'c', 't', 'i', 'v', 'e', ' ', '(', 'R', 'u', 'n', ')'}));
    EXPECT_EQ(ask(3, "08 00 00 00 00 00 00 00"), "00 03 04 00 00");
    // Table 10 is refused with code 0x1A, while table 8 above is known but has no such item (code
    // 4).
    EXPECT_EQ(ask(3, "0A 00 00 00 00 00 00 00"), "00 03 1A 00 00");
    EXPECT_EQ(ask(3, "00 00 00 00 00 00 00 00"), "03");
}

TEST_F(MainSystemTest, FieldsAndGroups) {
    EXPECT_EQ(ask(16, "00 06 00 00"), "10 05 10");
    // The parameter is 10 for field 10 and, in the write further down, for field 12 as well, so it
    // does not repeat the field asked for.
    EXPECT_EQ(ask(16, "00 0A 00 00"), "00 10 13 0A 00");
    EXPECT_EQ(ask(16, "07 00 00 00"), "00 10 04 00 00") << "an unknown table has no group";
    EXPECT_EQ(ask(17, "07 00 00 00"), "00 11 04 00 00");
    EXPECT_EQ(ask(16, "00 00"), "00 10 02 04 00");
    const std::string group = ask(17, "00 00 00 00");
    // The command and 20 payload bytes, three characters for each of these.
    EXPECT_EQ(group.size(), 2 + 20 * 3u);
    EXPECT_EQ(ask(18, "00 01 00 00 05 00"), "00 12 07 00 00");
    EXPECT_EQ(ask(18, "00 0C 00 00 05 00"), "00 12 13 0A 00");
    EXPECT_EQ(ask(19, "02 00 00 00 01 00"), "00 13 07 00 00");
}

TEST_F(MainSystemTest, AccessDecidesTimeAndInformation) {
    // The payload starts with the action 0x1502, followed by the access 0x01C4 = 452.
    EXPECT_EQ(ask(32, "02 15 C4 01 00 00 00 00"), "20") << "ACTION: access 452 for node 4";
    // Setting the time needs access 456 (0x01C8), which the refusal names as its parameter. Node 4
    // holds 452 at this point.
    EXPECT_EQ(ask(26, "00 00 00 00 00 00 00 00"), "00 1A 08 C8 01");
    EXPECT_EQ(ask(25, "00 00"), "00 19 08 C4 01") << "the failed command took node 4's access";
    EXPECT_EQ(ask(32, "02 15 C8 01 00 00 00 00"), "20");
    // Starts with an empty event log, so that the entry popped below is the one the accepted
    // SET_TIME leaves.
    InitializeMainEvent();
    // 0x00A9EA92 = 11135634 minutes since 2000-01-01 and 0x7530 = 30000 ms, which is 2021-03-04
    // 01:54:30.
    EXPECT_EQ(ask(26, "92 EA A9 00 30 75 00 00"), "1A");
    AD_SYS_EVENT_LOG_ENTRY_T entry;
    ASSERT_TRUE(PopMainEvent(&entry));
    EXPECT_EQ(entry.EventID, 2315);
    EXPECT_EQ(entry.UnitID, 588);
    EXPECT_EQ(ask(32, "02 15 00 02 00 00 00 00"), "00 20 1B 00 00") << "access 512 is out of range";
}

TEST_F(MainSystemTest, ActionsTable) {
    struct Case {
        const char* payload;
        const char* answer;
    };
    // The order counts, as the rows share one node: the fault reset is refused until the second
    // row has taken access 458 (0x01CA), and then the same payload is accepted. Standby, toggled
    // on in the fourth row, must survive the refused actions after it, which the check behind the
    // loop relies on.
    const Case cases[] = {
        {"04 15 00 00 00 00 00 00", "00 20 08 00 00"},  // reset fault without 458
        {"02 15 CA 01 00 00 00 00", "20"},              // access 458
        {"04 15 00 00 00 00 00 00", "20"},
        {"06 15 80 1C 28 1B 00 00", "20"},              // standby toggled on
        {"06 15 58 1B 15 1B 00 00", "00 20 10 00 00"},  // button 7000: not a button
        {"DD 15 00 00 00 00 00 00", "00 20 19 00 00"},  // 5629
        {"05 15 00 00 00 00 00 00", "00 20 0F 00 00"},  // set token
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(ask(32, c.payload), c.answer);
    }
    EXPECT_TRUE(MainStatusFlagIsSet(MAIN_STATUS_FLAG_STANDBY));
}

TEST_F(MainSystemTest, EventsStatisticsStorageAndUnknownCommands) {
    InitializeMainEvent();
    LogMainEvent(2400, 0, 500, 1);
    LogMainEvent(2400, 0, 500, 2);
    const std::string first = ask(7);
    // The last 11 characters are the last four bytes, which hold the last argument of
    // LogMainEvent. They show that the oldest event comes first and that reading takes it out of
    // the log; the third request finds none.
    EXPECT_EQ(first.substr(first.size() - 11), "01 00 00 00");
    const std::string second = ask(7);
    EXPECT_EQ(second.substr(second.size() - 11), "02 00 00 00");
    EXPECT_EQ(ask(7), "00 07 04 00 00");

    const std::string stat = ask(8);
    ASSERT_EQ(stat.size(), 2 + 92 * 3u);
    const std::string zeros16 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // Skips the command with its space (3 characters) and eight statistics of four bytes at three
    // characters each. The 16 bytes compared are the next four statistics.
    EXPECT_EQ(stat.substr(3 + 8 * 4 * 3, zeros16.size()), zeros16) << "statistics 8 to 11";

    // The payload is a 16-bit action, a 16-bit symbol, a 32-bit offset and a 32-bit count. The
    // count 0x0258 = 600 is refused with code 3.
    EXPECT_EQ(ask(35, "21 15 58 13 00 00 00 00 58 02 00 00"), "00 23 03 00 00") << "600 bytes";
    MainDataTraceBuffer[0] = 0x2211;
    const std::string read = ask(35, "21 15 58 13 00 00 00 00 10 00 00 00");
    EXPECT_EQ(read.rfind("23 11 22 00", 0), 0u);
    EXPECT_EQ(read.size(), 2 + 16 * 3u);
    // 0xFFFFFFF0 + 16 wraps to 0 in 32 bits. The zeros show that the read does not end up at the
    // start of the buffer, where 11 22 still stands.
    EXPECT_EQ(ask(35, "21 15 58 13 F0 FF FF FF 10 00 00 00"), "23 " + zeros16) << "offset near 2^32";
    EXPECT_EQ(ask(35, "22 15 58 13 00 00 00 00 01 00 00 00 AA"), "00 23 05 00 00");
    EXPECT_EQ(ask(120), "00 78 04 00 00") << "no trace to transfer";
    // The 1000 (0x03E8) of the request comes back as 1000000 (0x000F4240). This starts the trace,
    // so after the short run command 120, refused just before, has data to send.
    EXPECT_EQ(ask(33, "04 00 E8 03 00 FF"), "21 40 42 0F 00 04 00 01");
    rig.run(5);
    const std::string scope = ask(120);
    EXPECT_EQ(scope.rfind("78 00 80 05 00 05 00", 0), 0u) << scope;  // mode index 5 (ready)
    EXPECT_EQ(ask(40), "00 28 01 00 00");
    EXPECT_EQ(ask(1), "none") << "the master's own command is ignored";
}

// Tasks that are taken on end with code 5. A count out of range is refused with code 3 before
// that, an unknown action with code 0x1A and a short parameter block with code 2.
TEST_F(MainSystemTest, StorageTasksAreAnsweredInternalWhenDone) {
    const std::string internal = "00 23 05 00 00";
    const std::string value = "00 23 03 00 00";
    std::string data532;
    for (int i = 0; i < 532; i++) {
        data532 += " 5A";
    }
    struct Case {
        const char* name;
        std::string payload;
        std::string answer;
    };
    // The counts lie on both sides of the limit for a write: 0x0214 = 532 is taken on and 0x0215 =
    // 533 is refused, as is 0. The limit does not hold for the blank check, which passes with
    // 0x1000 = 4096. Missing data does not change the answer of a write either. The last row has
    // 11 parameter bytes and is told the 12 (0x0C) it needs.
    const Case cases[] = {
        {"write", "22 15 58 13 00 00 00 00 01 00 00 00 AA", internal},
        {"write of 532 bytes", "22 15 58 13 00 00 00 00 14 02 00 00" + data532, internal},
        {"write shorter than its count", "22 15 58 13 00 00 00 00 02 00 00 00 AA", internal},
        {"write without data", "22 15 58 13 00 00 00 00 14 02 00 00", internal},
        {"write of nothing", "22 15 58 13 00 00 00 00 00 00 00 00", value},
        {"write of 533 bytes", "22 15 58 13 00 00 00 00 15 02 00 00" + data532 + " 5A", value},
        {"erase", "23 15 58 13 00 00 00 00 10 00 00 00", internal},
        {"erase of nothing", "23 15 58 13 00 00 00 00 00 00 00 00", value},
        {"blank", "24 15 58 13 00 00 00 00 00 10 00 00", internal},
        {"CRC-32", "25 15 58 13 10 00 00 00 10 00 00 00", internal},
        {"CRC-32 of nothing", "25 15 58 13 00 00 00 00 00 00 00 00", value},
        {"unknown action", "26 15 58 13 00 00 00 00 10 00 00 00", "00 23 1A 00 00"},
        {"parameters cut short", "22 15 58 13 00 00 00 00 01 00 00", "00 23 02 0C 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(35, c.payload), c.answer);
    }
}

// A storage task's answer is sent from the task: with no transmit frame free it waits for one,
// where an answer sent at once is lost. Fed straight to the system messages in a frame of exactly
// its size, so that reading past the payload would be caught.
TEST_F(MainSystemTest, AStorageAnswerWaitsForATransmitFrame) {
    const uint8_t dropped[4] = {0x01, 252, 3, 5};  // the loop never carries source 252
    int queued = 0;
    // Uses up the free transmit frames: each accepted call keeps one until the rig runs again. The
    // bound of 64 ends the loop in any case, and the checks below make sure that it stopped
    // because a frame was refused and not because of the bound.
    while (queued < 64 && NetSystemRouterTxMini(1, dropped, 0, 1u << AN_ROUTE_CLIENT_LOOP)) {
        queued++;
    }
    ASSERT_GT(queued, 0);
    ASSERT_LT(queued, 64);
    // Announces 532 bytes (0x0214) but brings one.
    std::vector<uint8_t> frame = command(35, "22 15 58 13 00 00 00 00 14 02 00 00 AA");
    const size_t from = rig.machine().systemFrames().size();
    // Handed over directly, since the frame has to keep its exact allocation; the size leaves out
    // the 4 header bytes.
    MainSystemRx(1, frame.data(), static_cast<uint16_t>(frame.size() - 4));
    rig.run(5);
    EXPECT_EQ(answerSince(from), "00 23 05 00 00");
    EXPECT_EQ(ask(5).substr(0, 2), "05") << "the server is free again";
}

TEST_F(MainSystemTest, ServiceTextThroughTheCommands) {
    std::string longText;
    for (int i = 0; i < 40; i++) {
        longText += " 58";
    }
    // 40 characters are accepted, but the text read back has 8: what is too long is cut, not
    // refused. Symbol 0x1009 can be neither written (code 0x10) nor read (code 4).
    EXPECT_EQ(ask(28, "08 10" + longText), "1C");
    EXPECT_EQ(ask(27, "08 10"), "1B 08 10 58 58 58 58 58 58 58 58");
    EXPECT_EQ(ask(28, "09 10 41"), "00 1C 10 00 00");
    EXPECT_EQ(ask(27, "09 10"), "00 1B 04 00 00");
}

TEST_F(MainSystemTest, WritesAreRefusedInShutdown) {
    ASSERT_TRUE(RequestMainMode(MAIN_MODE_SHUTDOWN));
    // In the ready mode this same write gets code 7, so the check of the mode comes before the one
    // of the field.
    EXPECT_EQ(ask(18, "00 01 00 00 05 00"), "00 12 18 0C 00");
    EXPECT_EQ(ask(16, "00 06 00 00"), "10 0A 10") << "reads still answer: mode shutdown 4106";
}

TEST_F(MainSystemTest, ClientRequestToASilentNodeIsSentFourTimes) {
    uint8_t* payload = GetMainSystemClientMiniPayload(1);
    ASSERT_NE(payload, nullptr);
    // The payload is written in place before the message is queued; the queue call then names the
    // link, the node, the command and the payload size.
    payload[0] = 7;
    const uint32_t serial = QueueMainSystemClientMessage(0, 3, 8, 1);
    ASSERT_NE(serial, 0u);
    EXPECT_EQ(QueueMainSystemClientMessage(0, 3, 8, 1), 0u) << "one request at a time";
    const size_t from = rig.network.sent.size();
    rig.run(1000);
    EXPECT_FALSE(MainSystemClientMessageIsQueued(serial));
    std::vector<uint64_t> times;
    for (size_t i = from; i < rig.network.sent.size(); i++) {
        const auto& bytes = rig.network.sent[i].bytes;
        // In the datagram the system frame starts at byte 18: 18 + 4 header bytes + 1 payload byte
        // = 23, with the destination at 20 and the command at 21.
        if (bytes.size() == 23 && bytes[20] == 3 && bytes[21] == 8) {
            times.push_back(rig.network.sent[i].at1us);
        }
    }
    // One request and three repeats, 100 ms apart. The run of 1000 ms is long enough for the node
    // to give up, so the message is no longer queued.
    ASSERT_EQ(times.size(), 4u);
    for (size_t i = 1; i < times.size(); i++) {
        EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), 100000.0, 2000.0);
    }
}

TEST_F(MainSystemTest, ClientTakesTheAnswer) {
    // The master (node 0) answers a serial query.
    uint8_t* payload = GetMainSystemClientMiniPayload(1);
    ASSERT_NE(payload, nullptr);
    payload[0] = 1;
    const uint32_t serial = QueueMainSystemClientMessage(0, 0, 2, 1);
    ASSERT_NE(serial, 0u);
    const uint8_t* response = nullptr;
    uint16_t size = 0;
    // The condition keeps the pointer it gets, so the run stops in the pass in which the answer is
    // there.
    ASSERT_TRUE(
        rig.run(500, [&] { return (response = GetMainSystemClientResponse(serial, &size)) != nullptr; }));
    EXPECT_EQ(size, 7);
    EXPECT_EQ(response[3], 2);
    // Byte 3 is the command and byte 4 the first payload byte, which repeats the 1 of the request.
    EXPECT_EQ(response[4], 1);
    rig.run(5);
    EXPECT_FALSE(MainSystemClientMessageIsQueued(0));
}

TEST_F(MainSystemTest, NodeStatusWhileTheMediaNode) {
    auto& master = rig.machine().master();
    master.extended = true;
    master.mediaFlags = 0x03;
    master.mediaNode = 1;
    // Gives the master's changed status time to reach the node before the frames are counted.
    rig.run(600);
    const size_t from = rig.network.sent.size();
    rig.run(3000);
    std::vector<uint64_t> times;
    std::string payload;
    for (size_t i = from; i < rig.network.sent.size(); i++) {
        const auto& bytes = rig.network.sent[i].bytes;
        // 18 bytes in front, 4 of header and 16 of payload make 38. The tag is 63, the destination
        // 0 and the command 10.
        if (bytes.size() == 38 && bytes[18] == 63 && bytes[21] == 10) {
            times.push_back(rig.network.sent[i].at1us);
            payload = hexText(std::vector<uint8_t>(bytes.begin() + 22, bytes.end()));
            EXPECT_EQ(bytes[20], 0);
        }
    }
    // Links 0 and 1 both carry the node's ID and the media node, so each second brings one from
    // each; the bursts are a second apart.
    std::vector<uint64_t> bursts;
    for (uint64_t t : times) {
        // Frames less than half a second apart belong to one burst and count once, by the time of
        // the first. Without this the short gap between the two links would be taken for a period.
        if (bursts.empty() || t - bursts.back() > 500000) {
            bursts.push_back(t);
        }
    }
    ASSERT_GE(bursts.size(), 2u);
    for (size_t i = 1; i < bursts.size(); i++) {
        EXPECT_NEAR(static_cast<double>(bursts[i] - bursts[i - 1]), 1000000.0, 2000.0);
    }
    // The last eight bytes repeat constants of the node: 0x2F is class 47, C0 01 the revision
    // 0x01C0, and DB 18 04 00 the part 0x000418DB, made of constants 257 and 258.
    EXPECT_EQ(payload, "00 FF 00 00 00 00 00 00 2F 80 C0 01 DB 18 04 00");

    // With another node named as the media node the broadcasts have to stop. The 600 ms let the
    // change arrive, and the 2500 ms after it would hold at least two periods.
    master.mediaNode = 2;
    rig.run(600);
    const size_t after = rig.network.sent.size();
    rig.run(2500);
    for (size_t i = after; i < rig.network.sent.size(); i++) {
        EXPECT_FALSE(rig.network.sent[i].bytes.size() == 38 && rig.network.sent[i].bytes[21] == 10);
    }
}

}  // namespace
