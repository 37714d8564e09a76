/*
 * Tests the replay of stored records to a sink, played here by a raw bus peer. The replay thread
 * publishes the oldest record on its channel's delayed_ name, keeps it stored until its identifier
 * is confirmed, then goes on to the next. The store is shared between that thread and the test, so
 * the helpers take the mutex around it.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "ChildProcess.h"
#include "DataRepositoryTX.h"
#include "EventClient.h"
#include "EventServer.h"
#include "LogCapture.h"
#include "RawBusClient.h"
#include "StoredRecord.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::repository;
using Kelvane::test::RawBusClient;
using Kelvane::test::TempDir;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

// The extra text only pads the record, which lets a test choose its exact stored size.
std::string record(const std::string& id, const std::string& extra = "") {
    return R"({"channel":"error_log","data":{"text":")" + extra + R"(","_id":")" + id + R"("}})";
}

// The "_id" of a forwarded replay, or "" when nothing came.
std::string replayedId(RawBusClient& peer, std::chrono::milliseconds timeout = 5000ms) {
    auto text = peer.receive(timeout);
    if (!text) {
        return "";
    }
    cJSON* root = cJSON_Parse(text->c_str());
    const cJSON* id = cJSON_GetObjectItem(cJSON_GetObjectItem(root, "payload"), "_id");
    // A message without a string identifier gives a text of its own, so it is not mistaken for a
    // timeout. The value is copied because it belongs to the tree freed next.
    std::string value = cJSON_IsString(id) ? id->valuestring : "<none>";
    cJSON_Delete(root);
    return value;
}

class DataRepositoryTXTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(server.Start(socket), 0);
        ASSERT_EQ(client.Connect(socket), 0);
        peer = std::make_unique<RawBusClient>(socket);
        ASSERT_TRUE(peer->connected());
        // Records of error_log are replayed on this channel, so the tests store that channel to be
        // able to see them.
        ASSERT_TRUE(peer->subscribe("delayed_error_log").has_value());
        ASSERT_EQ(db.open_db(dir.file("repo.db"), 64 * 1024), 0);
    }
    void TearDown() override {
        // The confirmation handler runs on the client's receive thread: that thread ends first.
        client.Disconnect();
        tx.reset();
        server.Stop();
    }

    void push(const std::string& text) {
        // The replay thread may be using the store. The notification wakes it if it waits for
        // data, and a result above 0 only says that the store is full.
        std::lock_guard<std::mutex> lock(dbMutex);
        ASSERT_GE(db.push(text.data(), static_cast<uint32_t>(text.size())), 0);
        dataCv.notify_all();
    }
    int stored() {
        std::lock_guard<std::mutex> lock(dbMutex);
        return db.itemCount();
    }
    void startReplay(RepositoryWaits waits) {
        // setup_tx is left out, so tests that start this way confirm by calling the handler
        // themselves. Nothing is replayed until a sink is reported.
        tx = std::make_unique<DataRepositoryTX>(&client, &db, &dbMutex, &dataCv, &health, waits);
        ASSERT_EQ(tx->start_tx(), 0);
        tx->sink_status_handler(true);
    }
    static RepositoryWaits fastWaits() {
        RepositoryWaits waits;
        waits.sinkPoll = 50ms;
        waits.emptyStore = 50ms;
        waits.confirmation = 1h;  // a test confirms or stops explicitly
        return waits;
    }

    TempDir dir;
    std::string socket = dir.file("bus.unix");
    Kelvane::EventServer server;
    Kelvane::EventClient client{"Kelvane Data Repository"};
    std::unique_ptr<RawBusClient> peer;  // the sink, connected once the broker runs
    FIFODatabase db;
    std::mutex dbMutex;
    std::condition_variable dataCv;
    Kelvane::service::ProcessHealth health;
    // Declared last so that it is destroyed before the client, store, mutex and condition it was
    // given pointers to.
    std::unique_ptr<DataRepositoryTX> tx;
};

TEST_F(DataRepositoryTXTest, ConfirmationRemovesNothingWhenTheFullStoreDiscardedTheRecordMeanwhile) {
    db.close_db();
    ASSERT_EQ(db.open_db(dir.file("small.db"), 1024), 0);
    push(record("first"));
    startReplay(fastWaits());
    ASSERT_EQ(replayedId(*peer), "first");
    // Two records of 448-byte slots fill the area; the next small one takes the first one's room.
    for (const char* id : {"second", "third"}) {
        push(record(id, std::string(436 - record(id).size(), 'x')));
    }
    push(record("fourth"));
    ASSERT_EQ(stored(), 3);
    // The confirmed record is already gone and the second now stands at the front. Removing the
    // front blindly would lose a record that was never sent, so the count must stay at 3.
    tx->confirmation_handler("first", true);
    EXPECT_EQ(replayedId(*peer), "second");
    EXPECT_EQ(stored(), 3);
}

// A confirmation is taken on the bus client's receive thread: the replay goes on without any
// round of the owner's main loop (which would let one record through per 50 ms round).
TEST_F(DataRepositoryTXTest, ConfirmationsFromTheBusNeedNoMainLoopRound) {
    const int kRecords = 20;
    for (int i = 0; i < kRecords; ++i) {
        push(record("r" + std::to_string(i)));
    }
    tx = std::make_unique<DataRepositoryTX>(&client, &db, &dbMutex, &dataCv, &health, fastWaits());
    // Confirmations arrive over the bus in this test, so the replay is set up on the client before
    // its thread starts.
    ASSERT_EQ(tx->setup_tx(), 0);
    ASSERT_EQ(tx->start_tx(), 0);
    tx->sink_status_handler(true);  // as the main loop would, once; it runs no round after this
    // Each record goes out only after the one before it was confirmed, so the identifiers must
    // arrive strictly in order.
    for (int i = 0; i < kRecords; ++i) {
        const std::string id = "r" + std::to_string(i);
        ASSERT_EQ(replayedId(*peer), id);
        ASSERT_TRUE(peer->publish(
            "data_repo_confirm", R"({"id":")" + id + R"(","channel":"delayed_error_log","confirmed":true})"));
    }
    // The last confirmation is handled on another thread, so the count is polled rather than read
    // once.
    EXPECT_TRUE(waitUntil([&] { return stored() == 0; }, 5s)) << stored() << " records left";
    EXPECT_FALSE(peer->receive(100ms)) << "replayed again after its confirmation";
}

TEST_F(DataRepositoryTXTest, RecordsThatCanNeverGoOutAreRemovedAndLogged) {
    // The oversized record fits the 64 KiB store, so it is refused only when it is to be
    // published.
    struct Case {
        const char* name;
        std::string bad;
        const char* logged;
    } cases[] = {
        {"data not an object", R"({"channel":"error_log","data":"text"})",
         "Extracted JSON proxy data is not an object - Operation not permitted"},
        {"not JSON",
         "{\"channel\":", "FIFO data is corrupted (un-parsable JSON data) - Operation not permitted"},
        {"no channel", R"({"data":{}})", "Extracted Channel data is null - Operation not permitted"},
        {"longer than the bus takes", record("huge", std::string(20000, 'y')),
         "cannot be published on delayed_error_log"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kelvane::test::LogCapture log;
        // An identifier for each round tells this round's good record from one left over from an
        // earlier round.
        const std::string good = "good-" + std::to_string(round++);
        push(c.bad);
        push(record(good));
        if (!tx) {
            startReplay(fastWaits());
        }
        // The good record lies behind the bad one, so its arrival shows that the bad one was
        // passed over without a confirmation.
        EXPECT_EQ(replayedId(*peer), good);
        EXPECT_EQ(stored(), 1);
        EXPECT_EQ(log.count(c.logged), 1) << log.text();
        tx->confirmation_handler(good, true);
        EXPECT_TRUE(waitUntil([&] { return stored() == 0; }, 5s));
    }
}

TEST_F(DataRepositoryTXTest, StopWakesEveryWaitAtOnce) {
    // The case with a record comes last, because its record is never confirmed and stays stored,
    // while waiting for data needs an empty store.
    struct Case {
        const char* name;
        bool sink;
        bool record;
    } cases[] = {
        {"waiting for a sink", false, false},
        {"waiting for data", true, false},
        {"waiting for a confirmation", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepositoryWaits waits;
        // With every wait at an hour, a stop within 10 seconds can only come from being woken.
        waits.sinkPoll = 1h;
        waits.emptyStore = 1h;
        waits.confirmation = 1h;
        if (c.record) {
            push(record("waiting"));
        }
        tx = std::make_unique<DataRepositoryTX>(&client, &db, &dbMutex, &dataCv, &health, waits);
        ASSERT_EQ(tx->start_tx(), 0);
        EXPECT_EQ(tx->start_tx(), -114);
        tx->sink_status_handler(c.sink);
        // Receiving the record shows that the thread has reached the confirmation step. The other
        // two waits give no outward sign, so they get a short pause instead.
        if (c.record) {
            ASSERT_EQ(replayedId(*peer), "waiting");
        } else {
            std::this_thread::sleep_for(100ms);  // let the thread reach its wait
        }
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(tx->stop_tx(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);  // woken, not left in a one-hour wait
        EXPECT_EQ(tx->stop_tx(), -114);
    }
}

TEST_F(DataRepositoryTXTest, StartNeedsStoreMutexAndCondition) {
    // One pointer is missing at a time, so each has to be refused on its own account.
    DataRepositoryTX noStore(&client, nullptr, &dbMutex, &dataCv, &health);
    EXPECT_EQ(noStore.start_tx(), -22);
    DataRepositoryTX noMutex(&client, &db, nullptr, &dataCv, &health);
    EXPECT_EQ(noMutex.start_tx(), -22);
    DataRepositoryTX noCondition(&client, &db, &dbMutex, nullptr, &health);
    EXPECT_EQ(noCondition.start_tx(), -22);
}

}  // namespace
