// Replay against its floor. The repository runs in-process as the program does (its service
// object, the 50 ms main loop on a thread of its own, a broker on a socket in a temp dir) with
// 2,000 weld trace records already in its store. A sink that confirms each replay at once, from
// its bus client's receive thread, announces itself; the records then go out one at a time, each
// after the previous one's confirmation.
//
// The floor is the same exchange without the store: one client publishes the same payload on
// "delayed_weld_trace_data" and waits for the same sink's "data_repo_confirm" before the next.
//
// Prints records (round trips) per second of each (the floor as the mean of a run before and one
// after the replay), the ratio replay/floor (goal: 0.5 or more), and the probe: all 2,000 records
// replayed and removed from the store within 10 s of the sink's announcement. Exits 1 when the
// probe fails. The short form's probe asks only that every record be replayed and removed: it runs
// at the lowest priority beside a loaded machine's test suite, where its time means nothing.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DataRepositoryService.h"
#include "EventClient.h"
#include "EventServer.h"
#include "EventTypes.h"
#include "FIFODatabase.h"
#include "KelvaneErrorLog.h"
#include "MessageProxyType.h"
#include "RepositoryWaits.h"
#include "ShortRun.h"
#include "StoredRecord.h"
#include "SystemPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Kelvane::EventClient;
using Kelvane::KelvaneDataTypeBase;
using Kelvane::MessageProxyType;

constexpr int kRecords = 2000;
constexpr auto kProbeLimit = 10s;
constexpr auto kGiveUp = 120s;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string traceRecord(int i) {
    char text[512];
    std::snprintf(
        text, sizeof text,
        R"({"channel":"weld_trace_data","data":{"sequence":%d,"timestamp":"/Date(1700000000%03d)/",)"
        R"("data":{"amps":212.5,"volts":24.25,"wfs":350,"gas":35.5,"heat":5153.1,"motor":2.75},)"
        R"("messageSerial":%d,"_id":"bench-%06d","_sequence_tag":0}})",
        i, i % 1000, 1000 + i, i);
    return text;
}

// Counts arrivals and lets one thread wait for a count.
class Counter {
  public:
    void add() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mCount;
            mLast = Clock::now();
            if (mCount == 1) mFirst = mLast;
        }
        mChanged.notify_all();
    }
    bool waitFor(int count, Clock::duration limit) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] { return mCount >= count; });
    }
    Clock::time_point first() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFirst;
    }
    Clock::time_point last() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLast;
    }

  private:
    std::mutex mMutex;  // guards the three below
    int mCount = 0;
    Clock::time_point mFirst, mLast;
    std::condition_variable mChanged;
};

// The cloud connector's part: every replay is confirmed at once, from the receive thread.
class Sink {
  public:
    explicit Sink(const std::string& socket) {
        if (mClient.Connect(socket) != 0 ||
            mClient.Subscribe("delayed_weld_trace_data", onReplay, MessageProxyType(), this, false) != 0) {
            std::fprintf(stderr, "the sink could not join the bus\n");
            std::exit(2);
        }
    }
    ~Sink() { mClient.Disconnect(); }
    Counter& replays() { return mReplays; }
    EventClient& client() { return mClient; }

  private:
    static void onReplay(void*, KelvaneDataTypeBase* payload, int, void* arguments) {
        auto* self = static_cast<Sink*>(arguments);
        Kelvane::KelvaneDataConfirmation confirmation;
        confirmation.set_id(payload->getId());
        confirmation.set_channel("delayed_weld_trace_data");
        confirmation.set_confirmed(true);
        self->mClient.Publish("data_repo_confirm", confirmation);
        self->mReplays.add();
    }

    EventClient mClient{"bench sink"};
    Counter mReplays;
};

// The floor's other end: publishes a record's payload and waits for its confirmation.
class Publisher {
  public:
    explicit Publisher(const std::string& socket) {
        if (mClient.Connect(socket) != 0 ||
            mClient.Subscribe("data_repo_confirm", onConfirmation, Kelvane::KelvaneDataConfirmation(), this,
                              false) != 0) {
            std::fprintf(stderr, "the floor's publisher could not join the bus\n");
            std::exit(2);
        }
    }
    ~Publisher() { mClient.Disconnect(); }
    // Round trips per second.
    double run(int count) {
        // The same payload as a replayed record's, decoded once: the floor is the bus alone.
        const std::string record = traceRecord(0);
        const Kelvane::repository::DecodedRecord decoded =
            Kelvane::repository::decodeStoredRecord(record.data(), record.size());
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            mClient.Publish("delayed_weld_trace_data", decoded.payload.get());
            if (!mConfirmed.waitFor(++mSent, 10s)) {
                std::fprintf(stderr, "the floor lost a confirmation\n");
                std::exit(2);
            }
        }
        return count / seconds(Clock::now() - start);
    }

  private:
    static void onConfirmation(void*, KelvaneDataTypeBase*, int, void* arguments) {
        static_cast<Publisher*>(arguments)->mConfirmed.add();
    }
    EventClient mClient{"bench publisher"};
    Counter mConfirmed;
    int mSent = 0;
};

