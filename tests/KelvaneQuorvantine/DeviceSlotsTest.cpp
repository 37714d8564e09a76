/*
 * Checks DeviceSlots from the PC side and from the bus side. The link fixture gives it a peer, a
 * DeviceStatus and a clock read from `now`; tests feed it slot reports or a library file, call the
 * update methods, and compare the frames the peer received. The bus fixture subscribes a raw
 * client to the request channels first, then reads one published payload after each request. The
 * last test gives DeviceSlots no event client, so its requests must fail and log. Uploads advance
 * only as far as a test moves `now`, so their pacing does not depend on real time.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "Common/Json/JsonTree.h"
#include "EventClient.h"
#include "EventServer.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "LinkFixture.h"
#include "LogCapture.h"
#include "PcBodies.h"
#include "RawBusClient.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace Quorvantine::test {
namespace {

using Clock = std::chrono::steady_clock;

// Control byte 0x01 puts the slot on the right-hand side and 0x00 on the left. The presets 240,
// 500 and 300 are fixed so that a test can tell a value taken from the slot from one carried by a
// weld control reply, such as 999 against 240.
MemorySlotEntry reportedSlot(uint16_t slotNumber, uint8_t controlByte, const std::string& text = "",
                             bool active = false) {
    MemorySlotEntry entry;
    entry.mSlotId = slotNumber;
    entry.mControlByte = controlByte;
    entry.mPartText = text;
    entry.mIsActive = active;
    entry.mADT_PRESET_VOLTAGE = 240;
    entry.mADT_PRESET_ARC_LENGTH = 500;
    entry.mADT_PROFILE_SPEED = 300;
    return entry;
}

// The mirror with a PC on the link, a clock the test moves, and its own device status.
class DeviceSlotsTest : public LinkFixture {
  protected:
    // The base set-up runs first because link.get() is read here. The connection flag and the
    // verbosity are globals, so TearDown has to undo both or they would leak into the next test.
    void SetUp() override {
        LinkFixture::SetUp();
        mVerbosity = KelvaneErrorLog::gVerbosity;
        KelvaneErrorLog::gVerbosity = -1;
        slots.SetDeviceStatus(&status);
        // The lambda reads `now` at each call, so adding to the member is enough to move the
        // mirror's time.
        slots.SetClock([this] { return now; });
        slots.SetQuorvantineInterface(link.get());
        Globals::isQuorvantineConnected = true;
    }
    void TearDown() override {
        Globals::isQuorvantineConnected = false;
        KelvaneErrorLog::gVerbosity = mVerbosity;
        LinkFixture::TearDown();
    }

    // A failed ASSERT in here leaves only this helper, not the test that called it, so a test
    // whose file was not written runs on and fails at a later check.
    void writeLibrary(const std::string& json) {
        ASSERT_EQ(Kelvane::makeDirectories(Kelvane::systemPath("/Kelvane")), 0);
        ASSERT_TRUE(Kelvane::test::writeFile(Kelvane::systemPath(DeviceSlots::kWeldLibraryFile), json));
    }
    // Builds a library whose GroupSymbolID texts count from 1: library(2) gives
    // {"weldLibrary":[{"GroupSymbolID":"1"},{"GroupSymbolID":"2"}]}, and library(0) gives an empty
    // array.
    std::string library(int entries) {
        std::string json = R"({"weldLibrary":[)";
        for (int i = 0; i < entries; ++i) {
            json += (i ? "," : "") + std::string(R"({"GroupSymbolID":")") + std::to_string(i + 1) + R"("})";
        }
        return json + "]}";
    }
    // Every frame of `type` the PC has received so far, in order.
    std::vector<QuorvantinePeer::ReceivedFrame> received(QuorvantinePeer::PcPeer& peer, uint8_t type) {
        std::vector<QuorvantinePeer::ReceivedFrame> out;
        for (const auto& frame : peer.frames()) {
            if (frame.frame.type == type) {
                out.push_back(frame);
            }
        }
        return out;
    }
    // Succeeds on `count` frames or more, so a test that needs an exact number has to compare the
    // size as well.
    bool waitFor(QuorvantinePeer::PcPeer& peer, uint8_t type, size_t count) {
        return pump([&] { return received(peer, type).size() >= count; });
    }

    Kelvane::test::ScopedSystemRoot root;
    // slots holds a pointer to status. Members are destroyed in reverse order, so status has to
    // stay declared before slots to outlive it.
    DeviceStatus status;
    DeviceSlots slots;
    // Starts at the real time, then stands still until a test adds to it.
    Clock::time_point now = Clock::now();
    int mVerbosity = 0;
};

// One message goes out per 10 ms step: the summary on the first call, then the three entries, with
// true returned only by the call that sends the last one.
TEST_F(DeviceSlotsTest, WeldLibraryUploadIsPaced) {
    writeLibrary(library(3));
    ASSERT_TRUE(slots.LoadWeldLibraryFromFile());
    status.SetWeldLibraryPartNumber("LIB-9");
    auto peer = connectPeer();
    EXPECT_FALSE(slots.UpdateQuorvantineWeldLibrary());  // the summary
    for (int entry = 0; entry < 3; ++entry) {
        // The clock has not moved since the previous message, so this call must not finish the
        // upload.
        EXPECT_FALSE(slots.UpdateQuorvantineWeldLibrary()) << "less than 10 ms since the last message";
        now += std::chrono::milliseconds(10);
        // entry == 2 is the third and last entry of library(3); the two before it still report
        // false.
        EXPECT_EQ(slots.UpdateQuorvantineWeldLibrary(), entry == 2);
    }
    ASSERT_TRUE(waitFor(*peer, 0x0C, 3));
    const auto summaries = received(*peer, 0x0B);
    ASSERT_EQ(summaries.size(), 1u);
    // The part number is padded with spaces to ten bytes, then the entry count follows with its
    // low byte first: 3, 0.
    EXPECT_EQ(summaries[0].frame.body,
              (QuorvantinePeer::Bytes{'L', 'I', 'B', '-', '9', ' ', ' ', ' ', ' ', ' ', 3, 0}));
    const auto entries = received(*peer, 0x0C);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].frame.body.size(), 72u);
        // Byte 0 carries the entry's index from 0 and byte 2 the GroupSymbolID from the file,
        // which library() counts from 1. The last of the three entries therefore has 2 and 3.
        EXPECT_EQ(entries[i].frame.body[0], i);
        EXPECT_EQ(entries[i].frame.body[2], i + 1);
    }
}

TEST_F(DeviceSlotsTest, AnEmptyLibrarySendsItsSummaryAndIsDone) {
    auto peer = connectPeer();
    // With no library loaded there are no entries to pace, so the first call both sends the
    // summary and reports the end, without any step of the clock.
    EXPECT_TRUE(slots.UpdateQuorvantineWeldLibrary());
    ASSERT_TRUE(waitFor(*peer, 0x0B, 1));
    // Index 10 is the low byte of the count, just after the ten bytes of the part number.
    EXPECT_EQ(received(*peer, 0x0B)[0].frame.body[10], 0);
}

// An upload cut by a disconnect starts over for the next PC: summary first, entries from 0.
TEST_F(DeviceSlotsTest, ANewPcGetsTheWholeLibrary) {
    writeLibrary(library(8));
    ASSERT_TRUE(slots.LoadWeldLibraryFromFile());
    // This first run stops part-way, after the summary call and six of the eight entry steps. It
    // comes before connectPeer, so the counts at the end of the test belong to the second run.
    slots.UpdateQuorvantineWeldLibrary();
    for (int i = 0; i < 6; ++i) {
        now += std::chrono::milliseconds(10);
        slots.UpdateQuorvantineWeldLibrary();
    }
    slots.ResetUploads();  // the disconnect
    auto peer = connectPeer();
    slots.ResetUploads();  // the connect
    bool done = slots.UpdateQuorvantineWeldLibrary();
    // Eight steps are enough for eight entries; the limit of 20 only keeps the loop from running
    // on forever if the upload does not finish.
    for (int i = 0; i < 20 && !done; ++i) {
        now += std::chrono::milliseconds(10);
        done = slots.UpdateQuorvantineWeldLibrary();
    }
    ASSERT_TRUE(done);
    ASSERT_TRUE(waitFor(*peer, 0x0C, 8));
    // Exactly one summary and a first entry with index 0 show that the upload restarted instead of
    // going on from entry 6.
    EXPECT_EQ(received(*peer, 0x0B).size(), 1u);
    EXPECT_EQ(received(*peer, 0x0C)[0].frame.body[0], 0);
}

// The upload may start only when every slot the machine has was reported: 8 on a single feeder, 16
// on a dual one. Each round makes its own DeviceSlots, since slots reported in the single round
// would otherwise count towards the dual one.
TEST_F(DeviceSlotsTest, SlotUploadWaitsForTheMachinesSlots) {
    for (bool dual : {false, true}) {
        SCOPED_TRACE(dual);
        status.SetIsFeederDual(dual ? 1 : 0);
        DeviceSlots fresh;
        fresh.SetDeviceStatus(&status);
        fresh.SetClock([this] { return now; });
        fresh.SetQuorvantineInterface(link.get());
        auto peer = connectPeer();
        // No slot is reported yet, so passing time alone must not start the upload.
        for (int i = 0; i < 3; ++i) {
            now += std::chrono::milliseconds(10);
            EXPECT_FALSE(fresh.UpdateQuorvantineAllMemorySlots());
        }
        const int count = dual ? 16 : 8;
        for (int n = 1; n <= count; ++n) {
            // Numbers 9 to 16 need the right-hand control byte; with 0x00 they would be refused as
            // left-hand slots beyond index 7.
            fresh.MemorySlotReportFromAPI(reportedSlot(static_cast<uint16_t>(n), n > 8 ? 0x01 : 0x00));
        }
        ASSERT_TRUE(waitFor(*peer, 0x0D, static_cast<size_t>(count)));  // each report goes out at once
        EXPECT_FALSE(fresh.UpdateQuorvantineAllMemorySlots());          // the start
        bool done = false;
        int calls = 0;
        // One slot goes out per 10 ms step, so the loop takes 8 or 16 calls. The cap of 40 ends it
        // if done never turns true.
        while (!done && calls < 40) {
            now += std::chrono::milliseconds(10);
            done = fresh.UpdateQuorvantineAllMemorySlots();
            ++calls;
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(calls, count);
        ASSERT_TRUE(waitFor(*peer, 0x0D, static_cast<size_t>(2 * count)));
        const auto frames = received(*peer, 0x0D);
        for (int n = 1; n <= count; ++n) {
            // The first `count` frames are the immediate copies of the reports, so the upload
            // begins at index `count`. On a dual feeder n = 1 reads frames[16], which must carry
            // slot number 1.
            EXPECT_EQ(frames[static_cast<size_t>(count + n - 1)].frame.body[0], n);
        }
        peer->close();
        // The next round connects a new peer, so the link has to let go of this one first.
        ASSERT_TRUE(pump([&] { return link->ConnectedHosts() == 0; }));
    }
}

// A slot is stored under a side, taken from the control byte, and an index from 0 to 7, taken from
// its number. Left-hand numbers run from 1 to 8; the right-hand side takes 9 to 16 and also 1 to
// 8.
TEST_F(DeviceSlotsTest, SlotReportsLandBySideAndNumber) {
    auto peer = connectPeer();
    Kelvane::test::LogCapture log;
    slots.MemorySlotReportFromAPI(reportedSlot(12, 0x01, "RIGHT-4", true));
    // Number 12 on the right is index 12 - 8 - 1 = 3.
    EXPECT_EQ(slots.GetSlot(true, 3).mPartText, "RIGHT-4");
    EXPECT_EQ(slots.GetLastActiveSlotId(), 12);
    EXPECT_TRUE(slots.IsActiveSlotRightHandSide());
    // The report was marked active, so its preset voltage and profile speed become the last active
    // commands.
    EXPECT_EQ(slots.GetLastActiveVoltsCommand(), 240);
    EXPECT_EQ(slots.GetLastActiveWFSCommand(), 300);
    ASSERT_TRUE(waitFor(*peer, 0x0D, 1));
    EXPECT_EQ(received(*peer, 0x0D)[0].frame.body[0], 12);

    // The same number with the left-hand control byte gives index 12 - 1 = 11, which is above 7,
    // so the report is refused.
    slots.MemorySlotReportFromAPI(reportedSlot(12, 0x00, "LOST"));
    EXPECT_TRUE(log.contains("[error] ERROR: DeviceSlots::MemorySlotReportFromAPI() - slot_index > 7.\n"));
    // Number 0 gives index -1 and is refused at the other end of the range.
    slots.MemorySlotReportFromAPI(reportedSlot(0, 0x00));
    EXPECT_TRUE(log.contains("[error] ERROR: DeviceSlots::MemorySlotReportFromAPI() - slot_index < 0.\n"));
    // A right-hand report numbered within 1 to 8 is not shifted by 8: number 3 lands at index 2.
    slots.MemorySlotReportFromAPI(reportedSlot(3, 0x01, "R3"));
    EXPECT_EQ(slots.GetSlot(true, 2).mPartText, "R3");
    EXPECT_EQ(slots.GetSlotProgramName(3, true), "R3");
    // The lookup takes numbers from 1, and one outside its side's range gives an empty name
    // instead of reading past the slots.
    EXPECT_EQ(slots.GetSlotProgramName(9, false), "");
    EXPECT_EQ(slots.GetSlotProgramName(0, true), "");
}

// The reply finds its slot by the last active number; outside 1-16 there is none, and the
// reply's commands still count.
TEST_F(DeviceSlotsTest, WeldControlReplyWithoutASlot) {
    // After the slot number come the arc length, the voltage and the wire feed speed, as the
    // getters below show.
    slots.MemorySlotWeldControlReportFromAPI(0, 510, 250, 320, 500);
    EXPECT_EQ(slots.GetLastActiveSlotId(), 0);
    EXPECT_EQ(slots.GetLastActiveVoltsCommand(), 250);
    EXPECT_EQ(slots.GetLastActiveArcLengthCommand(), 510);
    EXPECT_EQ(slots.GetLastActiveWFSCommand(), 320);
    slots.MemorySlotWeldControlReportFromAPI(17, 0, 260, 330, 500);
    EXPECT_EQ(slots.GetLastActiveSlotId(), 17);
    EXPECT_EQ(slots.GetLastActiveVoltsCommand(), 260);
    // Slot 17 does not exist, so there is no stored arc length to replace the zero.
    EXPECT_EQ(slots.GetLastActiveArcLengthCommand(), 0);

    // Reported as not active, so the reply below has to find slot 2 by its number.
    slots.MemorySlotReportFromAPI(reportedSlot(2, 0x00, "L2"));
    slots.MemorySlotWeldControlReportFromAPI(2, 0, 999, 330, 500);
    EXPECT_EQ(slots.GetLastActiveVoltsCommand(), 240) << "no voltage was commanded: the slot's";
    EXPECT_EQ(slots.GetLastActiveArcLengthCommand(), 500) << "a zero arc length: the slot's";
    EXPECT_EQ(slots.GetLastActiveSlotProgramName(), "L2");
}

// A file that fails to load is no library: the one held stays whole, and one error line says why.
TEST_F(DeviceSlotsTest, OnlyAWholeLibraryFileReplacesTheLibraryHeld) {
    Kelvane::test::LogCapture log;
    EXPECT_FALSE(slots.LoadWeldLibraryFromFile()) << "no file";
    writeLibrary(library(4));
    // These four entries are the library that each failing case below must leave in place.
    ASSERT_TRUE(slots.LoadWeldLibraryFromFile());

    struct Case {
        const char* name;
        const char* json;  // nullptr: no file
        const char* why;
    };
    // In the last case the first element is valid, so a loader that filled the held library while
    // reading would leave one entry instead of four.
    const Case cases[] = {
        {"missing", nullptr, "no file "},
        {"cut short", "{\"weldLibrary\": [", "does not parse into a JSON object"},
        {"not an object", "[]", "does not parse into a JSON object"},
        {"under another key", R"({"other":[]})", "holds no array under \"weldLibrary\""},
        {"no array", R"({"weldLibrary":{}})", "holds no array under \"weldLibrary\""},
        {"a bad element", R"({"weldLibrary":[{"GroupSymbolID":"1"},7]})",
         "element 1 of \"weldLibrary\" is no entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Kelvane::systemPath(DeviceSlots::kWeldLibraryFile);
        // Removes the file of the previous case, so that a nullptr case really has none.
        std::remove(file.c_str());
        if (c.json != nullptr) writeLibrary(c.json);
        // The error count below is per case, so lines of earlier cases have to go.
        log.clear();
        EXPECT_FALSE(slots.ReplyFromWeldLibraryRequestFromAPI()) << "nothing changed";
        EXPECT_EQ(slots.GetWeldLibrarySize(), 4u);
        EXPECT_EQ(log.count("[error]"), 1) << log.text();
        EXPECT_TRUE(
            log.contains("DeviceSlots::ReplyFromWeldLibraryRequestFromAPI() - Unable to load Weld Library."))
            << log.text();
        EXPECT_TRUE(log.contains(c.why)) << log.text();
    }
    writeLibrary(library(2));
    EXPECT_TRUE(slots.ReplyFromWeldLibraryRequestFromAPI());
    // Two entries, not six: a good file replaces the held library and is not appended to it.
    EXPECT_EQ(slots.GetWeldLibrarySize(), 2u);
}

// The requests as KelvaneModule sees them on the bus.
class DeviceSlotsBusTest : public ::testing::Test {
  protected:
    // The order matters: the server must listen before either client connects, and the watcher
    // must be subscribed before a test publishes, or it would not get the packet.
    void SetUp() override {
        ASSERT_EQ(server.Start(socket), 0);
        ASSERT_EQ(client.Connect(socket), 0);
        watcher = std::make_unique<Kelvane::test::RawBusClient>(socket);
        ASSERT_TRUE(watcher->connected());
        for (const char* channel :
             {"set_memory_slot_settings_all_request", "set_memory_slot_settings_weld_control_request",
              "memory_slot_download_summary", "get_memory_slot_settings_request",
              "weld_process_library_request"}) {
            ASSERT_TRUE(watcher->subscribe(channel).has_value());
        }
        slots.SetEventClient(&client);
        mVerbosity = KelvaneErrorLog::gVerbosity;
        KelvaneErrorLog::gVerbosity = -1;
    }
    void TearDown() override {
        KelvaneErrorLog::gVerbosity = mVerbosity;
        client.Disconnect();
        server.Stop();
    }

    // The payload of the next packet, which must be on `channel`.
    JsonTree next(const std::string& channel) {
        // Takes one packet per call, so a test has to read the payloads in the order of its
        // requests.
        auto text = watcher->receive();
        EXPECT_TRUE(text.has_value());
        if (!text) {
            return nullptr;
        }
        JsonTree packet(cJSON_Parse(text->c_str()));
        EXPECT_STREQ(cJSON_GetObjectItem(packet.get(), "header")->valuestring, channel.c_str());
        // Detaching hands the payload to the returned tree; left inside the packet, it would be
        // freed with it at the end of this function.
        return JsonTree(cJSON_DetachItemFromObject(packet.get(), "payload"));
    }
    // An absent key or a value that is no number gives -999, so the comparison in the test fails
    // instead of reading through a null item.
    static int number(const JsonTree& payload, const char* key) {
        const cJSON* item = cJSON_GetObjectItem(payload.get(), key);
        return cJSON_IsNumber(item) ? item->valueint : -999;
    }

    // `socket` is built from dir, so dir has to be declared first. In the same way slots comes
    // after client, whose address it holds.
    Kelvane::test::TempDir dir;
    std::string socket = dir.file("bus.unix");
    Kelvane::EventServer server;
    Kelvane::EventClient client{"KelvaneQuorvantine"};
    std::unique_ptr<Kelvane::test::RawBusClient> watcher;
    DeviceSlots slots;
    int mVerbosity = 0;
};

TEST_F(DeviceSlotsBusTest, APcSlotIsPublishedAsADownloadRequest) {
    QuorvantinePeer::BodyBuilder body(166);
    // The last field fills bytes 162 and 163, the final two within the length of 164 passed below,
    // so it also checks that the end of the body is read.
    body.u8(0, 5).u8(1, 0x0A).text(2, 8, "1234").u16(12, 321).u16(162, 4242);
    ASSERT_TRUE(slots.RequestMemorySlotSetViaAPI(body.bytes().data(), 164));
    const JsonTree payload = next("set_memory_slot_settings_all_request");
    EXPECT_EQ(number(payload, "Id"), 5);
    EXPECT_EQ(number(payload, "ControlByte"), 10);
    EXPECT_EQ(number(payload, "presetArcControl"), 321);
    EXPECT_EQ(number(payload, "profileVoltage"), 4242);
    // The part number travels as eight bytes of text but is published as a number.
    EXPECT_EQ(number(payload, "programPartNumber"), 1234);
    EXPECT_EQ(number(payload, "presetSynergic"), 1);
}

TEST_F(DeviceSlotsBusTest, WeldControlRequestsNameTheSlotAndConvertTheValues) {
    Kelvane::test::LogCapture log;
    ASSERT_TRUE(slots.RequestMemorySlotControlViaAPI(true, 3, false, true, true, true, 24.56f, true, -2.5f,
                                                     false, 300.4f, true, 30.0f));
    JsonTree payload = next("set_memory_slot_settings_weld_control_request");
    // Slot 3 with the left-hand flag false is on the right, so it is published as 3 + 8 = 11.
    EXPECT_EQ(number(payload, "Id"), 11);
    // Volts are sent in tenths and rounded: 24.56 gives 245.6, hence 246.
    EXPECT_EQ(number(payload, "Voltage"), 246);
    EXPECT_EQ(number(payload, "ArcLength"), 375);
    // The speed of 300.4 is rounded and sent even though its own flag is false; the receiver is
    // told by ShouldSetWireFeedSpeed not to apply it.
    EXPECT_EQ(number(payload, "WireFeedSpeed"), 300);
    EXPECT_EQ(number(payload, "ArcControl"), 1000);
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(payload.get(), "ShouldSetWireFeedSpeed")));
    EXPECT_TRUE(slots.IsWaitingForAControlResponse());
    // With the first argument false the slot number is dropped and Id is 0, whatever slot and side
    // follow.
    ASSERT_TRUE(slots.RequestMemorySlotControlViaAPI(false, 3, true, false, false, false, 0, false, 0, false,
                                                     0, false, 0));
    payload = next("set_memory_slot_settings_weld_control_request");
    EXPECT_EQ(number(payload, "Id"), 0);
    ASSERT_TRUE(slots.RequestMemorySlotControlViaAPI(true, 3, true, false, false, false, 0, false, 0, false,
                                                     0, false, 0));
    // Same slot number as in the first request, but on the left, so it stays 3.
    EXPECT_EQ(number(next("set_memory_slot_settings_weld_control_request"), "Id"), 3);
}

TEST_F(DeviceSlotsBusTest, TheOtherRequests) {
    ASSERT_TRUE(slots.RequestMemorySlotSummarySetViaAPI(4));
    EXPECT_EQ(number(next("memory_slot_download_summary"), "NumberOfIncomingSlots"), 4);
    ASSERT_TRUE(slots.RequestAllMemorySlotsFromAPI());
    // The temporary tree lives until the end of the full expression, so the item found inside it
    // is still valid when it is checked.
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(next("get_memory_slot_settings_request").get(), "All")));
    // Keeps whatever this request prints out of the test's own output; its text is checked in the
    // test without a bus.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(slots.RequestWeldLibraryFromAPI());
    testing::internal::GetCapturedStdout();
    const JsonTree library = next("weld_process_library_request");
    EXPECT_STREQ(cJSON_GetObjectItem(library.get(), "JsonFilePath")->valuestring,
                 "/Kelvane/TarrowindWeldLib.json");
    EXPECT_STREQ(cJSON_GetObjectItem(library.get(), "LibraryJsonKey")->valuestring, "weldLibrary");
}

// No event client is set, so every request has to return false and log its own name.
TEST(DeviceSlotsWithoutBus, EachRequestLogsAndFails) {
    DeviceSlots slots;
    Kelvane::test::LogCapture log;
    const uint8_t body[166] = {};
    // Only the library request is checked for a printed message as well, so the capture ends right
    // after it.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(slots.RequestWeldLibraryFromAPI());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(slots.RequestAllMemorySlotsFromAPI());
    EXPECT_FALSE(slots.RequestMemorySlotSummarySetViaAPI(1));
    EXPECT_FALSE(slots.RequestMemorySlotSetViaAPI(body, 164));
    EXPECT_FALSE(slots.RequestMemorySlotControlViaAPI(true, 1, true, false, false, false, 0, false, 0, false,
                                                      0, false, 0));
    // A control request that was not sent must not leave the mirror waiting for an answer.
    EXPECT_FALSE(slots.IsWaitingForAControlResponse()) << "nothing recorded";
    for (const char* name :
         {"RequestWeldLibraryFromAPI", "RequestAllMemorySlotsFromAPI", "RequestMemorySlotSummarySetViaAPI",
          "RequestMemorySlotSetViaAPI", "RequestMemorySlotControlViaAPI"}) {
        EXPECT_TRUE(log.contains(std::string("[error] DeviceSlots::") + name + "() - No Pub/Sub enabled.\n"))
            << name;
    }
    EXPECT_NE(printed.find("---- KelvaneQuorvantine - Failed to send Request.  nullptr issue!!!!"),
              std::string::npos);
}

}  // namespace
}  // namespace Quorvantine::test
