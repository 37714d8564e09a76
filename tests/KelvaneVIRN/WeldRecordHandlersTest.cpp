// The weld message handlers: what the repository is told about each replayed record, what the
// service then believes about the cloud, and the live weld flags.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "BusHandlerTestSupport.h"
#include "ChildProcess.h"
#include "DurableSync.h"
#include "EventClient.h"
#include "EventServer.h"
#include "LogCapture.h"
#include "WeldRecordHandlers.h"

namespace {

using namespace KelvaneVIRN;
using namespace KelvaneVIRN::test;
using Kelvane::test::LogCapture;

// Two calls differ only in the id, so a start accepted under "w" and a replay of "rec-1" carry the
// same timestamp, sample period and serial.
Kelvane::WeldTriggerStart startRecord(const std::string& id) {
    Kelvane::WeldTriggerStart start;
    start.setId(id);
    start.set_timestamp(at(1750000000000));
    start.set_samplePeriodus(100000);
    start.set_messageSerial(40);
    return start;
}

class WeldRecordHandlersTest : public BusHandlerTest {};

// A replay is confirmed when it was handled, and also when the sampler refuses it in a way that
// repeating cannot cure, such as a trace with no weld open. It stays unconfirmed when a later
// attempt may succeed: after a failed upload, without a connection or while powering down.
TEST_F(WeldRecordHandlersTest, ReplaysAreConfirmedWhenDoneOrNeverDeliverable) {
    struct Case {
        const char* name;
        // Runs after the common reset, so a case can override the connected flag, script upload
        // results or open a weld first.
        std::function<void(WeldRecordHandlersTest&)> arrange;
        // Runs the handler on one record with id "rec-1"; returns its channel.
        std::function<const char*(BusHandlerContext&)> handle;
        // Compared with the raw JSON text of the member, which is why the boolean is a string here
        // and the expected id and channel carry their own quotes.
        const char* confirmed;
        bool connectedAfter;
        // Counts attempts, not successes: the recording uploader stores a body before it returns
        // the scripted result, so the start that gets 500 still counts as 1.
        size_t uploads;       // bodies queued
        const char* logLine;  // "" for none
        const char* printed;
    };
    auto start = [](BusHandlerContext& c) {
        Kelvane::WeldTriggerStart record = startRecord("rec-1");
        onDelayedWeldTriggerStart(c, record);
        return "delayed_weld_trigger_start";
    };
    auto trace = [](BusHandlerContext& c) {
        Kelvane::WeldTraceData record;
        record.setId("rec-1");
        record.set_timestamp(at(1750000000100));
        onDelayedWeldTraceData(c, record);
        return "delayed_weld_trace_data";
    };
    auto end = [](BusHandlerContext& c) {
        Kelvane::WeldTriggerEnd record;
        record.setId("rec-1");
        record.set_timestamp(at(1750000005000));
        record.set_messageSerial(90);
        onDelayedWeldTriggerEnd(c, record);
        return "delayed_weld_trigger_end";
    };
    auto none = [](WeldRecordHandlersTest&) {};
    const Case cases[] = {
        {"start done", none, start, "true", true, 1, "", ""},
        {"start upload failed", [](auto& t) { t.uploader.dataResults = {500}; }, start, "false", false, 1,
         "[error] Error while handling Start - -11", "Error while handling Start - -11\n"},
        {"trace refused while idle", none, trace, "true", true, 0, "", ""},
        {"end refused while idle", none, end, "true", true, 0, "", ""},
        {"end done",
         [](auto& t) {
             // An end is taken only with a weld open, so one is started on the sampler directly.
             // The upload this causes is cleared before the handler runs, which leaves the end's
             // body as the single one counted.
             Kelvane::WeldTriggerStart s = startRecord("w");
             ASSERT_EQ(t.sampler.accept_startWeld(&s), 0);
         },
         end, "true", true, 1, "", ""},
        {"copy of a taken trace",
         [](auto& t) {
             Kelvane::WeldTriggerStart s = startRecord("w");
             ASSERT_EQ(t.sampler.accept_startWeld(&s), 0);
             Kelvane::WeldTraceData taken;
             // The same timestamp as the replayed trace, 1750000000100, so the replay falls on
             // sample 0 again and is confirmed as a copy without an upload.
             taken.set_timestamp(at(1750000000100));
             ASSERT_EQ(t.sampler.accept_weldData(&taken), 0);
         },
         trace, "true", true, 0, "[warning] Trace sample 0 of weld w already taken", ""},
        {"trace not connected", [](auto&) { gIsConnectedToInternet = false; }, trace, "false", false, 0,
         "[error] Error while handling Trace - -1", "Trace - -1\n"},
        {"end while powering down", [](auto&) { gPoweringDownNow = true; }, end, "false", false, 0,
         "[error] Error while handling End - -1", "Error while handling End - -1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one fixture, and some leave the power-down or connection flag changed;
        // without this reset they would decide the result of the next case.
        resetHandlerGlobals();
        gIsConnectedToInternet = true;
        sampler.reset();
        c.arrange(*this);
        // Drops what the arranging step uploaded and published. Scripted results are kept in a
        // separate queue, so the 500 set by a case is still waiting for the handler.
        uploader.uploads.clear();
        published.clear();
        LogCapture log;
        testing::internal::CaptureStdout();
        const char* channel = c.handle(context);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        const Publication confirmation = only();
        EXPECT_EQ(confirmation.channel, "data_repo_confirm");
        EXPECT_EQ(confirmation.member("id"), "\"rec-1\"");
        EXPECT_EQ(confirmation.member("channel"), std::string("\"") + channel + "\"");
        EXPECT_EQ(confirmation.member("confirmed"), c.confirmed);
        EXPECT_EQ(gIsConnectedToInternet.load(), c.connectedAfter);
        EXPECT_EQ(uploader.of(Upload::Data).size(), c.uploads);
        // An empty text means the log is not checked for this case, not that the log must be
        // empty.
        if (*c.logLine != '\0') {
            EXPECT_TRUE(log.contains(c.logLine)) << log.text();
        }
    }
}

// A full card takes the sampler's state: the record is not confirmed (a power cut would lose the
// weld with the state), and the cloud is not taken for down. The replay once the card has room
// saves the state and is confirmed as a copy, with no body sent twice.
TEST_F(WeldRecordHandlersTest, ARecordIsConfirmedOnlyOnceTheSamplersStateIsSaved) {
    // A sampler of its own, tied to a state file. The same path is used to inject the failure and
    // to build the restarted sampler at the end.
    const std::string state = dir.file("state.nv");
    Sampler onFullCard(&uploader, &keepalive, state);
    BusHandlerContext c = contextFor(onFullCard);
    Kelvane::WeldTriggerStart record = startRecord("rec-5");
    // Stays in force over both of the next replays, until the later call with error 0 lifts it.
    Kelvane::setSyncFailure(state, ENOSPC);
    LogCapture log;
    testing::internal::CaptureStdout();
    onDelayedWeldTriggerStart(c, record);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error while handling Start - -5\n");
    EXPECT_TRUE(log.contains("Unable to save Start to NV")) << log.text();
    EXPECT_EQ(only().member("confirmed"), "false");
    EXPECT_TRUE(gIsConnectedToInternet) << "the card's failure is not the cloud's";

    published.clear();
    testing::internal::CaptureStdout();
    onDelayedWeldTriggerStart(c, record);
    // The text is not compared here, but the capture has to be ended because GoogleTest allows
    // only one stdout capture at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(only().member("confirmed"), "false") << "the card is still full";

    Kelvane::setSyncFailure("", 0);
    published.clear();
    testing::internal::CaptureStdout();
    onDelayedWeldTriggerStart(c, record);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(only().member("confirmed"), "true");
    // The upload list is not cleared between the three replays, so a count of 1 covers all of
    // them.
    EXPECT_EQ(uploader.of(Upload::Data).size(), 1u) << "the start went to the cloud once";
    // Built from the file alone, so Welding here shows that the third replay wrote the state and
    // did not just keep it in memory.
    Sampler restarted(&uploader, &keepalive, state);
    EXPECT_EQ(restarted.getState(), Welding) << "the weld is open in the saved state";
}

TEST_F(WeldRecordHandlersTest, LiveWeldMessagesMarkTheWeldAndItsEnd) {
    Kelvane::WeldTriggerStart start;
    onWeldTriggerStart(context, start);
    EXPECT_TRUE(gIsWeldInProgress);
    EXPECT_EQ(keepalive.delays, 1);

    // The end message carries no timestamp of its own; the recorded end time is expected to come
    // from this clock, so it is set first.
    clock = at(1750000009000);
    Kelvane::WeldTriggerEnd end;
    onWeldTriggerEnd(context, end);
    EXPECT_FALSE(gIsWeldInProgress);
    {
        std::lock_guard<std::mutex> lock(gEndTimeOfLastWeldMutex);
        EXPECT_EQ(gEndTimeOfLastWeld, clock);
    }

    // The flag is already false from the end above, so the unchanged delay count is what shows
    // that this start had no effect.
    gPoweringDownNow = true;
    onWeldTriggerStart(context, start);
    EXPECT_FALSE(gIsWeldInProgress) << "no new weld while powering down";
    EXPECT_EQ(keepalive.delays, 1);
    EXPECT_TRUE(published.empty());
}

// The record travels from the repository client through the server to the handler on the other
// client's receive thread, and the confirmation returns the same way. A publish that waited for
// the handler mutex would block here and run into the timeout.
TEST_F(WeldRecordHandlersTest, AReplayedRecordIsConfirmedOverTheBusFromTheReceiveThread) {
    using namespace std::chrono_literals;
    const std::string socket = dir.file("bus.unix");
    Kelvane::EventServer server;
    ASSERT_EQ(server.Start(socket), 0);
    Kelvane::EventClient virn("KelvaneVIRN");
    Kelvane::EventClient repository("Kelvane Data Repository");
    ASSERT_EQ(virn.Connect(socket), 0);
    ASSERT_EQ(repository.Connect(socket), 0);

    // A copy, so the fixture's own context keeps its recording publish while this one sends over
    // the real client.
    BusHandlerContext c = context;
    c.publish = [&virn](const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
        return virn.Publish(channel, payload);
    };
    // Immediate, as the program subscribes the replays: the handler publishes from the
    // receive thread while the client holds its handler mutex.
    ASSERT_EQ(virn.Subscribe(
                  channel::kDelayedWeldTriggerStart,
                  [&c](void*, Kelvane::KelvaneDataTypeBase* payload, int, void*) {
                      // The cast relies on the WeldTriggerStart prototype passed to the same
                      // Subscribe call.
                      onDelayedWeldTriggerStart(c, *static_cast<Kelvane::WeldTriggerStart*>(payload));
                  },
                  Kelvane::WeldTriggerStart()),
              0);
    std::mutex mutex;
    std::vector<std::string> confirmations;
    ASSERT_EQ(repository.Subscribe(
                  channel::kDataRepoConfirm,
                  [&](void*, Kelvane::KelvaneDataTypeBase* payload, int, void*) {
                      auto* confirmation = static_cast<Kelvane::KelvaneDataConfirmation*>(payload);
                      // This callback runs outside the test thread, which reads the same vector
                      // while it waits.
                      std::lock_guard<std::mutex> lock(mutex);
                      confirmations.push_back(confirmation->get_id() + " " + confirmation->get_channel() +
                                              " " + (confirmation->get_confirmed() ? "true" : "false"));
                  },
                  Kelvane::KelvaneDataConfirmation()),
              0);

    // Published only after both subscriptions are in place, so neither the record nor its
    // confirmation can pass before someone listens.
    Kelvane::WeldTriggerStart record = startRecord("rec-9");
    ASSERT_EQ(repository.Publish(channel::kDelayedWeldTriggerStart, record), 0);
    ASSERT_TRUE(Kelvane::test::waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !confirmations.empty();
        },
        5s));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Comparing the whole vector also catches a second confirmation that has arrived by now.
        EXPECT_EQ(confirmations, std::vector<std::string>{"rec-9 delayed_weld_trigger_start true"});
    }
    // Both clients are disconnected before the test returns, since their callbacks capture locals
    // that are destroyed before the clients.
    repository.Disconnect();
    virn.Disconnect();  // joins the receive thread the sampler ran on
    server.Stop();
    EXPECT_EQ(sampler.getState(), Welding);
}

}  // namespace