// Asks the repository how many records it holds (its answer to a ready carrier).
class StoreQuery {
  public:
    explicit StoreQuery(const std::string& socket) {
        if (mClient.Connect(socket) != 0 ||
            mClient.Subscribe("data_status", onStatus, Kelvane::DataStatus(), this, false) != 0) {
            std::exit(2);
        }
    }
    ~StoreQuery() { mClient.Disconnect(); }
    int stored() {
        Kelvane::HALStatus ready;
        ready.set_ready(true);
        const int before = mAnswers.load();
        mClient.Publish("hal_status", ready);
        const auto deadline = Clock::now() + 5s;
        while (mAnswers.load() == before && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return mAnswers.load() == before ? -1 : mStored.load();
    }

  private:
    static void onStatus(void*, KelvaneDataTypeBase* payload, int, void* arguments) {
        auto* self = static_cast<StoreQuery*>(arguments);
        self->mStored = static_cast<Kelvane::DataStatus*>(payload)->get_ttl();
        ++self->mAnswers;
    }
    EventClient mClient{"bench query"};
    std::atomic<int> mStored{-1};
    std::atomic<int> mAnswers{0};
};

}  // namespace

int main(int argc, char** argv) {
    // --short: 200 records, with the probe's time printed but not judged.
    const bool shortRun = Kelvane::bench::takeShortFlag(argc, argv);
    const int records = shortRun ? 200 : kRecords;
    char pattern[] = "/tmp/bench_replay.XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (dir == nullptr) return 2;
    const std::string root = dir;
    Kelvane::setSystemRoot(root);
    Kelvane::makeDirectories(root + "/Kelvane/log");
    KelvaneErrorLog::initLogger("Repo");  // the program's logging, into the temp dir
    const std::string socket = root + "/bus.unix";
    const std::string storePath = root + "/repo.db";
    const std::string config = root + "/repo.config";
    if (FILE* f = std::fopen(config.c_str(), "w")) {
        std::fprintf(f, R"({"database":"%s","database_len":"16M"})", storePath.c_str());
        std::fclose(f);
    }
    {
        FIFODatabase store;
        if (store.open_db(storePath, 16 * 1024 * 1024) != 0) return 2;
        for (int i = 0; i < records; ++i) {
            const std::string record = traceRecord(i);
            store.push(record.data(), static_cast<uint32_t>(record.size()));
        }
        store.flush();
        store.close_db();
    }

    Kelvane::EventServer broker;
    if (broker.Start(socket) != 0) return 2;

    // The floor on the quiet bus, before and after the replay: the machine's load moves both.
    const auto floorRoundTrips = [&socket, records] {
        Sink sink(socket);
        Publisher publisher(socket);
        publisher.run(records / 10);  // warm-up: the first round trips pay for first touches
        return publisher.run(records);
    };
    const double floorBefore = floorRoundTrips();

    Kelvane::repository::DataRepositoryService repository{Kelvane::repository::RepositoryWaits()};
    if (repository.loadConfiguration(config) != 0 || repository.openStore() != 0 ||
        repository.start(socket) != 0) {
        return 2;
    }
    std::atomic<bool> running{true};
    std::thread mainLoop([&] {
        const auto period = Kelvane::repository::RepositoryWaits().mainLoopPeriod;
        while (running) {
            repository.periodic();
            std::this_thread::sleep_for(period);
        }
    });

    bool all;
    int left = -1;
    Clock::time_point announced, drained;
    double replayRate;
    {
        Sink sink(socket);
        StoreQuery query(socket);
        Kelvane::SinkStatus status;
        status.set_sinkName("bench");
        status.set_connected(true);
        announced = Clock::now();
        sink.client().Publish("sink_status", status);
        all = sink.replays().waitFor(records, kGiveUp);
        // The last pop follows the last confirmation; the store is asked once it has had the chance.
        for (int i = 0; i < 100 && left != 0; ++i) {
            left = query.stored();
            if (left != 0) std::this_thread::sleep_for(10ms);
        }
        drained = Clock::now();
        replayRate = (records - 1) / seconds(sink.replays().last() - sink.replays().first());
    }

    running = false;
    mainLoop.join();
    repository.stop();
    const double floorRate = (floorBefore + floorRoundTrips()) / 2;
    broker.Stop();
    KelvaneErrorLog::dropLogger("Repo");
    std::system(("rm -rf '" + root + "'").c_str());

    std::printf(
        "replay: %.0f records/s   floor (two-message bus round trip): %.0f/s   ratio %.2f (goal 0.5)\n",
        replayRate, floorRate, replayRate / floorRate);
    const double probe = seconds(drained - announced);
    const bool inTime = shortRun || probe < seconds(kProbeLimit);
    const bool probeOk = all && left == 0 && inTime;
    std::printf("probe: %d stored records replayed and removed in %.2f s (limit %.0f s%s): %s\n", records,
                probe, seconds(kProbeLimit), shortRun ? ", not judged in the short form" : "",
                probeOk ? "ok" : (all && left == 0 ? "too slow" : "records missing"));
    return probeOk ? 0 : 1;
}
