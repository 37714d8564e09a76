/*
 * Follows received bus messages into the record store. A test hands a message to the receiver
 * directly or through its queue, where storeQueued moves it on, and then reads the stored record
 * back from the front of the store. A raw bus peer sees what the receiver publishes about full
 * stores, errors and record counts. Serials come from a counter file in the test's directory.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>

#include "DataRepositoryRX.h"
#include "DurableSync.h"
#include "EventClient.h"
#include "EventServer.h"
#include "LogCapture.h"
#include "MessageProxyType.h"
#include "MessageSerialFile.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::repository;
using Kelvane::MessageProxyType;
using Kelvane::test::RawBusClient;
using Kelvane::test::TempDir;
using namespace std::chrono_literals;

// The JSON tree is freed before the proxy is returned, so the tests use the proxy only after its
// source is gone.
MessageProxyType payload(const std::string& json) {
    MessageProxyType proxy;
    cJSON* tree = cJSON_Parse(json.c_str());
    EXPECT_EQ(proxy.Unpackage(tree), 0);
    cJSON_Delete(tree);
    return proxy;
}

// "<header> <payload printed unformatted>" of the next forward, or "" when none came.
std::string nextMessage(RawBusClient& peer, std::chrono::milliseconds timeout = 2000ms) {
    auto text = peer.receive(timeout);
    if (!text) {
        return "";
    }
    cJSON* root = cJSON_Parse(text->c_str());
    char* printed = cJSON_PrintUnformatted(cJSON_GetObjectItem(root, "payload"));
    // The header text belongs to the tree and the printed payload is a separate cJSON allocation,
    // so both are copied into the message before either is freed.
    std::string message = std::string(cJSON_GetObjectItem(root, "header")->valuestring) + " " + printed;
    cJSON_free(printed);
    cJSON_Delete(root);
    return message;
}

class DataRepositoryRXTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The broker starts first because the client and the peer both connect to its socket.
        ASSERT_EQ(server.Start(socket), 0);
        ASSERT_EQ(client.Connect(socket), 0);
        peer = std::make_unique<RawBusClient>(socket);
        // Subscribing before the test body runs means that no report sent during the test is
        // missed.
        for (const char* channel : {"data_full_status", "data_repo_error", "data_status"}) {
            ASSERT_TRUE(peer->subscribe(channel).has_value());
        }
    }
    void TearDown() override {
        client.Disconnect();
        server.Stop();
    }
    // The store is not opened in SetUp, since each test needs its own size. A failed assertion in
    // here ends only this helper, not the calling test.
    void open(int64_t size) { ASSERT_EQ(db.open_db(dir.file("repo.db"), size), 0); }
    // Takes the stored records in order, each holding its text of `expected`.
    void expectStoredInOrder(std::initializer_list<const char*> expected) {
        for (const char* text : expected) {
            const char* bytes = nullptr;
            const int length = db.peek(&bytes);
            ASSERT_GT(length, 0) << "nothing stored holding " << text;
            // Copied by length, so the text can still be printed and searched apart from the
            // store's own memory.
            const std::string record(bytes, static_cast<size_t>(length));
            EXPECT_NE(record.find(text), std::string::npos) << record;
            db.pop();
        }
    }

    // The order of these members matters: the socket and counter paths are made from dir, and rx
    // is handed pointers to the client, store, mutex and condition. Being last, rx is destroyed
    // before them.
    TempDir dir;
    std::string socket = dir.file("bus.unix");
    Kelvane::EventServer server;
    Kelvane::EventClient client{"Kelvane Data Repository"};
    std::unique_ptr<RawBusClient> peer;
    FIFODatabase db;
    std::mutex dbMutex;
    std::condition_variable dataCv;
    DataRepositoryRX rx{&client, &db, &dbMutex, &dataCv, dir.file("messageSerial.txt")};
};

TEST_F(DataRepositoryRXTest, StoredRecordCarriesIdAndFreshSerial) {
    open(4096);
    // rx already exists at this point, so the test relies on the counter being read when a serial
    // is first needed and not at construction.
    ASSERT_TRUE(Kelvane::test::writeFile(dir.file("messageSerial.txt"), "41"));
    MessageProxyType message = payload(R"({"tag":1,"messageSerial":0})");
    testing::internal::CaptureStdout();
    rx.receive_data("weld_trace_data", message);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The file's 41 is the first serial given out, which leaves 42 as the next one.
    EXPECT_EQ(rx.messageSerial(), 42u);
    // The counter file moved past the block the repository took.
    EXPECT_EQ(Kelvane::test::readFile(dir.file("messageSerial.txt")),
              std::to_string(41 + Kelvane::kMessageSerialBlock));
    const char* bytes = nullptr;
    int length = db.peek(&bytes);
    ASSERT_GT(length, 0);
    // The serial is replaced where it stood, while the identifier is appended as the last field.
    // It is also set in the message passed in, which is how the expected text can be built.
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)),
              R"({"channel":"weld_trace_data","data":{"tag":1,"messageSerial":41,"_id":")" + message.getId() +
                  R"("}})");
    EXPECT_EQ(message.getId().size(), 36u);  // a new identifier was given
    // The record goes to the console as stored, whatever the verbosity.
    EXPECT_EQ(printed.substr(0, static_cast<size_t>(length) + 1),
              std::string(bytes, static_cast<size_t>(length)) + "\n");
}

// A serial the counter file did not keep could be drawn again for another message: while the
// file cannot be moved on (a full medium), nothing is stored, and the messages wait in their order.
TEST_F(DataRepositoryRXTest, MessagesWaitWhileNoSerialCanBeDrawn) {
    open(4096);
    const std::string counter = dir.file("messageSerial.txt");
    ASSERT_TRUE(Kelvane::test::writeFile(counter, "41"));
    for (const char* tag : {"1", "2"}) {
        rx.queue().add("weld_trace_data", false,
                       payload(std::string(R"({"tag":)") + tag + R"(,"messageSerial":0})"));
    }
    Kelvane::setSyncFailure(counter, ENOSPC);
    Kelvane::test::LogCapture log;
    // The first message blocks the second, so each pass makes one draw, whatever the queue length.
    // That is why the recovery text below counts 20 failed draws and not 40.
    for (int pass = 0; pass < 20; ++pass) {  // a second of main-loop passes
        rx.storeQueued();
    }
    Kelvane::setSyncFailure("", 0);
    EXPECT_EQ(db.itemCount(), 0);
    EXPECT_EQ(rx.queue().size(), 2u);
    EXPECT_EQ(Kelvane::test::readFile(counter), "41");
    EXPECT_EQ(log.count("Could not write the message serial file"), 1) << "once for the episode\n"
                                                                       << log.text();

    rx.storeQueued();
    EXPECT_EQ(rx.queue().size(), 0u);
    EXPECT_TRUE(log.contains("written again after 20 failed draws")) << log.text();
    // Serials 41 and 42 show that the failed draws used up no number.
    expectStoredInOrder({R"("tag":1,"messageSerial":41,)", R"("tag":2,"messageSerial":42,)"});
}

// A weld end is stamped with the second of two serials drawn together: the first, the end's
// serial - 1, belongs to the weld's last trace body, and nothing else draws it.
TEST_F(DataRepositoryRXTest, AWeldEndKeepsTheSerialBeforeItsOwnFree) {
    open(4096);
    ASSERT_TRUE(Kelvane::test::writeFile(dir.file("messageSerial.txt"), "41"));
    // From a counter of 41 the end draws 41 and 42 and is stamped 42, so the next message must get
    // 43.
    MessageProxyType end = payload(R"({"tag":1,"messageSerial":0})");
    rx.receive_data("weld_trigger_end", end);
    EXPECT_EQ(rx.messageSerial(), 43u);
    MessageProxyType next = payload(R"({"messageSerial":0})");
    rx.receive_data("weld_trigger_start", next);
    expectStoredInOrder({R"("channel":"weld_trigger_end","data":{"tag":1,"messageSerial":42,)",
                         R"("channel":"weld_trigger_start","data":{"messageSerial":43,)"});
}

TEST_F(DataRepositoryRXTest, FullAndFailedStoresAreReportedOnTheBus) {
    open(1024);
    Kelvane::test::LogCapture log;
    // Records of one 128-byte slot each: the eighth brings the store to 100 %.
    const std::string filler(32, 'f');  // 116-byte records with their 36-character ids
    // Seven slots take 896 of 1024 bytes, 87.5 %, which is below the 90 % where the full state
    // starts, so nothing may be published yet.
    for (int i = 0; i < 7; ++i) {
        MessageProxyType message = payload(R"({"f":")" + filler + R"("})");
        rx.receive_data("error_log", message);
    }
    EXPECT_EQ(nextMessage(*peer, 300ms), "");
    MessageProxyType eighth = payload(R"({"f":")" + filler + R"("})");
    rx.receive_data("error_log", eighth);
    EXPECT_EQ(nextMessage(*peer), R"(data_full_status {"isFull":true})");
    EXPECT_EQ(log.count("[critical] The FIFODatabase is indicating _DATAREPO_FULL_MEMORY"), 1);

    {
        // Removing records straight from the store publishes nothing. The next received message is
        // what finds the store no longer full and reports the change.
        std::lock_guard<std::mutex> lock(dbMutex);
        for (int i = 0; i < 4; ++i) {
            db.pop();
        }
    }
    MessageProxyType small = payload(R"({"f":1})");
    rx.receive_data("error_log", small);
    EXPECT_EQ(nextMessage(*peer), R"(data_full_status {"isFull":false})");

    // More than 2000 bytes can never fit an area of 1024, so this push fails however much is
    // removed.
    MessageProxyType huge = payload(R"({"f":")" + std::string(2000, 'h') + R"("})");
    rx.receive_data("error_log", huge);
    EXPECT_EQ(nextMessage(*peer),
              R"(data_repo_error {"Message":"An error ocurred while pushing data to the database: -12"})");
    EXPECT_EQ(
        log.count("[error] An error ocurred while pushing data to the database - Cannot allocate memory"), 1);
}

// A card that cannot store (its flush fails) or no store open at all: what is received waits in
// memory, in order, is reported once, and is stored once the store takes records again.
TEST_F(DataRepositoryRXTest, RecordsTheStoreCannotTakeWaitAndAreStoredLater) {
    struct Case {
        const char* name;
        bool storeOpen;
    } cases[] = {{"flush fails", true}, {"no store open", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string store = dir.file(std::string("store-") + c.name);
        // A receiver of its own for each case, so that queued records and the count of refused
        // tries do not carry over.
        DataRepositoryRX quick{&client, &db, &dbMutex, &dataCv, dir.file("messageSerial.txt"), 1u << 20, 0ms};
        if (c.storeOpen) {
            ASSERT_EQ(db.open_db(store, 1024), 0);
            // Each record has 85 to 92 bytes, with its 12-byte head a 128-byte slot, so ten need
            // 1280 bytes of a 1024-byte area. The flush at the end covers what is live, and a
            // later push over it must flush first, which is the step made to fail next.
            for (int i = 0; i < 10; ++i) {  // full, and flushed at the weld end
                quick.queue().add(i == 9 ? "weld_trigger_end" : "error_log", i == 9,
                                  payload(R"({"old":)" + std::to_string(i) + "}"));
            }
            quick.storeQueued();
            Kelvane::setSyncFailure(store, EIO);
        }
        Kelvane::test::LogCapture log;
        const int32_t before = db.itemCount();
        for (const char* tag : {"1", "2", "3"}) {
            quick.queue().add("weld_trace_data", false, payload(std::string(R"({"tag":)") + tag + "}"));
        }
        // Two passes make two refused tries: the error is logged for the first only, and the later
        // warning must count both.
        quick.storeQueued();
        quick.storeQueued();
        Kelvane::setSyncFailure("", 0);
        EXPECT_EQ(db.itemCount(), before);
        EXPECT_EQ(quick.queue().size(), 3u);
        EXPECT_TRUE(quick.holdingRecords());
        EXPECT_EQ(log.count("[error] Cannot store received messages"), 1) << log.text();
        bool reported = false;
        // Full-store reports may arrive before the error, so other messages are skipped, up to a
        // bound that keeps the loop from running on.
        for (int i = 0; i < 50 && !reported; ++i) {
            const std::string message = nextMessage(*peer);
            ASSERT_FALSE(message.empty()) << "no data_repo_error";
            reported = message.rfind("data_repo_error", 0) == 0;
        }
        EXPECT_TRUE(reported);
        // Reads until the bus is quiet for 300 ms, which proves there was a single report and
        // leaves nothing for the next case to read.
        for (std::string message = nextMessage(*peer, 300ms); !message.empty();
             message = nextMessage(*peer, 300ms)) {
            EXPECT_NE(message.rfind("data_repo_error", 0), 0u) << "reported again";
        }

        if (!c.storeOpen) {
            ASSERT_EQ(db.open_db(store, 1024), 0);
        }
        quick.storeQueued();
        EXPECT_EQ(quick.queue().size(), 0u);
        EXPECT_FALSE(quick.holdingRecords());
        EXPECT_EQ(log.count("[warning] The store takes records again after 2 refused tries"), 1)
            << log.text();
        {
            std::lock_guard<std::mutex> lock(dbMutex);
            // Older records leave from the front, so the three that remain are the newest, which
            // must be the ones that waited.
            while (db.itemCount() > 3) {
                db.pop();
            }
        }
        expectStoredInOrder({R"("tag":1)", R"("tag":2)", R"("tag":3)"});
        // The next case needs the store closed, and opening one that is still open is refused.
        db.close_db();
    }
}

// No sink takes the records: a small store is full and stays full. Weld ends are flushed at once;
// the records they push out are not each flushed again.
TEST_F(DataRepositoryRXTest, FullStoreWithoutASinkFlushesOncePerStep) {
    open(16 * 1024);
    const std::string store = dir.file("repo.db");
    // Counted after opening, because an open flushes too.
    const size_t before = Kelvane::syncCount(store);
    // Each record fills a 320-byte slot, so about 51 fit and roughly 350 of the 400 pushes
    // overwrite older ones. A flush for each of those would go far past the limit of 100, while
    // the 20 weld ends alone set the lower bound.
    for (int i = 0; i < 400; ++i) {
        const bool end = i % 20 == 19;
        rx.queue().add(end ? "weld_trigger_end" : "weld_trace_data", end,
                       payload(R"({"messageSerial":0,"index":)" + std::to_string(i) + R"(,"samples":")" +
                               std::string(160, 's') + R"("})"));
        rx.storeQueued();
    }
    const size_t syncs = Kelvane::syncCount(store) - before;
    EXPECT_LT(syncs, 100u);
    EXPECT_GE(syncs, 20u);  // every weld end
    const char* bytes = nullptr;
    ASSERT_GT(db.peek(&bytes), 0);
    // Room is freed in small steps, so most of the area must still hold records.
    EXPECT_GT(db.itemCount(), 30);
}

TEST_F(DataRepositoryRXTest, ReadyCarrierGetsTheRecordCount) {
    open(4096);
    for (int i = 0; i < 2; ++i) {
        MessageProxyType message = payload(R"({"n":1})");
        rx.receive_data("network_info", message);
    }
    Kelvane::test::LogCapture log;
    // The carrier starts out as not ready, so this call changes nothing, and neither a message nor
    // a log line may follow.
    rx.hal_status_handler(false);
    EXPECT_EQ(nextMessage(*peer, 300ms), "");
    rx.hal_status_handler(true);
    EXPECT_EQ(nextMessage(*peer), R"(data_status {"ttl":2})");
    // A repeated ready status publishes the count again but is not logged as a change.
    rx.hal_status_handler(true);
    EXPECT_EQ(nextMessage(*peer), R"(data_status {"ttl":2})");
    EXPECT_EQ(log.count("Carrier connection changed to true"), 1);
    EXPECT_EQ(log.count("Carrier connection changed to false"), 0);
}

}  // namespace
